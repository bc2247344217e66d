/*
 * Registers fixture fonts in several container formats and checks what a font lookup then finds,
 * along with the generation, the family names known to the text fields and the error messages. The
 * registered fonts are process-wide, so the fixture class empties them around each of its tests.
 * Some tests pin a smaller set of system fonts, so that a match can only come from the
 * registration. The name table test stands apart and parses a table built by hand.
 */
#include "qel_platform_windows/text/custom_fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "os/env/env.h"
#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "os/text/web_font.h"
#include "os/textedit/text_services.h"
#include "qel_core/style/text_values.h"
#include "qel_platform_windows/text/fonts.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::text {
namespace {

// A file that cannot be opened gives an empty vector, which then shows up as a failed registration
// rather than here.
std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Starts every test with pinned system fonts, no custom collection and a new text system, and
// drops the collection again afterwards so that nothing carries over to the next test.
class CustomFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_SOURCE_DIR));
    set_custom_collection(nullptr);
    system = new_text_system(u"DejaVu Sans");
  }
  void TearDown() override { set_custom_collection(nullptr); }

  // Looks up a family list whose first name is the colour font. The second is a fallback, so a
  // result is expected whether or not the colour font is available.
  SharedFontEntry colour_entry() {
    qel_core::text::TextRunStyle style;
    style.family = qel_core::style::intern_family_name("Qel Color Test, DejaVu Sans Mono");
    return find_font(*system, style);
  }
  std::shared_ptr<TextSystem> system;
};

TEST_F(CustomFonts, RegisteredFontsAreMatchedBeforeTheSystemFonts) {
  // The pinned system fonts hold the colour font too: unpin it so only the
  // registration can supply it.
  os::text::testing::pin_system_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // Made again after the new pins, in place of the system that SetUp created under the wider set.
  system = new_text_system(u"DejaVu Sans");
  // Neither family of the list is pinned now, so the lookup ends at the system's default family.
  EXPECT_EQ(colour_entry()->primary_family, u"DejaVu Sans");
  for (const char* name : {"qel-color-test.ttf", "qel-color-test.woff", "qel-color-test.woff2"}) {
    SCOPED_TRACE(name);
    // Without this the font from the previous round would still answer the lookup and hide a
    // format that fails to register.
    set_custom_collection(nullptr);
    ASSERT_TRUE(register_custom_fonts(*system, fixture(name)));
    auto entry = colour_entry();
    EXPECT_EQ(entry->primary_family, u"Qel Color Test");
    EXPECT_TRUE(entry->custom);
    EXPECT_FLOAT_EQ(entry->cap_height_ratio, 0.8f);
  }
}

TEST_F(CustomFonts, TheSameFontRegistersOnce) {
  // The generation is never reset, so the test compares against its value at the start and not
  // against fixed numbers.
  uint64_t before = custom_font_generation();
  auto woff2 = fixture("qel-color-test.woff2");
  ASSERT_TRUE(register_custom_fonts(*system, woff2));
  EXPECT_EQ(custom_font_generation(), before + 1);
  ASSERT_TRUE(register_custom_fonts(*system, woff2));
  // The hash is of the decoded bytes: the decoding itself is the same font.
  auto decoded = os::text::decode_web_font(woff2);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(register_custom_fonts(*system, *decoded));
  // Three registrations moved the generation once: the repeated WOFF2 and its decoded form both
  // hash to bytes already held.
  EXPECT_EQ(custom_font_generation(), before + 1);
  // Other bytes are another file (the TTF differs from the WOFF2's decoding
  // in its checksums), and the collection is rebuilt with both.
  ASSERT_TRUE(register_custom_fonts(*system, fixture("qel-color-test.ttf")));
  EXPECT_EQ(custom_font_generation(), before + 2);
  // Two files are held, but both carry the same family name, so the collection counts one family.
  EXPECT_EQ(shared_custom_collection()->family_count(), 1u);
  EXPECT_TRUE(colour_entry()->custom);
}

TEST_F(CustomFonts, ACollectionFileRegistersEveryFace) {
  ASSERT_TRUE(register_custom_fonts(*system, fixture("qel-test-collection.ttc")));
  auto collection = shared_custom_collection();
  EXPECT_TRUE(collection->find_family_name(u"Qel Color Test"));
  EXPECT_TRUE(collection->find_family_name(u"Qel Second Face"));
  qel_core::text::TextRunStyle style;
  // The inner quotes belong to the family list's syntax and are not part of the name looked up.
  style.family = qel_core::style::intern_family_name("'Qel Second Face'");
  EXPECT_TRUE(find_font(*system, style)->custom);
}

