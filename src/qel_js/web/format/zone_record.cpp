/*
 * Turns the JSON text of one zone record into checked data and adds it to a zone list. The reader
 * first fills a raw record that still holds the rule as plain text; then types, transitions and
 * their order are checked across the whole record, and last the rule is parsed by a cursor over
 * its characters. The first failure ends the work and goes back to the caller, so a list changes
 * only for a record that passed every check.
 */
#include "qel_js/web/format/zone_record.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "qel_util/log.h"
#include "qel_util/record_reader.h"

namespace qel_js::web::format::zone {
namespace {

using qel_util::Result;
using qel_util::record::RecordReader;

// Held in 64 bits so that totals and negated offsets can be compared with the 32-bit limits before
// they are narrowed.
constexpr int64_t kRuleI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kRuleI32Max = std::numeric_limits<int32_t>::max();

bool rule_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool rule_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over a rule text.
struct RuleText {
  // A view into the caller's text, which must outlive the cursor.
  std::string_view text;
  // Never passes text.size(). After a failed parse it may stand in the middle of an item, so
  // callers give up instead of trying another form.
  size_t at = 0;

  bool done() const { return at == text.size(); }
  bool next_is(char c) const { return at < text.size() && text[at] == c; }
  // Moves on only when the character matches, so a false result leaves the cursor in place and
  // another form can be tried.
  bool take(char c) {
    if (!next_is(c)) return false;
    ++at;
    return true;
  }

  // The bracketed form can hold signs and digits, which would end a plain run of letters:
  // "<+03>-3" gives "+03" and leaves "-3" for the offset.
  std::optional<std::string> abbreviation() {
    if (take('<')) {
      const size_t close = text.find('>', at);
      // `at` is already past '<', so close - at is the length between the brackets.
      if (close == std::string_view::npos || close - at < 3) return std::nullopt;
      std::string out(text.substr(at, close - at));
      at = close + 1;
      return out;
    }
    const size_t start = at;
    while (at < text.size() && rule_letter(text[at])) ++at;
    if (at - start < 3) return std::nullopt;
    return std::string(text.substr(start, at - start));
  }

  // A run of digits as a number no larger than `max`.
  std::optional<int64_t> number(int64_t max) {
    const size_t start = at;
    while (at < text.size() && rule_digit(text[at])) ++at;
    if (at == start) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, value);
    // A run of digits too long for 64 bits fails in from_chars and is refused like one above
    // `max`. Leading zeros are accepted.
    if (ec != std::errc() || end != text.data() + at || value > max) return std::nullopt;
    return value;
  }

  // [+-]h[:m[:s]] in seconds, each part fitting 32 bits and the total too
  // (summed in 64 bits).
  std::optional<int64_t> duration() {
    // The sign is kept aside and applied to the finished sum, so that it covers minutes and
    // seconds too: "-3:30" is -(10800 + 1800) = -12600, not -9000.
    const bool negative = next_is('-');
    if (negative || next_is('+')) ++at;
    auto hours = number(kRuleI32Max);
    if (!hours) return std::nullopt;
    int64_t total = *hours * 3600;
    // Minutes, then seconds. The first missing colon ends the loop with the cursor on whatever
    // follows, which is the caller's to judge. Parts are not held to 59: "1:90" is 3600 + 5400 =
    // 9000.
    for (int64_t unit : {60, 1}) {
      if (!take(':')) break;
      auto part = number(kRuleI32Max);
      if (!part) return std::nullopt;
      total += *part * unit;
    }
    if (negative) total = -total;
    if (total < kRuleI32Min || total > kRuleI32Max) return std::nullopt;
    return total;
  }

