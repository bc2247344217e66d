/*
 * Checks the text form by building values with a Writer and comparing the complete output, so that
 * a changed space or comma fails. The cases cover numbers and their limits, nesting in both forms,
 * request names, and the values with rules of their own, such as durations and paths. The last
 * test compares plain_number with a recorded table read from the source tree, for which the build
 * has to define QEL_SOURCE_DIR.
 */
#include "qel_core/records/text_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace qel_core::records::text_form {
namespace {

TEST(TextForm, UnitValuesPrintTheirShortestPlainNumberAndUnit) {
  // The pairs hold std::string because text() returns a reference into a temporary Writer; a view
  // would dangle once the initializer ends.
  const std::pair<std::string, std::string> cases[] = {
      {Writer().value(Pt{12.0f}).text(), "12pt"},
      {Writer().value(Pt{0.5f}).text(), "0.5pt"},
      {Writer().value(Pt{0.1f}).text(), "0.1pt"},
      {Writer().value(Pt{1e20f}).text(), "100000000000000000000pt"},
      {Writer().value(ScaledPx{64}).text(), "64px (scaled)"},
      {Writer().value(DevicePx{-3}).text(), "-3px (device)"},
      {Writer().value(Percent{0.5f}).text(), "50%"},
      {Writer().value(Percent{1.0f}).text(), "100%"},
      {Writer().value(Percent{0.333f}).text(), "33.3%"},
      {Writer().value(Radians{1.5f}).text(), "1.5rad"},
      {Writer().value(Color{0xFF0000FFu}).text(), "Color(4278190335)"},
  };
  for (const auto& [seen, expected] : cases) EXPECT_EQ(seen, expected);
}

// The cases sit on both sides of the switch to exponents: 1e15 is still written out while 1e16 is
// not, and 1e-4, the lower limit itself, stays positional. Comparing text lets NaN be checked like
// the other values.
TEST(TextForm, PlainFloatFieldsKeepADigitAfterThePointAndTurnToExponentsAtTheEnds) {
  const std::pair<float, const char*> cases[] = {
      {12.0f, "12.0"},       {0.25f, "0.25"},   {2.0f, "2.0"},  {-0.5f, "-0.5"},
      {1e16f, "1e16"},       {1e15f, "1000000000000000.0"},       {1.5e-5f, "1.5e-5"}, {0.0f, "0.0"}, {1e-4f, "0.0001"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(debug_number(value), expected) << value;
  // The literal is a double, so this call reaches the other overload.
  EXPECT_EQ(debug_number(12.5), "12.5");
}

TEST(TextForm, RecordsTuplesListsAndOptionsInTheCompactForm) {
  Writer w;
  w.record("Size").field("width").value(ScaledPx{64}).field("height").value(ScaledPx{32}).end();
  EXPECT_EQ(w.text(), "Size { width: 64px (scaled), height: 32px (scaled) }");

  Writer t;
  // Each end() closes the innermost open tuple: the first Const, the second Slot, the last
  // Translate. The ", " between the two comes from Translate's count.
  t.tuple("Translate").tuple("Const").number(1.0f).end().tuple("Slot").unsigned_integer(2).end().end();
  EXPECT_EQ(t.text(), "Translate(Const(1.0), Slot(2))");

  Writer l;
  // Drawing stays open across the two statements, since the first one closes only its lists. The
  // empty list keeps its brackets, unlike a record without fields.
  l.record("Drawing").field("ops").list().end().field("slots").list().unsigned_integer(1).unsigned_integer(2).end();
  l.field("menu").none().field("label").some().string("a\"b\n\t\\").end().end();
  EXPECT_EQ(l.text(), R"(Drawing { ops: [], slots: [1, 2], menu: None, label: Some("a\"b\n\t\\") })");

  Writer m;
  m.map().key("\"a\"").unsigned_integer(1).end();
  EXPECT_EQ(m.text(), R"({"a": 1})");
  EXPECT_EQ(Writer().map().end().text(), "{}");
  EXPECT_EQ(Writer().name("Save").text(), "Save");
  // The length is passed explicitly because a string built from the bare literal would end at the
  // zero byte.
  EXPECT_EQ(Writer().string(std::string("\x01\0", 2)).text(), R"("\u{1}\0")");
}

// Every child, the last included, ends in a comma, while the outermost closing bracket has none.
// Some and Color count as containers and break over lines as well; an empty list stays on one
// line.
TEST(TextForm, ThePrettyFormPutsEachFieldOnItsOwnLineFourSpacesDeeper) {
  Writer w(true);
  w.record("Bounds").field("origin").record("Point").field("x").value(Pt{0}).field("y").value(Pt{0}).end();
  w.field("size").record("Size").field("width").value(Pt{10}).field("height").value(Pt{20}).end().end();
  EXPECT_EQ(w.text(),
            "Bounds {\n"
            "    origin: Point {\n"
            "        x: 0pt,\n"
            "        y: 0pt,\n"
            "    },\n"
            "    size: Size {\n"
            "        width: 10pt,\n"
            "        height: 20pt,\n"
            "    },\n"
            "}");
  Writer o(true);
  o.some().record("Point").field("x").value(Pt{1}).end().end();
  EXPECT_EQ(o.text(), "Some(\n    Point {\n        x: 1pt,\n    },\n)");
  EXPECT_EQ(Writer(true).list().end().text(), "[]");
  EXPECT_EQ(Writer(true).value(Color{255}).text(), "Color(\n    255,\n)");
}

// The run of word characters ends at a space, a point or a bracket. Text that starts in lower case
// comes back whole, as does "Open(Unclosed", whose inner run reaches the end.
TEST(TextForm, TheRequestNameIsTheVariantAndAWrappedRecordsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Focus", "Focus"},
      {"ZoomTo { scale: 2.0, center: None, animated: false }", "ZoomTo"},
      {"SetStatusBar(StatusBarSetting { style: None })", "SetStatusBar(StatusBarSetting"},
      {"Haptic(Selection)", "Haptic(Selection"},
      {"Seek(12.5)", "Seek"},
      {"lower case", "lower case"},
      {"", ""},
      {"Open(Unclosed", "Open(Unclosed"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(request_name(text), name) << text;
}

// from_ms(1500) splits into 1 s and 500,000,000 ns, hence "1.5s", and a negative span becomes
// zero. In the surrogate case the literal is split before "b", because b is a hexadecimal digit
// and would otherwise be read as part of the \x80 escape.
TEST(TextForm, DurationsPathsCharactersAndImageData) {
  const std::pair<std::string, std::string> cases[] = {
      {Writer().value(Duration{1, 500'000'000}).text(), "1.5s"},
      {Writer().value(Duration{30, 0}).text(), "30s"},
      {Writer().value(Duration{0, 250'000'000}).text(), "250ms"},
      {Writer().value(Duration{0, 10'000}).text(), "10\xC2\xB5s"},
      {Writer().value(Duration{0, 1'250'000}).text(), "1.25ms"},
      {Writer().value(Duration{0, 7}).text(), "7ns"},
      {Writer().value(Duration{}).text(), "0ns"},
      {Writer().value(Duration::from_ms(1500)).text(), "1.5s"},
      {Writer().value(Duration::from_ms(-4)).text(), "0ns"},
      {Writer().value(ImageData{.bytes = 4096}).text(), "ImageData(4096 bytes)"},
      {Writer().value(ImageData{.bytes = 1024, .width = 16, .height = 16, .decoded = true}).text(),
       "ImageData(16x16 RGBA)"},
      {Writer().character(U'k').text(), "'k'"},
      {Writer().character(U'\'').text(), "'\\''"},
      {Writer().character(U'\n').text(), "'\\n'"},
      {Writer().character(U'\u20AC').text(), "'\xE2\x82\xAC'"},
      {Writer().path("D:\\data\\a.txt").text(), R"("D:\\data\\a.txt")"},
      // The encoded half of a surrogate without its partner.
      {Writer().path("a\xED\xA0\x80" "b").text(), R"("a\u{d800}b")"},
      {Writer().size(0.1f, 1e20f).text(), "Size { width: 0.1pt, height: 100000000000000000000pt }"},
      {Writer().bounds(10, 20, 640, 480).text(),
       "Bounds { origin: Point { x: 10pt, y: 20pt }, size: Size { width: 640pt, height: 480pt } }"},
  };
  for (const auto& [seen, expected] : cases) EXPECT_EQ(seen, expected);
  // Here the helper's nested records must indent from the container around them: the coordinates
  // sit two levels deep, at eight spaces.
  EXPECT_EQ(Writer(true).bounds(10, 20, 640, 480).text(),
            "Bounds {\n    origin: Point {\n        x: 10pt,\n        y: 20pt,\n    },\n    size: Size {\n"
            "        width: 640pt,\n        height: 480pt,\n    },\n}");
}

// The plain numbers of unit values against an outside judge: numpy's
// shortest positional form of 10,000 f32 values (uniform bit patterns and
// decimals of every magnitude), recorded once in testdata.
TEST(TextFormOutsideCheck, PlainNumbersMatchTheRecordedShortestPositionalForm) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/records/testdata/float32_positional.txt");
  // Stops the test at once when the file cannot be opened, before the loop could pass over
  // nothing.
  ASSERT_TRUE(in) << "the record is missing";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with "#" hold no case.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex, expected;
    // Each case is the float's 32 bits in hexadecimal, a space and the expected text.
    fields >> hex >> expected;
    // Rebuilding the value from its bits avoids parsing a decimal, so a rounding step in the test
    // cannot hide or cause a difference.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    EXPECT_EQ(plain_number(value), expected) << hex;
    ++checked;
  }
  // A file that opens but holds no cases would otherwise pass.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace qel_core::records::text_form
