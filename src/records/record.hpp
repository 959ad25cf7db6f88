#pragma once

// The record engine. A record is a plain struct that declares its fields once:
//
//   struct SaveChannelSetting {
//     std::string key;
//     std::string value;
//     static constexpr std::string_view record_name = "SaveChannelSetting";
//     static constexpr auto fields() {
//       return std::tuple{field("key", &SaveChannelSetting::key),
//                         field("value", &SaveChannelSetting::value)};
//     }
//   };
//
// The member's C++ type gives the type word (std::string is text, std::uint16_t is u16, a record is
// "struct Name", an enum with a WordList is a word list, ...). Presence comes from the declaration:
// a std::optional member is optional, a field given a default takes it when its key is absent, and
// any other field is required. One generic reader and one writer serve every record, so the
// failure texts and the written form are the same everywhere.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "records/reply_json.hpp"
#include "records/texts.hpp"

namespace studio::records {

// ---------------------------------------------------------------------------------------------
// Field declarations

struct NoDefault {};
// The field's own empty value when its key is absent (no value for an optional field).
struct ValueInitDefault {};
inline constexpr ValueInitDefault absent_is_empty{};

template <class Owner, class Member, class Default = NoDefault>
struct Field {
  std::string_view key;
  Member Owner::*member;
  Default make_default;
  // A secret's value never appears in a failure text.
  bool secret = false;

  static constexpr bool has_default = !std::is_same_v<Default, NoDefault>;