  // A date with its optional time (02:00 without one).
  std::optional<std::pair<RuleDate, int64_t>> date() {
    // The first character picks the form: 'J', 'M', or otherwise a bare day number. The fields of
    // the other forms keep their defaults.
    RuleDate d;
    if (take('J')) {
      auto day = number(365);
      if (!day || *day < 1) return std::nullopt;
      d.kind = RuleDate::Kind::Julian;
      d.day = static_cast<uint16_t>(*day);
    } else if (take('M')) {
      auto month = number(12);
      if (!month || *month < 1 || !take('.')) return std::nullopt;
      auto week = number(5);
      if (!week || *week < 1 || !take('.')) return std::nullopt;
      auto weekday = number(6);
      if (!weekday) return std::nullopt;
      d.kind = RuleDate::Kind::MonthWeekDay;
      d.month = static_cast<uint8_t>(*month);
      d.week = static_cast<uint8_t>(*week);
      d.weekday = static_cast<uint8_t>(*weekday);
    } else {
      auto day = number(365);
      if (!day) return std::nullopt;
      d.kind = RuleDate::Kind::ZeroBased;
      d.day = static_cast<uint16_t>(*day);
    }
    int64_t time = 7200;
    if (take('/')) {
      // The time is a full duration, so it may be negative or longer than a day: "/-1" gives
      // -3600.
      auto given = duration();
      if (!given) return std::nullopt;
      time = *given;
    }
    return std::pair{d, time};
  }
};

// Drops the reader's " at line {} column {}": a record comes out of a bundle
// already read, so the place within it would mislead.
std::string without_place(std::string message) {
  // Searches from the end, so the same words quoted earlier in a message stay; a message without a
  // place is returned unchanged.
  if (const size_t at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
  return message;
}

// A two-element array read by `first` and `second`; a longer one is
// "invalid length {n}, expected fewer elements in array".
template <class First, class Second>
Result<void> read_pair(RecordReader& reader, First first, Second second) {
  constexpr std::string_view kPair = "a tuple of size 2";
  if (reader.peek() != RecordReader::Next::Array) return std::unexpected(reader.invalid_type(kPair));
  if (auto r = reader.begin_array(kPair); !r) return r;
  for (size_t i = 0; i < 2; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // `i` is the number of elements found so far, so an empty array reports 0 and a single element
    // reports 1.
    if (!*more) return std::unexpected(reader.error(qel_util::record::invalid_length(i, kPair)));
    if (auto r = i == 0 ? first(reader) : second(reader); !r) return r;
  }
  size_t count = 2;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Extra elements are read past only to count them for the message: [0,"A",1,2] reports length
    // 4.
    if (auto r = reader.skip_value(); !r) return r;
    ++count;
  }
  if (count > 2) return std::unexpected(reader.error(qel_util::record::invalid_length(count, "fewer elements in array")));
  return {};
}

template <class Element>
Result<void> read_sequence(RecordReader& reader, Element element) {
  return qel_util::record::read_elements(reader, "a sequence", element);
}

// A record before its cross-field checks. `rule` is none both for null and for an absent member.
struct RawRecord {
  ZoneData data;
  std::optional<std::string> rule;
};

// `index` is the position in kFields of read_raw and equally the position in the array form, so
// the cases must keep that order.
Result<void> read_field(RecordReader& reader, size_t index, RawRecord& out) {
  switch (index) {
    case 0: {
      auto name = reader.read_string("a string");
      if (!name) return std::unexpected(name.error());
      out.data.name = std::move(*name);
      return {};
    }
    case 1:
      return read_sequence(reader, [&](RecordReader& r) {
        ZoneType type;
        return read_pair(
            r,
            [&](RecordReader& p) -> Result<void> {
              auto offset = p.read_integer("i32", kRuleI32Min, kRuleI32Max);
              if (!offset) return std::unexpected(offset.error());
              type.offset = static_cast<int32_t>(*offset);
              return {};
            },
            [&](RecordReader& p) -> Result<void> {
              auto abbreviation = p.read_string("a string");
              if (!abbreviation) return std::unexpected(abbreviation.error());
              type.abbreviation = std::move(*abbreviation);
              // Pushed by the second reader, once both halves are read, so `types` never holds
              // half a pair.
              out.data.types.push_back(std::move(type));
              return {};
            });
      });
    case 2:
      return read_sequence(reader, [&](RecordReader& r) {
        ZoneTransition transition;
        return read_pair(
            r,
            [&](RecordReader& p) -> Result<void> {
              auto at = p.read_integer("i64", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
              if (!at) return std::unexpected(at.error());
              transition.at = *at;
              return {};
            },
            [&](RecordReader& p) -> Result<void> {
              // Only the range is checked here. An object's members can come in any order, so
              // `types` may not be read yet; read_zone_record compares the index with it.
              auto type = p.read_integer("u8", 0, 255);
              if (!type) return std::unexpected(type.error());
              transition.type = static_cast<uint8_t>(*type);
              out.data.transitions.push_back(transition);
              return {};
            });
      });
    default: {
      if (reader.peek() == RecordReader::Next::Null) return reader.read_null("a string");
      auto rule = reader.read_string("a string");
      if (!rule) return std::unexpected(rule.error());
      out.rule = std::move(*rule);
      return {};
    }
  }
}

Result<RawRecord> read_raw(std::string_view text) {
  static constexpr std::string_view kFields[] = {"name", "types", "transitions", "rule"};
  constexpr std::string_view kRecord = "struct Data";
  RecordReader reader(text);
  RawRecord out;
  auto field = [&](RecordReader& r, size_t index) { return read_field(r, index, out); };
  if (reader.peek() == RecordReader::Next::Array) {
    if (auto r = reader.begin_array(kRecord); !r) return std::unexpected(r.error());
    size_t count = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (count < 4) {
        if (auto r = field(reader, count); !r) return std::unexpected(r.error());
      } else if (auto r = reader.skip_value(); !r) {
        return std::unexpected(r.error());
      }
      ++count;
    }
    // The array form has no optional member: a record without a rule must still write null as its
    // fourth element.
    if (count < 4) {
      return std::unexpected(reader.error(qel_util::record::invalid_length(count, "struct Data with 4 elements")));
    }
    if (count > 4) {
      return std::unexpected(reader.error(qel_util::record::invalid_length(count, "fewer elements in array")));
    }
    if (auto r = reader.finish(); !r) return std::unexpected(r.error());
    return out;
  }
  // Bit 3 of the mask stands for `rule`, index 3 in kFields, the one member that may be absent.
  // The mask must follow any change to the order of kFields.
  if (auto r = qel_util::record::read_whole_object(reader, kRecord, kFields, 0b1000, field); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

}  // namespace

std::optional<ZoneRule> parse_rule(std::string_view text) {
  RuleText t{text};
  ZoneRule rule;
  auto standard = t.abbreviation();
  if (!standard) return std::nullopt;
  rule.abbreviation = std::move(*standard);
  auto offset = t.duration();
  // The text counts west as positive and the record counts east, so the sign is turned: "EST5"
  // gives -18000. The range is checked after negation because -2147483648 fits 32 bits and its
  // opposite does not.
  if (!offset || -*offset < kRuleI32Min || -*offset > kRuleI32Max) return std::nullopt;
  rule.offset = static_cast<int32_t>(-*offset);
  if (t.done()) return rule;
  DaylightRule dst;
  auto daylight = t.abbreviation();
  if (!daylight) return std::nullopt;
  dst.abbreviation = std::move(*daylight);
  // Summed in 64 bits, since a standard offset near the 32-bit maximum would overflow when the
  // hour is added.
  const int64_t default_offset = static_cast<int64_t>(rule.offset) + 3600;
  // The end of the text or a comma means that no daylight offset was written: "EST5EDT" takes
  // -18000 + 3600 = -14400.
  if (!t.done() && !t.next_is(',')) {
    auto given = t.duration();
    if (!given || -*given < kRuleI32Min || -*given > kRuleI32Max) return std::nullopt;
    dst.offset = static_cast<int32_t>(-*given);
  } else {
    if (default_offset > kRuleI32Max) return std::nullopt;
    dst.offset = static_cast<int32_t>(default_offset);
  }
  if (t.done()) {
    // Only the dates are set; both times keep the 7200 seconds of their initialisers.
    dst.start = RuleDate{RuleDate::Kind::MonthWeekDay, 0, 3, 2, 0};
    dst.end = RuleDate{RuleDate::Kind::MonthWeekDay, 0, 11, 1, 0};
    rule.daylight = std::move(dst);
    return rule;
  }
  if (!t.take(',')) return std::nullopt;
  auto start = t.date();
  if (!start || !t.take(',')) return std::nullopt;
  auto end = t.date();
  // Text left after the end date refuses the whole rule.
  if (!end || !t.done()) return std::nullopt;
  std::tie(dst.start, dst.start_time) = *start;
  std::tie(dst.end, dst.end_time) = *end;
  rule.daylight = std::move(dst);
  return rule;
}

std::expected<ZoneData, std::string> read_zone_record(std::string_view text) {
  auto raw = read_raw(text);
  if (!raw) return std::unexpected(without_place(std::move(raw.error().message)));
  ZoneData& data = raw->data;
  bool known_types = !data.types.empty();
  // Indexes start at zero: with two types, 0 and 1 pass and 2 is refused. Starting from the
  // emptiness test also refuses a record without types, even one with no transitions.
  for (const ZoneTransition& t : data.transitions) known_types = known_types && t.type < data.types.size();
  if (!known_types) return std::unexpected(fmt::format("`{}`: a transition to a type it does not have", data.name));
  // The offsets are found by bisection, which needs the times in order.
  for (size_t i = 1; i < data.transitions.size(); ++i) {
    // Equal times pass; only a step backwards is refused.
    if (data.transitions[i].at < data.transitions[i - 1].at) {
      return std::unexpected(fmt::format("`{}`: transitions out of time order", data.name));
    }
  }
  if (raw->rule) {
    data.rule = parse_rule(*raw->rule);
    // A rule that is present but cannot be parsed refuses the whole record, so it is not mistaken
    // for a record without one.
    if (!data.rule) return std::unexpected(fmt::format("`{}`: rule `{}`", data.name, *raw->rule));
  }
  // `data` is a reference into `raw`, so without the move the strings and vectors would be copied.
  return std::move(data);
}

void add_record(ZoneList& list, std::string_view text) {
  auto record = read_zone_record(text);
  if (!record) {
    QEL_WARN(kZoneLogTarget, "time zone data: {}", record.error());
    return;
  }
  list.add(std::move(*record));
}

}  // namespace qel_js::web::format::zone