// Text fields reach a custom family through their editable-text service,
// which knows every family name a registered file brought.
TEST_F(CustomFonts, RegisteredFamiliesAreKnownToTheFieldsService) {
  EXPECT_FALSE(is_custom_family(u"Qel Color Test"));
  ASSERT_TRUE(register_custom_fonts(*system, fixture("qel-test-collection.ttc")));
  EXPECT_TRUE(is_custom_family(u"Qel Color Test"));
  EXPECT_TRUE(is_custom_family(u"Qel Second Face"));
  EXPECT_FALSE(is_custom_family(u"qel color test")) << "names are kept as the font spells them";
  EXPECT_FALSE(is_custom_family(u"DejaVu Sans"));
}

// A font the fields' service refuses still serves laid-out text; only the
// fields cannot name it, and the refusal is a debug record.
TEST_F(CustomFonts, AFontTheFieldsServiceRefusesStillRegisters) {
  qel_testing::CapturingLogger log;
  const uint64_t before = custom_font_generation();
  // The fault hits only the fields' service, which is called once the new collection is already in
  // place. The registration therefore succeeds and the generation moves, while no family name is
  // recorded for the fields.
  os::testing::fail_next(os::textedit::kFaultAddMemoryFont, 1, 0);
  ASSERT_TRUE(register_custom_fonts(*system, fixture("qel-color-test.ttf")));
  os::testing::clear_faults();
  EXPECT_EQ(custom_font_generation(), before + 1);
  EXPECT_TRUE(colour_entry()->custom);
  EXPECT_FALSE(is_custom_family(u"Qel Color Test"));
  // Compares the whole log, so an additional record would fail the test as well.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "DEBUG qel_platform_windows::text: GDI AddFontMemResourceEx could not register custom font"}));
}

TEST_F(CustomFonts, RefusalsSayWhy) {
  std::vector<uint8_t> junk(100, 0x41);
  EXPECT_EQ(register_custom_fonts(*system, junk).error(), "not a font: the data does not start with a font signature");
  // The colour font with its names moved to the Macintosh platform.
  auto font = fixture("qel-color-test.ttf");
  // SFNT numbers are big-endian. The table count is at byte 4, and the 16-byte directory records
  // start at byte 12.
  uint16_t tables = static_cast<uint16_t>(font[4] << 8 | font[5]);
  for (uint16_t i = 0; i < tables; ++i) {
    const uint8_t* record = &font[12 + 16 * i];
    if (std::memcmp(record, "name", 4) != 0) continue;
    // Bytes 8 to 11 of a directory record give the table's offset from the start of the file.
    size_t offset = size_t{record[8]} << 24 | size_t{record[9]} << 16 | size_t{record[10]} << 8 | record[11];
    // Inside the name table the record count is at byte 2 and the 12-byte records start at byte 6.
    // Each begins with its platform number, so record 2 has it at bytes 30 and 31 of the table.
    uint16_t count = static_cast<uint16_t>(font[offset + 2] << 8 | font[offset + 3]);
    for (uint16_t r = 0; r < count; ++r) {
      // Writes platform 1, Macintosh. The strings themselves stay, so the refusal comes from the
      // platform and not from missing text.
      font[offset + 6 + 12 * r] = 0;
      font[offset + 6 + 12 * r + 1] = 1;
    }
  }
  EXPECT_EQ(register_custom_fonts(*system, font).error(), "the font has no family name");
  auto woff = fixture("qel-color-test.woff");
  // Thirty bytes keep the WOFF signature but are shorter than the 44-byte WOFF header, so the data
  // is recognised and then found truncated.
  woff.resize(30);
  EXPECT_EQ(register_custom_fonts(*system, woff).error(), "the WOFF font does not decompress: the web font is truncated");
}

// Fonts from memory need Windows 10 version 1703 (build 15063): before it
// every registration fails and nothing is registered.
TEST_F(CustomFonts, WindowsBeforeVersion1703RegistersNoFont) {
  const std::vector<uint8_t> font = fixture("qel-color-test.ttf");
  struct Case {
    uint64_t version;
    bool registers;
  };
  // The arguments are the build, the major number and, where given, the minor number. The cases
  // sit on both sides of the first accepted build, with an older major version and a later build
  // besides.
  const Case cases[] = {{os::env::pack_os_version(15062, 10), false},
                        {os::env::pack_os_version(9600, 6, 3), false},
                        {os::env::pack_os_version(15063, 10), true},
                        {os::env::pack_os_version(22631, 10), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version >> 32);
    // Each case starts with no files, so the font accepted at build 15063 has to be registered
    // anew for the next one.
    set_custom_collection(nullptr);
    os::env::set_os_version_for_testing(c.version);
    auto registered = register_custom_fonts(*system, font);
    // Ends the override straight after the one call it is meant for.
    os::env::set_os_version_for_testing(std::nullopt);
    EXPECT_EQ(registered.has_value(), c.registers);
    if (!c.registers) {
      EXPECT_EQ(registered.error(), kCustomFontsNeedNewerWindows);
    }
  }
}