  Member default_value() const {
    if constexpr (std::is_same_v<Default, ValueInitDefault>) {
      return Member{};
    } else {
      return Member(make_default());
    }
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, {}};
}

template <class Owner, class Member, class Default>
constexpr Field<Owner, Member, Default> field(std::string_view key, Member Owner::*member,
                                              Default make_default) {
  return {key, member, make_default};
}

// Marks a field as holding a secret (password, key, token): a wrong-kind value is not echoed.
template <class Owner, class Member, class Default>
constexpr Field<Owner, Member, Default> secret(Field<Owner, Member, Default> f) {
  f.secret = true;
  return f;
}

// Replaces the value quoted in a failure text (between the first pair of grave accents) by "***".
std::string redact_found_value(std::string text);

// An unsigned size whose failure texts name "usize" rather than "u64".
struct Usize {
  std::uint64_t value = 0;
  friend bool operator==(const Usize&, const Usize&) = default;
};

// Word lists: specialise for an enum whose enumerators are 0..N-1 in the order of `words`.
//   template <> struct WordList<BackupArchiveSource> {
//     static constexpr std::array<std::string_view, 2> words{"local", "remote"};
//   };
template <class E>
struct WordList;

template <class E>
concept WordListEnum = std::is_enum_v<E> && requires {
  WordList<E>::words;
};

template <WordListEnum E>
constexpr std::string_view word_of(E value) {
  return WordList<E>::words[static_cast<std::size_t>(value)];
}

template <class T>
concept RecordType = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::fields();
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------------------------------------
// Views over the two JSON trees the readers meet: nlohmann::json (the invoke message, keys in byte
// order, unique) and ReplyJson (reply bodies, keys in text order, repeats kept).

inline JsonKind kind_of(const nlohmann::json& v) {
  using V = nlohmann::json::value_t;
  switch (v.type()) {
    case V::null:
      return JsonKind::Null;
    case V::boolean:
      return JsonKind::Boolean;
    case V::number_unsigned:
      return JsonKind::Unsigned;
    case V::number_integer:
      return v.get<std::int64_t>() < 0 ? JsonKind::Negative : JsonKind::Unsigned;
    case V::number_float:
      return JsonKind::Float;
    case V::string:
      return JsonKind::String;
    case V::array:
      return JsonKind::Array;
    case V::object:
      return JsonKind::Object;
    default:
      return JsonKind::Null;
  }
}
inline bool boolean_of(const nlohmann::json& v) {
  return v.get<bool>();
}
inline std::uint64_t unsigned_of(const nlohmann::json& v) {
  return v.is_number_unsigned() ? v.get<std::uint64_t>()
                                : static_cast<std::uint64_t>(v.get<std::int64_t>());
}
inline std::int64_t negative_of(const nlohmann::json& v) {
  return v.get<std::int64_t>();
}
inline double float_of(const nlohmann::json& v) {
  return v.get<double>();
}
inline const std::string& text_of(const nlohmann::json& v) {
  return v.get_ref<const std::string&>();
}
inline std::size_t element_count(const nlohmann::json& v) {
  return v.size();
}
inline const nlohmann::json& element_at(const nlohmann::json& v, std::size_t i) {
  return v[i];
}
template <class Fn>
std::optional<std::string> visit_members(const nlohmann::json& v, Fn&& fn) {
  for (const auto& [key, value] : v.items()) {
    if (auto err = fn(key, value)) {
      return err;
    }
  }
  return std::nullopt;
}
inline const nlohmann::json& as_nlohmann(const nlohmann::json& v) {
  return v;
}

inline JsonKind kind_of(const ReplyJson& v) {
  return v.kind;
}
inline bool boolean_of(const ReplyJson& v) {
  return v.boolean;
}
inline std::uint64_t unsigned_of(const ReplyJson& v) {
  return v.unsigned_value;
}
inline std::int64_t negative_of(const ReplyJson& v) {
  return v.negative_value;
}
inline double float_of(const ReplyJson& v) {
  return v.float_value;
}
inline const std::string& text_of(const ReplyJson& v) {
  return v.text;
}
inline std::size_t element_count(const ReplyJson& v) {
  return v.elements.size();
}
inline const ReplyJson& element_at(const ReplyJson& v, std::size_t i) {
  return v.elements[i];
}
template <class Fn>
std::optional<std::string> visit_members(const ReplyJson& v, Fn&& fn) {
  for (const auto& [key, value] : v.members) {
    if (auto err = fn(key, value)) {
      return err;
    }
  }
  return std::nullopt;
}
nlohmann::json to_nlohmann(const ReplyJson& v);
inline nlohmann::json as_nlohmann(const ReplyJson& v) {
  return to_nlohmann(v);
}

// The found-value part of a failure text.
template <class V>
std::string found_value(const V& v) {
  switch (kind_of(v)) {
    case JsonKind::Null:
      return found_null();
    case JsonKind::Boolean:
      return found_boolean(boolean_of(v));
    case JsonKind::Unsigned:
      return found_integer(unsigned_of(v));
    case JsonKind::Negative:
      return found_integer(negative_of(v));
    case JsonKind::Float:
      return found_float(float_of(v));
    case JsonKind::String:
      return found_string(text_of(v));
    case JsonKind::Array:
      return found_sequence();
    case JsonKind::Object:
      return found_map();
  }
  return found_null();
}

template <class V>
std::unexpected<std::string> wrong_kind(const V& v, std::string_view expected) {
  return fail(invalid_type(found_value(v), expected));
}

// A record given as an array with elements past its last field. A parsed invoke value names the
// count; a reply read from its text stops where the closing bracket should have stood, so it
// reports what it found there instead.
inline std::string long_array_failure(const nlohmann::json&, std::size_t given) {
  return invalid_length(given, kLongArrayExpectation);
}
inline std::string long_array_failure(const ReplyJson&, std::size_t) {
  return "trailing characters";
}

// ---------------------------------------------------------------------------------------------
// Codecs: how each C++ type is read and written.

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  template <class V>
  static Result<std::string> read(const V& v) {
    if (kind_of(v) != JsonKind::String) {
      return wrong_kind(v, expecting);
    }
    return text_of(v);
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  template <class V>
  static Result<bool> read(const V& v) {
    if (kind_of(v) != JsonKind::Boolean) {
      return wrong_kind(v, expecting);
    }
    return boolean_of(v);
  }
};

template <class Int>
constexpr std::string_view integer_word() {
  if constexpr (std::is_same_v<Int, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<Int, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<Int, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<Int, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<Int, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<Int, std::int64_t>)
    return "i64";
  else
    static_assert(sizeof(Int) == 0, "no type word for this integer type");
}

template <class V, class Int>
Result<Int> read_integer(const V& v, std::string_view word) {
  switch (kind_of(v)) {
    case JsonKind::Unsigned: {
      std::uint64_t u = unsigned_of(v);
      if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return fail(invalid_value(found_integer(u), word));
      }
      return static_cast<Int>(u);
    }
    case JsonKind::Negative: {
      std::int64_t n = negative_of(v);
      if constexpr (std::is_unsigned_v<Int>) {
        return fail(invalid_value(found_integer(n), word));
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
          return fail(invalid_value(found_integer(n), word));
        }
        return static_cast<Int>(n);
      }
    }
    default:
      return wrong_kind(v, word);
  }
}

