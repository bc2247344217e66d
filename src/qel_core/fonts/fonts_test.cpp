/*
 * Checks the decoding of WOFF fonts, the unwrapping of web fonts and the reading of family names,
 * with small fonts built in memory and a few real ones from the source tree. The builders nest:
 * text becomes a name record, records become a name table, and tables become an SFNT font whose
 * offsets are worked out as it grows. Most tests run a table of cases and compare whole results,
 * so an error's exact text counts as much as a name does. One test swaps the decoder slot of its
 * own thread and has to put it back.
 */
#include "qel_core/fonts/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel_core::fonts {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector instead of an error, so a wrong name only
// shows up as a failed expectation in the test that uses it.
Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes big-endian, the byte order of SFNT and WOFF fields, and drops bits above the low 16. It
// overwrites bytes in place, so the buffer must already reach at + 2.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}

// A WOFF 1.0 header and directory whose entries declare these compressed
// and original lengths (offsets and the data behind them are not there).
Bytes woff_directory(std::vector<std::pair<uint32_t, uint32_t>> entries) {
  Bytes b(44 + 20 * entries.size(), 0);
  std::copy_n("wOFF", 4, b.begin());
  put16(b, 12, static_cast<uint16_t>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    // An entry takes 20 bytes after the 44-byte header, with its compressed length at 8 and its
    // original length at 12. For entry 1 these land at bytes 72 and 76.
    put32(b, 44 + 20 * k + 8, entries[k].first);
    put32(b, 44 + 20 * k + 12, entries[k].second);
  }
  return b;
}

struct NameRecord {
  uint16_t platform, encoding, id;
  Bytes text;  // UTF-16BE
  // Makes name_table write a string offset of 60000, far past the end of these small tables, so
  // the record itself is whole but its text cannot be read.
  bool outside = false;
};

Bytes utf16be(std::u16string_view s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c));
  }
  return b;
}

Bytes name_table(const std::vector<NameRecord>& records) {
  Bytes table(6 + 12 * records.size(), 0);
  put16(table, 2, static_cast<uint16_t>(records.size()));
  // The strings begin right after the records, so the size is taken before they are appended: 30
  // for two records (6 + 2 * 12).
  put16(table, 4, static_cast<uint16_t>(table.size()));
  Bytes storage;
  for (size_t i = 0; i < records.size(); ++i) {
    const NameRecord& r = records[i];
    const size_t at = 6 + 12 * i;
    put16(table, at, r.platform);
    put16(table, at + 2, r.encoding);
    put16(table, at + 6, r.id);
    put16(table, at + 8, static_cast<uint16_t>(r.text.size()));
    // The offset counts from the start of the string storage and must be read before this text is
    // added. After "Family", 12 bytes in UTF-16, the next record gets offset 12.
    put16(table, at + 10, static_cast<uint16_t>(r.outside ? 60000 : storage.size()));
    storage.insert(storage.end(), r.text.begin(), r.text.end());
  }
  table.insert(table.end(), storage.begin(), storage.end());
  return table;
}

// One SFNT font holding these tables, in order.
Bytes sfnt(std::vector<std::pair<std::string, Bytes>> tables) {
  Bytes b(12 + 16 * tables.size(), 0);
  put32(b, 0, 0x00010000);
  put16(b, 4, static_cast<uint16_t>(tables.size()));
  for (size_t i = 0; i < tables.size(); ++i) {
    const size_t record = 12 + 16 * i;
    std::copy_n(tables[i].first.begin(), 4, b.begin() + record);
    // The offset counts from the start of the font and is the size before the table is appended.
    // With a 54-byte head and a name table, head starts at 44 and name at 98; tables are not
    // padded and checksums stay zero.
    put32(b, record + 8, static_cast<uint32_t>(b.size()));
    put32(b, record + 12, static_cast<uint32_t>(tables[i].second.size()));
    b.insert(b.end(), tables[i].second.begin(), tables[i].second.end());
  }
  return b;
}

Bytes font_named(const std::vector<NameRecord>& records, size_t head_bytes = kMinHeadBytes) {
  return sfnt({{"head", Bytes(head_bytes, 0)}, {"name", name_table(records)}});
}

NameRecord windows(uint16_t id, std::u16string_view text) { return {3, 1, id, utf16be(text)}; }

