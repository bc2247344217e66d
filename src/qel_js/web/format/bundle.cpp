/*
 * Reads a bundle from JSON text into one struct, from either an object or an array. Both forms end
 * in read_member, which picks the target by index, so the order of kMembers, of the switch cases
 * and of the array elements must agree. The first error ends the reading, and no partly filled
 * bundle is returned.
 */
#include "qel_js/web/format/bundle.h"

#include "qel_util/record_reader.h"

namespace qel_js::web::format::bundle {
namespace {

using qel_util::Result;
using qel_util::record::RecordReader;

constexpr std::string_view kMap = "a map";

// An object read member by member: `member(reader, key)` reads each value;
// a repeated key is read again, so the last value wins.
template <class Member>
Result<void> read_map(RecordReader& reader, Member member) {
  // Peeking first gives a value of another kind the wrong-type message: an array here reports a
  // sequence where a map was expected.
  if (reader.peek() != RecordReader::Next::Object) return std::unexpected(reader.invalid_type(kMap));
  if (auto r = reader.begin_object(kMap); !r) return r;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    if (auto r = member(reader, **key); !r) return r;
  }
}

Result<void> read_member(RecordReader& reader, size_t index, Bundle& out) {
  switch (index) {
    case 0:
      // Set before the content is read, so an empty translations object still counts as given.
      out.has_translations = true;
      return read_map(reader, [&](RecordReader& r, const std::string& locale) {
        auto& labels = out.translations[locale];
        // A locale named twice is replaced, not merged: with `fr` holding first `a` and then `b`,
        // only `b` remains.
        labels.clear();
        return read_map(r, [&](RecordReader& texts, const std::string& key) -> Result<void> {
          auto text = texts.read_string("a string");
          if (!text) return std::unexpected(text.error());
          labels.insert_or_assign(key, std::move(*text));
          return {};
        });
      });
    case 1:
      return read_map(reader, [&](RecordReader& r, const std::string& tag) -> Result<void> {
        // Read again with its repeated keys noted: the locale data reader
        // refuses a field named twice.
        auto raw = r.read_raw_value();
        if (!raw) return std::unexpected(raw.error());
        auto value = qel_util::json::parse_keeping_repeats(*raw);
        // Reported through the outer reader, so the position is one in the bundle text and not in
        // the language's own piece.
        if (!value) return std::unexpected(r.error(value.error().message));
        out.languages.insert_or_assign(tag, std::move(*value));
        return {};
      });
    default:
      return qel_util::record::read_elements(reader, "a sequence", [&](RecordReader& r) -> Result<void> {
        auto raw = r.read_raw_value();
        if (!raw) return std::unexpected(raw.error());
        out.zones.push_back(*raw);
        return {};
      });
  }
}

}  // namespace

Result<Bundle> read_bundle(std::string_view text) {
  static constexpr std::string_view kMembers[] = {"translations", "languages", "zones"};
  constexpr std::string_view kBundle = "struct Bundle";
  RecordReader reader(text);
  Bundle out;
  auto member = [&](RecordReader& r, size_t index) { return read_member(r, index, out); };
  if (reader.peek() == RecordReader::Next::Array) {
    if (auto r = reader.begin_array(kBundle); !r) return std::unexpected(r.error());
    for (size_t count = 0;; ++count) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // Index 3 has no member, so a fourth element is refused before its value is read.
      if (count == std::size(kMembers)) return std::unexpected(reader.error("trailing characters"));
      if (auto r = member(reader, count); !r) return std::unexpected(r.error());
    }
    // Refuses text after the closing bracket.
    if (auto r = reader.finish(); !r) return std::unexpected(r.error());
    return out;
  }
  if (auto r = qel_util::record::read_whole_object(reader, kBundle, kMembers, 0b111, member); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

}  // namespace qel_js::web::format::bundle
