// The record engine reading from text, and the two reply readers built on it.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dashboard/dashboard_records.hpp"
#include "fuzz_target.hpp"
#include "records/record.hpp"
#include "skills/skill_records.hpp"

namespace {

namespace records = studio::records;
using studio::fuzz::expect;

enum class FuzzColour { Red, Green, Blue };

}  // namespace

template <>
struct studio::records::WordList<FuzzColour> {
  static constexpr std::array<std::string_view, 3> words{"red", "green", "blue"};
};

namespace {

// One field of every kind the engine reads, nested records and containers included.
struct FuzzInner {
  std::string name;
  std::optional<std::uint16_t> port;
  std::vector<FuzzColour> colours;

  static constexpr std::string_view record_name = "FuzzInner";
  static constexpr auto fields() {
    using R = FuzzInner;
    return std::tuple{records::field("name", &R::name), records::field("port", &R::port),
                      records::field("colours", &R::colours, records::absent_is_empty)};
  }
};

struct FuzzRecord {
  std::string text;
  bool flag = false;
  std::uint8_t small = 0;
  std::int64_t whole = 0;
  double ratio = 0;
  records::Usize size;
  std::optional<std::string> note;
  std::vector<FuzzInner> items;
  std::map<std::string, std::uint32_t> counts;
  FuzzColour colour = FuzzColour::Red;
  nlohmann::json extra;
  std::string token;

  static constexpr std::string_view record_name = "FuzzRecord";
  static constexpr auto fields() {
    using R = FuzzRecord;
    return std::tuple{
        records::field("text", &R::text),
        records::field("flag", &R::flag, [] { return true; }),
        records::field("small", &R::small, records::absent_is_empty),
        records::field("whole", &R::whole, records::absent_is_empty),
        records::field("ratio", &R::ratio, records::absent_is_empty),
        records::field("size", &R::size, records::absent_is_empty),
        records::field("note", &R::note),
        records::field("items", &R::items, records::absent_is_empty),
        records::field("counts", &R::counts, records::absent_is_empty),
        records::field("colour", &R::colour, records::absent_is_empty),
        records::field("extra", &R::extra, records::absent_is_empty),
        records::secret(records::field("token", &R::token, records::absent_is_empty))};
  }
};

// A value that was read is written, read back from that text by both readers and written again:
// the texts must agree, so nothing is lost or changed on the way.
template <class T, class ReadReply>
void expect_round_trip(const T& value, ReadReply read_reply) {
  const std::string written = records::write(value);
  auto again = read_reply(written);
  expect(again.has_value(), "a written record reads again from its text");
  expect(records::write(*again) == written, "read, write, read gives the same record");
  auto parsed = nlohmann::json::parse(written, nullptr, false);
  expect(!parsed.is_discarded(), "a written record is JSON");
  auto from_invoke = records::read<T>(parsed);
  expect(from_invoke && records::write(*from_invoke) == written,
         "the invoke reader reads a written record the same");
}

}  // namespace

// Both readers of the engine on the same text: a reply that reads is a record that also reads
// from the parsed invoke message, to the same value.
STUDIO_FUZZ_TARGET(record_text) {
  auto reply = records::read_reply<FuzzRecord>(input);
  if (reply) {
    expect_round_trip(*reply,
                      [](std::string_view text) { return records::read_reply<FuzzRecord>(text); });
  } else {
    expect(!reply.error().empty(), "a refusal has a text");
  }
  if (input.find('\0') != std::string_view::npos) {
    return;
  }
  auto parsed = nlohmann::json::parse(input, nullptr, false);
  if (parsed.is_discarded()) {
    return;
  }
  auto invoke = records::read<FuzzRecord>(parsed);
  if (reply) {
    expect(invoke && records::write(*invoke) == records::write(*reply),
           "what reads as a reply reads the same from the invoke message");
  }
  if (invoke) {
    expect_round_trip(*invoke,
                      [](std::string_view text) { return records::read_reply<FuzzRecord>(text); });
  }
}

STUDIO_FUZZ_TARGET(registry_search_reply) {
  auto reply = records::read_registry_search_reply(input);
  if (reply) {
    expect_round_trip(*reply, records::read_registry_search_reply);
  }
}

STUDIO_FUZZ_TARGET(release_reply) {
  auto reply = records::read_release_reply(input);
  if (reply) {
    expect_round_trip(*reply, records::read_release_reply);
  }
}