template <class Int>
struct Codec<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static constexpr std::string_view expecting = integer_word<Int>();
  template <class V>
  static Result<Int> read(const V& v) {
    return read_integer<V, Int>(v, expecting);
  }
};

template <>
struct Codec<Usize> {
  static constexpr std::string_view expecting = "usize";
  template <class V>
  static Result<Usize> read(const V& v) {
    auto r = read_integer<V, std::uint64_t>(v, expecting);
    if (!r) {
      return fail(r.error());
    }
    return Usize{*r};
  }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expecting = "f64";
  template <class V>
  static Result<double> read(const V& v) {
    switch (kind_of(v)) {
      case JsonKind::Unsigned:
        return static_cast<double>(unsigned_of(v));
      case JsonKind::Negative:
        return static_cast<double>(negative_of(v));
      case JsonKind::Float:
        return float_of(v);
      default:
        return wrong_kind(v, expecting);
    }
  }
};

// Any JSON value, held whole.
template <>
struct Codec<nlohmann::json> {
  template <class V>
  static Result<nlohmann::json> read(const V& v) {
    return as_nlohmann(v);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expecting = "a sequence";
  template <class V>
  static Result<std::vector<T>> read(const V& v) {
    if (kind_of(v) != JsonKind::Array) {
      return wrong_kind(v, expecting);
    }
    std::vector<T> out;
    std::size_t n = element_count(v);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto element = Codec<T>::read(element_at(v, i));
      if (!element) {
        return fail(std::move(element.error()));
      }
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr std::string_view expecting = "a map";
  template <class V>
  static Result<std::map<std::string, T>> read(const V& v) {
    if (kind_of(v) != JsonKind::Object) {
      return wrong_kind(v, expecting);
    }
    std::map<std::string, T> out;
    auto err =
        visit_members(v, [&](const std::string& key, const V& value) -> std::optional<std::string> {
          auto element = Codec<T>::read(value);
          if (!element) {
            return std::move(element.error());
          }
          out.insert_or_assign(key, std::move(*element));
          return std::nullopt;
        });
    if (err) {
      return fail(std::move(*err));
    }
    return out;
  }
};

template <WordListEnum E>
struct Codec<E> {
  static constexpr std::string_view expecting = "string or map";

  template <class V>
  static Result<E> from_word(const V& word_value) {
    const std::string& word = text_of(word_value);
    const auto& words = WordList<E>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        return static_cast<E>(i);
      }
    }
    return fail(
        unknown_variant(word, std::span<const std::string_view>(words.data(), words.size())));
  }

