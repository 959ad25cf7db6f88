#pragma once

// A JSON document read straight from a reply body of an outside web service. Unlike the invoke
// message (parsed by nlohmann::json, which sorts keys and lets a repeated key win), a reply keeps
// its keys in text order and keeps repeated keys, so that the record reader can refuse them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/texts.hpp"

namespace studio::records {

struct ReplyJsonMember;

struct ReplyJson {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<ReplyJson> elements;
  std::vector<ReplyJsonMember> members;  // text order, repeats kept
};

// A named pair rather than std::pair: a pair of a type still being defined is refused by clang's
// reading of the standard library, and the fuzz targets are built with clang.
struct ReplyJsonMember {
  std::string key;
  ReplyJson value;
};

// Deepest nesting of arrays and objects a reply may have, the outermost value counting as one.
inline constexpr int kReplyDepthLimit = 128;

// Parses a whole reply body: blanks around the document are allowed, anything else after it fails
// with "trailing characters"; nesting past kReplyDepthLimit fails with "recursion limit exceeded".
Result<ReplyJson> parse_reply_json(std::string_view text);

}  // namespace studio::records