TEST(DecodeWoff, TheDirectoryIsCheckedBeforeTheDecoder) {
  const std::string decoder_failed(kDoesNotDecompress);
  // Entry 1 starts at byte 64 and its lengths at 72, so a cut at 74 leaves them unreadable. Its 9
  // over 2 would fail the check if it were read, yet the expected error is the decoder's.
  const Bytes mid_entry = [] {
    Bytes b = woff_directory({{4, 8}, {9, 2}});
    b.resize(44 + 20 + 10);  // entry 1 ends before its lengths
    return b;
  }();
  struct Case {
    const char* what;
    Bytes data;
    std::string error;  // exact, or the decoder's prefix
    bool prefix = false;
  };
  // The order of the checks shows in the errors: an entry larger compressed than original is named
  // even when an earlier entry alone breaks the total. The limit itself is allowed: 0x4000000
  // twice is 134217728. The sum needs more than 32 bits, since two lengths of 0xFFFFFFFF make
  // 8589934590. With 13 bytes the table count at byte 12 is cut in half, and the decoder gets to
  // refuse the data.
  const Case cases[] = {
      {"three bytes", Bytes{'w', 'O', 'F'}, std::string(kNotWoff)},
      {"another fourth byte", Bytes{'w', 'O', 'F', 'X', 0, 0}, std::string(kNotWoff)},
      {"an SFNT font", fixture("qel-color-test.ttf"), std::string(kNotWoff)},
      {"table 1 larger compressed", woff_directory({{4, 4}, {10, 9}, {1, 0}}),
       "the WOFF font's table 1 is larger compressed (10 bytes) than it is (9)"},
      {"a bad entry after a huge one", woff_directory({{1, 0xFFFFFFFF}, {3, 2}}),
       "the WOFF font's table 1 is larger compressed (3 bytes) than it is (2)"},
      {"one byte over the total", woff_directory({{1, 0x4000000}, {1, 0x4000001}}),
       "the WOFF font's tables declare 134217729 bytes, more than a font may hold (134217728)"},
      {"every entry's length adds", woff_directory({{1, 0xFFFFFFFF}, {1, 0xFFFFFFFF}}),
       "the WOFF font's tables declare 8589934590 bytes, more than a font may hold (134217728)"},
      {"exactly the total", woff_directory({{1, 0x4000000}, {1, 0x4000000}}), decoder_failed, true},
      {"13 bytes", Bytes{'w', 'O', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0}, decoder_failed, true},
      {"a directory cut in entry 1", mid_entry, decoder_failed, true},
      {"WOFF2 that is not", Bytes{'w', 'O', 'F', '2', 1, 2, 3}, decoder_failed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded decoded = decode_woff(c.data);
    ASSERT_FALSE(decoded);
    // Only the prefix is fixed here, because the words after it come from the decoder.
    if (c.prefix) {
      EXPECT_TRUE(decoded.error().starts_with(c.error)) << decoded.error();
      EXPECT_GT(decoded.error().size(), c.error.size()) << "the decoder's own text follows";
    } else {
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

// numTables 0 skips the checks, even over bytes that would fail them as
// an entry: the decoder makes an empty font of them.
TEST(DecodeWoff, NoTablesLeavesTheDirectoryToTheDecoder) {
  Bytes data = woff_directory({{9, 2}});
  put16(data, 12, 0);
  Decoded decoded = decode_woff(data);
  ASSERT_TRUE(decoded) << decoded.error();
  // Twelve bytes is a bare SFNT header with no table records.
  EXPECT_EQ(decoded->size(), 12u);
}

TEST(DecodeWoff, BothWebFormatsDecodeToTheFont) {
  for (const char* name : {"qel-color-test.woff", "qel-color-test.woff2"}) {
    SCOPED_TRACE(name);
    Decoded decoded = decode_woff(fixture(name));
    ASSERT_TRUE(decoded) << decoded.error();
    auto font = open_font(*decoded);
    ASSERT_TRUE(font) << font.error();
    EXPECT_EQ(name_string(*font, 1), "Qel Color Test");
  }
}

TEST(UnwrapWoff, OnlyWebFontsGoThroughTheThreadsDecoder) {
  const Bytes ttf = fixture("qel-color-test.ttf");
  auto plain = unwrap_woff(ttf);
  ASSERT_TRUE(plain);
  // The result points into the caller's buffer, so that buffer must outlive it; this is why the
  // plain font is a named local, while the WOFF below can be a temporary.
  EXPECT_FALSE(plain->owned());
  EXPECT_EQ(plain->bytes().data(), ttf.data()) << "font data is borrowed, not copied";

  // Data too short to hold a signature counts as plain and passes through, although decode_woff
  // refuses the same three bytes.
  const Bytes short_sig{'w', 'O', 'F'};
  auto three = unwrap_woff(short_sig);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->bytes().data(), short_sig.data());

  auto woff = unwrap_woff(fixture("qel-color-test.woff"));
  ASSERT_TRUE(woff);
  EXPECT_TRUE(woff->owned());
  FontData moved(std::move(*woff));
  EXPECT_TRUE(open_font(moved.bytes())) << "the bytes follow the buffer they point into";

  // An empty slot refuses web fonts but not plain ones; other threads keep
  // their own slot, made with the decoder in it.
  const WoffDecoder before = std::exchange(woff_decoder_slot(), nullptr);
  EXPECT_EQ(unwrap_woff(fixture("qel-color-test.woff2")).error(), kDecoderDidNotLoad);
  EXPECT_EQ(family_name(fixture("qel-color-test.woff")).error(), kDecoderDidNotLoad);
  EXPECT_TRUE(unwrap_woff(ttf));
  WoffDecoder other = nullptr;
  // The new thread reads its slot while this thread's is still null, which shows that the slots
  // are separate. The join makes the write to other visible before it is compared.
  std::thread([&] { other = woff_decoder_slot(); }).join();
  // Later tests on this thread need the decoder back. The checks above are EXPECT, which do not
  // leave the test on failure, so this line is still reached.
  woff_decoder_slot() = before;
  EXPECT_EQ(other, &decode_woff);
  EXPECT_EQ(before, &decode_woff);
}

TEST(FamilyName, FontsAreNamedOrRefused) {
  const std::string missing_head = std::string(kNotAFont) + "the font has no head table";
  const std::string short_head = std::string(kNotAFont) + "a read past the end of the head table";
  const Bytes cut_collection = [] {
    Bytes b = fixture("qel-test-collection.ttc");
    // A collection's header is 12 bytes and the first font offset follows, so 14 bytes cut that
    // offset in half.
    b.resize(14);
    return b;
  }();
  const Bytes empty_collection{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes head_outside = [] {
    Bytes b = font_named({windows(1, u"Gone")});
    // The first table record starts at byte 12 and holds its length 12 bytes further on. The whole
    // font is 124 bytes, so a length of 1000 cannot fit.
    put32(b, 12 + 12, 1000);  // head's length runs past the data
    return b;
  }();
  struct Case {
    const char* what;
    Bytes data;
    // Holds either the name or the full error text, so one comparison covers both outcomes.
    std::expected<std::string, std::string> want;
  };
  // ID 16 wins over ID 1 in either order, but only if its text can be read; otherwise ID 1 is
  // used. Macintosh records count for neither. The head table is checked before names are looked
  // for, with 54 bytes as the least that passes. The cut directory declares 9 tables, which would
  // need 156 bytes, and has 14.
  const Case cases[] = {
      {"the TTF", fixture("qel-color-test.ttf"), "Qel Color Test"},
      {"the WOFF", fixture("qel-color-test.woff"), "Qel Color Test"},
      {"the WOFF2", fixture("qel-color-test.woff2"), "Qel Color Test"},
      {"a collection by its first font", fixture("qel-test-collection.ttc"), "Qel Color Test"},
      {"three bytes of a signature", Bytes{'w', 'O', 'F'}, std::unexpected(std::string(kNotAFont) + std::string(kShortHeader))},
      {"no signature", Bytes(100, 0x41),
       std::unexpected(std::string(kNotAFont) + std::string(kUnknownSignature))},
      {"a cut directory", Bytes{0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 1, 2},
       std::unexpected(std::string(kNotAFont) + std::string(kShortDirectory))},
      {"a cut collection", cut_collection, std::unexpected(std::string(kNotAFont) + std::string(kShortHeader))},
      {"an empty collection", empty_collection,
       std::unexpected(std::string(kNotAFont) + std::string(kEmptyCollection))},
      {"no head table", sfnt({{"name", name_table({windows(1, u"F")})}}), std::unexpected(missing_head)},
      {"a head of 53 bytes", font_named({windows(1, u"F")}, 53), std::unexpected(short_head)},
      {"a head of 54 bytes", font_named({windows(1, u"F")}, 54), "F"},
      {"a head outside the data", head_outside, std::unexpected(short_head)},
      {"no name table", sfnt({{"head", Bytes(54, 0)}}), std::unexpected(std::string(kNoFamilyName))},
      {"Macintosh records only", font_named({{1, 0, 1, Bytes{0, 'M'}}, {1, 0, 16, Bytes{0, 'T'}}}),
       std::unexpected(std::string(kNoFamilyName))},
      {"ID 16 alone", font_named({windows(2, u"Bold"), windows(16, u"Typo")}), "Typo"},
      {"ID 16 after ID 1", font_named({windows(1, u"Family"), windows(16, u"Typo")}), "Typo"},
      {"ID 1 when 16 lies outside", font_named({{3, 1, 16, utf16be(u"Gone"), true}, windows(1, u"Family")}),
       "Family"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(family_name(c.data), c.want);
  }
}

TEST(NameString, RecordsAreChosenAndDecodedByTheirRules) {
  struct Case {
    const char* what;
    std::vector<NameRecord> records;
    std::optional<std::string> want;
  };
  // The first record that fits wins, even with empty text. U+1F600 is stored as D83D DE00 and
  // becomes four UTF-8 bytes; an unpaired half becomes U+FFFD (EF BF BD) and the letter after it
  // is kept. Those literals are split in two because A or B would otherwise be read as more digits
  // of the hex escape.
  const Case cases[] = {
      {"a surrogate pair is one character", {windows(1, u"a\U0001F600")}, "a\xF0\x9F\x98\x80"},
      {"a high surrogate before a letter", {{3, 1, 1, Bytes{0xD8, 0x3D, 0, 'A'}}}, "\xEF\xBF\xBD" "A"},
      {"a lone low surrogate", {{3, 1, 1, Bytes{0xDE, 0x00, 0, 'B'}}}, "\xEF\xBF\xBD" "B"},
      {"a high surrogate at the end", {{3, 1, 1, Bytes{0, 'C', 0xD8, 0x3D}}}, "C\xEF\xBF\xBD"},
      {"a trailing odd byte", {{3, 1, 1, Bytes{0, 'D', 0}}}, "D"},
      {"an empty string is a string", {{3, 1, 1, Bytes{}}, windows(1, u"Later")}, ""},
      {"Unicode platform, any encoding", {{0, 5, 1, utf16be(u"Uni")}}, "Uni"},
      {"Windows symbol encoding", {{3, 0, 1, utf16be(u"Sym")}}, "Sym"},
      {"other Windows encodings pass", {{3, 10, 1, utf16be(u"Wide")}, windows(1, u"Bmp")}, "Bmp"},
      {"a record outside is skipped", {{3, 1, 1, utf16be(u"Gone"), true}, {0, 3, 1, utf16be(u"Next")}}, "Next"},
      {"the language is not looked at", {{3, 1, 1, utf16be(u"Any")}}, "Any"},
      {"no record of the ID", {windows(2, u"Style")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = font_named(c.records);
    auto font = open_font(data);
    ASSERT_TRUE(font) << font.error();
    EXPECT_EQ(name_string(*font, 1), c.want);
  }
  // A table too short for its records, or for its header, names nothing.
  Bytes table = name_table({windows(1, u"Family")});
  // One record needs 6 + 12 = 18 bytes, so 17 is one short of it and 5 is one short of the header.
  // The font still opens; only the lookup comes back empty.
  for (size_t size : {size_t{17}, size_t{5}}) {
    const Bytes data = sfnt({{"head", Bytes(54, 0)}, {"name", Bytes(table.begin(), table.begin() + size)}});
    auto font = open_font(data);
    ASSERT_TRUE(font);
    EXPECT_EQ(name_string(*font, 1), std::nullopt) << size;
  }
}

}  // namespace
}  // namespace qel_core::fonts