  template <class V>
  static Result<E> read(const V& v) {
    switch (kind_of(v)) {
      case JsonKind::String:
        return from_word(v);
      case JsonKind::Object: {
        // The externally tagged form {"word": null} names the word too.
        const V* key_value = nullptr;
        std::optional<std::string> key;
        std::size_t count = 0;
        visit_members(v, [&](const std::string& k, const V& value) -> std::optional<std::string> {
          if (count++ == 0) {
            key = k;
            key_value = &value;
          }
          return std::nullopt;
        });
        if (count != 1) {
          return fail(single_key_required());
        }
        V key_as_value = string_value<V>(*key);
        auto result = from_word(key_as_value);
        if (!result) {
          return result;
        }
        if (kind_of(*key_value) != JsonKind::Null) {
          return wrong_kind(*key_value, "unit");
        }
        return result;
      }
      default:
        return wrong_kind(v, expecting);
    }
  }

 private:
  template <class V>
  static V string_value(const std::string& text) {
    if constexpr (std::is_same_v<V, nlohmann::json>) {
      return nlohmann::json(text);
    } else {
      V out;
      out.kind = JsonKind::String;
      out.text = text;
      return out;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Records

template <class Tuple, class Fn, std::size_t... I>
void for_each_field_impl(const Tuple& fields, Fn&& fn, std::index_sequence<I...>) {
  (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(fields)), ...);
}

// Calls fn(index, field) for every field in declaration order.
template <class Tuple, class Fn>
void for_each_field(const Tuple& fields, Fn&& fn) {
  for_each_field_impl(fields, std::forward<Fn>(fn),
                      std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Member, class V>
Result<Member> read_member(const V& v) {
  if constexpr (IsOptional<Member>::value) {
    if (kind_of(v) == JsonKind::Null) {
      return Member{};
    }
    auto inner = Codec<typename Member::value_type>::read(v);
    if (!inner) {
      return fail(std::move(inner.error()));
    }
    return Member(std::move(*inner));
  } else {
    return Codec<Member>::read(v);
  }
}

template <RecordType R>
struct Codec<R> {
  static std::string expecting() { return "struct " + std::string(R::record_name); }

  template <class V>
  static Result<R> read(const V& v) {
    switch (kind_of(v)) {
      case JsonKind::Object:
        return read_object(v);
      case JsonKind::Array:
        return read_array(v);
      default:
        return wrong_kind(v, expecting());
    }
  }

 private:
  static constexpr std::size_t field_count = std::tuple_size_v<decltype(R::fields())>;

  template <class V>
  static Result<R> read_object(const V& v) {
    const auto fields = R::fields();
    R out{};
    std::array<bool, field_count> seen{};
    auto err =
        visit_members(v, [&](const std::string& key, const V& value) -> std::optional<std::string> {
          std::optional<std::string> failure;
          bool matched = false;
          for_each_field(fields, [&](auto index, const auto& f) {
            if (matched || f.key != key) {
              return;
            }
            matched = true;
            if (seen[index]) {
              failure = duplicate_field(key);
              return;
            }
            seen[index] = true;
            using Member = std::remove_reference_t<decltype(out.*(f.member))>;
            auto read = read_member<Member>(value);
            if (!read) {
              failure =
                  f.secret ? redact_found_value(std::move(read.error())) : std::move(read.error());
              return;
            }
            out.*(f.member) = std::move(*read);
          });
          return failure;
        });
    if (err) {
      return fail(std::move(*err));
    }
    std::optional<std::string> missing;
    for_each_field(fields, [&](auto index, const auto& f) {
      if (seen[index] || missing) {
        return;
      }
      using FieldT = std::remove_cvref_t<decltype(f)>;
      using Member = std::remove_reference_t<decltype(out.*(f.member))>;
      if constexpr (FieldT::has_default) {
        out.*(f.member) = f.default_value();
      } else if constexpr (!IsOptional<Member>::value) {
        missing = missing_field(f.key);
      }
    });
    if (missing) {
      return fail(std::move(*missing));
    }
    return out;
  }

  template <class V>
  static Result<R> read_array(const V& v) {
    const auto fields = R::fields();
    R out{};
    const std::size_t given = element_count(v);
    std::optional<std::string> failure;
    for_each_field(fields, [&](auto index, const auto& f) {
      if (failure) {
        return;
      }
      using FieldT = std::remove_cvref_t<decltype(f)>;
      using Member = std::remove_reference_t<decltype(out.*(f.member))>;
      if (index < given) {
        auto read = read_member<Member>(element_at(v, index));
        if (!read) {
          failure =
              f.secret ? redact_found_value(std::move(read.error())) : std::move(read.error());
          return;
        }
        out.*(f.member) = std::move(*read);
      } else if constexpr (FieldT::has_default) {
        out.*(f.member) = f.default_value();
      } else {
        failure = invalid_length(index, short_array_expectation(R::record_name, field_count));
      }
    });
    if (failure) {
      return fail(std::move(*failure));
    }
    if (given > field_count) {
      return fail(long_array_failure(v, given));
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Writing

// Appends text as a JSON string: only the quote, the backslash and control characters are
// escaped; bytes that are not valid UTF-8 become U+FFFD so the answer is always valid JSON.
void write_json_string(std::string& out, std::string_view text);
void write_json_float(std::string& out, double value);
void write_json_value(std::string& out, const nlohmann::json& value);

// All overloads are declared first so that nested containers find each other.
template <class T>
void write_to(std::string& out, const T& value);
template <class T>
void write_to(std::string& out, const std::optional<T>& value);
template <class T>
void write_to(std::string& out, const std::vector<T>& values);
template <class T>
void write_to(std::string& out, const std::map<std::string, T>& values);

template <class T>
void write_to(std::string& out, const std::optional<T>& value) {
  if (value) {
    write_to(out, *value);
  } else {
    out += "null";
  }
}

template <class T>
void write_to(std::string& out, const std::vector<T>& values) {
  out.push_back('[');
  bool first = true;
  for (const auto& v : values) {
    if (!first) {
      out.push_back(',');
    }
    first = false;
    write_to(out, v);
  }
  out.push_back(']');
}

template <class T>
void write_to(std::string& out, const std::map<std::string, T>& values) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, v] : values) {
    if (!first) {
      out.push_back(',');
    }
    first = false;
    write_json_string(out, key);
    out.push_back(':');
    write_to(out, v);
  }
  out.push_back('}');
}

template <class T>
void write_to(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    write_json_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, Usize>) {
    out += std::to_string(value.value);
  } else if constexpr (std::is_floating_point_v<T>) {
    write_json_float(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    write_json_value(out, value);
  } else if constexpr (WordListEnum<T>) {
    write_json_string(out, word_of(value));
  } else if constexpr (RecordType<T>) {
    out.push_back('{');
    bool first = true;
    for_each_field(T::fields(), [&](auto, const auto& f) {
      if (!first) {
        out.push_back(',');
      }
      first = false;
      write_json_string(out, f.key);
      out.push_back(':');
      write_to(out, value.*(f.member));
    });
    out.push_back('}');
  } else {
    static_assert(sizeof(T) == 0, "no writer for this type");
  }
}

// ---------------------------------------------------------------------------------------------
// Entry points

// Reads a record (or any declared type) from a value of the parsed invoke message.
template <class T>
Result<T> read(const nlohmann::json& value) {
  return Codec<T>::read(value);
}

// Reads a record straight from a reply body: keys in text order, a repeated field key fails,
// nesting and trailing text are checked.
template <class T>
Result<T> read_reply(std::string_view body) {
  auto parsed = parse_reply_json(body);
  if (!parsed) {
    return fail(std::move(parsed.error()));
  }
  return Codec<T>::read(*parsed);
}

// The compact JSON text of a record, list or value.
template <class T>
std::string write(const T& value) {
  std::string out;
  write_to(out, value);
  return out;
}

}  // namespace studio::records