TEST_F(CustomFonts, TheCoresRegistrarNamesAndRegistersThroughTheTextSystem) {
  os::text::testing::pin_system_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  system = new_text_system(u"DejaVu Sans");
  std::shared_ptr<qel_core::state::FontRegistrar> registrar = font_registrar(system);
  EXPECT_EQ(registrar->read_family_name(fixture("qel-color-test.woff2")), "Qel Color Test");
  EXPECT_EQ(registrar->read_family_name(std::vector<uint8_t>(100, 0x41)).error(),
            "not a font: the data does not start with a font signature");
  auto woff = fixture("qel-color-test.woff");
  woff.resize(30);
  EXPECT_EQ(registrar->read_family_name(woff).error(), "the WOFF font does not decompress: the web font is truncated");

  // Reading a family name registers nothing, so the font is still not found as a custom one.
  EXPECT_FALSE(colour_entry()->custom);
  ASSERT_TRUE(registrar->register_fonts(fixture("qel-color-test.woff")));
  EXPECT_EQ(colour_entry()->primary_family, u"Qel Color Test");
  EXPECT_TRUE(colour_entry()->custom);
}

// Builds a name table with one record for each rule and checks which names come out, and in which
// order.
TEST(NameTable, FamilyNamesFollowThePlatformAndIdRules) {
  // Records: Mac family, Windows style (ID 2), Windows symbol-less family in
  // encoding 10, a record past the storage, a Windows typographic family, a
  // Unicode-platform family.
  struct Record {
    uint16_t platform, encoding, id;
    std::u16string text;
    bool outside = false;
  };
  const Record records[] = {{1, 0, 1, u"Mac"},     {3, 1, 2, u"Style"}, {3, 10, 1, u"Wide"},
                            {3, 1, 1, u"Gone", true}, {3, 1, 16, u"Typo"}, {0, 3, 1, u"Uni"}};
  // A 6-byte header and six 12-byte records, 78 bytes in all; the string storage follows directly,
  // so its offset is the table's size at this point.
  std::vector<uint8_t> table(6 + 12 * std::size(records), 0);
  auto put = [&](size_t at, uint16_t v) {
    table[at] = uint8_t(v >> 8);
    table[at + 1] = uint8_t(v);
  };
  put(2, std::size(records));
  put(4, static_cast<uint16_t>(table.size()));
  std::vector<uint8_t> storage;
  for (size_t i = 0; i < std::size(records); ++i) {
    const Record& r = records[i];
    size_t at = 6 + 12 * i;
    // Platform, encoding, name ID, length and string offset go to bytes 0, 2, 6, 8 and 10 of the
    // record. The language at byte 4 stays zero.
    put(at, r.platform);
    put(at + 2, r.encoding);
    put(at + 6, r.id);
    // The length counts bytes, not characters: the four letters of "Typo" give 8.
    put(at + 8, static_cast<uint16_t>(r.text.size() * 2));
    // An offset of 60000 lies far past the end of this small table.
    put(at + 10, static_cast<uint16_t>(r.outside ? 60000 : storage.size()));
    for (char16_t c : r.text) {
      // Strings are stored as big-endian UTF-16, high byte first.
      storage.push_back(uint8_t(c >> 8));
      storage.push_back(uint8_t(c));
    }
  }
  table.insert(table.end(), storage.begin(), storage.end());
  // "Mac" drops out by its platform, "Style" by its ID, "Wide" by its encoding and "Gone" by its
  // offset. ID 16 counts as a family name just as ID 1 does.
  EXPECT_EQ(name_table_families(table), (std::vector<std::u16string>{u"Typo", u"Uni"}));
  // A record array that does not fit: no record is read.
  std::vector<uint8_t> short_table(table.begin(), table.begin() + 20);
  EXPECT_TRUE(name_table_families(short_table).empty());
}

}  // namespace
}  // namespace qel_platform_windows::text
