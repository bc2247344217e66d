/*
 * Pins down what read_header and read_certificate_body accept and the exact message and position
 * of each refusal listed. The cases are built by header_with, which puts a valid header together
 * from kApp and kRest and lets a test swap the app or append members. Most expected columns are
 * counted over that assembled text, so a change to the length of either constant shifts them.
 */
#include "qel_package/package/header.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_package::package {
namespace {

using qel_util::JsonValue;
using qel_util::json::JsonArray;
using qel_util::json::JsonObject;

// Starts with the six characters `"app":`, which the refusal test cuts off with substr(6) to get
// the bare object. The whole constant is 61 characters long.
constexpr std::string_view kApp = R"("app":{"id":"a.b","name":"Notes","version":"2.1.0","build":7})";
// These are 132 characters. With the opening brace, kApp and the comma between them, the text
// before the closing brace is 195 long, so the first appended member starts at column 197, after
// its comma.
constexpr std::string_view kRest =
    R"("bytecodeVersion":"t","minRuntime":"0.9.0","createdAt":5,)"
    R"("certificate":{"body":"Yg==","signer":"0011","signature":"Zw=="},"files":[])";

// A header holding every required key, then `more` members.
std::string header_with(std::string_view more = "", std::string_view app = kApp) {
  std::string text = "{" + std::string(app) + "," + std::string(kRest);
  if (!more.empty()) text += "," + std::string(more);
  return text + "}";
}

// One text exercises keys out of table order, the array forms of the app and the certificate, the
// largest u64 in three places, and white space before and after the record.
TEST(PackageHeaderTest, ReadsEveryFieldAndKeepsUnknownKeysSorted) {
  const std::string text = std::string(" \n{") + R"("zeta":[1,{"b":null}],"Files":true,)" +
                           R"("app":["a.b","Notes","2.1.0",18446744073709551615],"capabilities":{"clipboard":true},)" +
                           R"("bytecodeVersion":"t","minRuntime":"1.0.0-rc.1","createdAt":18446744073709551615,)" +
                           R"("certificate":["Yg==","0011","Zw=="],"critical":["Files"],"format":1,"format":-2.5,)" +
                           R"("files":[{"path":"main.js","kind":"source","offset":0,"size":18446744073709551615,)" +
                           R"("sha256":"ab"},{"path":"a","kind":"Source","offset":1,"size":2,"sha256":"cd","x":{}},)" +
                           R"({"path":"m","kind":"sourceMap","offset":0,"size":0,"sha256":""},)" +
                           R"({"path":"b","kind":"bytecode","offset":0,"size":0,"sha256":""},)" +
                           R"({"path":"c","kind":"asset","offset":0,"size":0,"sha256":""}]} )" + "\t\r\n";
  auto header = read_header(text);
  ASSERT_TRUE(header) << header.error().message;
  // UINT64_MAX has to come through exactly; a reader that went through a double would round it.
  EXPECT_EQ(header->app, (App{"a.b", "Notes", "2.1.0", UINT64_MAX}));
  EXPECT_EQ(header->capabilities, JsonValue(JsonObject{{"clipboard", true}}));
  EXPECT_EQ(header->bytecode_version, "t");
  EXPECT_EQ(header->min_runtime, "1.0.0-rc.1");
  EXPECT_EQ(header->created_at, UINT64_MAX);
  EXPECT_EQ(header->certificate, (trust::Signed{"Yg==", "0011", "Zw=="}));
  // The critical name `Files` refers to the unknown key of that spelling, not to the known
  // `files`.
  EXPECT_EQ(header->critical, std::vector<std::string>{"Files"});
  // Sorted by bytes (upper case first); a repeated unknown key keeps its
  // last value; nested values are kept whole.
  EXPECT_EQ(header->other, (JsonObject{{"Files", true},
                                       {"format", -2.5},
                                       {"zeta", JsonArray{JsonValue(1), JsonValue(JsonObject{{"b", nullptr}})}}}));
  ASSERT_EQ(header->files.size(), 5u);
  EXPECT_EQ(header->files[0], (FileEntry{"main.js", FileKind::Source, 0, UINT64_MAX, "ab", {}}));
  // "Source" is not "source", so the kind is Unrecognised, yet the entry's other fields and its
  // unknown `x` are still filled in.
  EXPECT_EQ(header->files[1], (FileEntry{"a", FileKind::Unrecognised, 1, 2, "cd", JsonObject{{"x", JsonObject{}}}}));
  EXPECT_EQ(header->files[2].kind, FileKind::SourceMap);
  EXPECT_EQ(header->files[3].kind, FileKind::Bytecode);
  EXPECT_EQ(header->files[4].kind, FileKind::Asset);
}

TEST(PackageHeaderTest, OptionalKeysAndSkippedAppKeys) {
  // The header with nothing optional is the yardstick for the two cases below, which must compare
  // equal to it as whole structs.
  auto plain = read_header(header_with());
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_FALSE(plain->capabilities);
  EXPECT_TRUE(plain->critical.empty());
  EXPECT_TRUE(plain->other.empty());

  auto null_capabilities = read_header(header_with(R"("capabilities":null)"));
  ASSERT_TRUE(null_capabilities) << null_capabilities.error().message;
  // Equality shows that null leaves the optional empty instead of holding a JSON null.
  EXPECT_EQ(*null_capabilities, *plain);

  auto app_extra = read_header(
      header_with("", R"("app":{"icon":{"deep":[1,2]},"id":"a.b","name":"Notes","version":"2.1.0","build":7})"));
  ASSERT_TRUE(app_extra) << app_extra.error().message;
  // The app's `icon` must leave no trace, neither in App nor in the header's `other`.
  EXPECT_EQ(*app_extra, *plain);
}

// The column depends on how far the reader had got. A missing field is placed at the closing brace
// and a duplicate key just past its closing quote: the second `"id"` fills columns 20 to 23 and is
// reported at 24. A value of the wrong type is placed before it is consumed, so 1.5 gives column
// 60, while the out-of-range -1 gives 62, its last character. Column 0 means that nothing had been
// consumed.
TEST(PackageHeaderTest, RefusalsNameTheFaultAndItsPlace) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"bytecodeVersion":"t"})", "missing field `app` at line 1 column 23"},
      {header_with(R"("minRuntime":"1")"), "duplicate field `minRuntime` at line 1 column 209"},
      {"[" + std::string(kApp.substr(6)) + "]", "invalid type: sequence, expected struct Header at line 1 column 0"},
      {header_with("", R"("app":["a.b","Notes","2.1.0"])"),
       "invalid length 3, expected struct App with 4 elements at line 1 column 30"},
      {header_with("", R"("app":["a.b","Notes","2.1.0",7,8])"), "trailing characters at line 1 column 32"},
      {header_with("", R"("app":{"id":"a.b","name":"Notes","version":"2.1.0"})"),
       "missing field `build` at line 1 column 52"},
      {header_with("", R"("app":{"id":"a.b","id":"c","name":"Notes","version":"2.1.0","build":7})"),
       "duplicate field `id` at line 1 column 24"},
      {header_with("", R"("app":{"id":"a.b","name":"Notes","version":"2.1.0","build":-1})"),
       "invalid value: integer `-1`, expected u64 at line 1 column 62"},
      {header_with("", R"("app":{"id":"a.b","name":"Notes","version":"2.1.0","build":1.5})"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 60"},
      {header_with("", R"("app":{"id":"a.b","name":"Notes","version":"2.1.0","build":18446744073709551616})"),
       "number out of range at line 1 column 80"},
      {header_with("", R"("app":"a.b")"), "invalid type: string \"a.b\", expected struct App at line 1 column 7"},
      {header_with(R"("files":[])"), "duplicate field `files` at line 1 column 204"},
      {header_with(R"("critical":[1])"), "invalid type: integer `1`, expected a string at line 1 column 208"},
      {header_with(R"("critical":"format")"), "invalid type: string \"format\", expected a sequence at line 1 column 207"},
      {header_with(R"("capabilities":{},"capabilities":null)"), "duplicate field `capabilities` at line 1 column 229"},
      {header_with() + " x", "trailing characters at line 1 column 198"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"app\": \"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {"{\n\"app\": \"\xe2\x82\"}", "invalid unicode code point at line 2 column 9"},
  };
  // Messages are compared in full, so a change of wording or of position fails here, and the input
  // is printed to tell the cases apart.
  for (const Case& c : cases) {
    auto header = read_header(c.text);
    ASSERT_FALSE(header) << c.text;
    EXPECT_EQ(header.error().message, c.message) << c.text;
  }
}

// The header around the envelope would have kept `v`; the envelope itself must not.
TEST(PackageHeaderTest, TheCertificateEnvelopeRefusesOtherMembers) {
  std::string text = header_with();
  const std::string envelope = R"({"body":"Yg==","signer":"0011","signature":"Zw=="})";
  // The envelope must match the text in kRest character for character. If it did not, find would
  // return npos and replace would throw.
  text.replace(text.find(envelope), envelope.size(), R"({"body":"Yg==","signer":"0011","signature":"Zw==","v":2})");
  auto header = read_header(text);
  ASSERT_FALSE(header);
  // The added key `"v"` fills columns 185 to 187, and the message points just past it.
  EXPECT_EQ(header.error().message,
            "unknown field `v`, expected one of `body`, `signer`, `signature` at line 1 column 188");
}

TEST(PackageHeaderTest, FileEntries) {
  const auto with_files = [](std::string_view files) {
    std::string text = header_with();
    // The 10 is the length of `"files":[]`. The replacement starts at column 186, so the value
    // passed in begins at column 194.
    text.replace(text.find(R"("files":[])"), 10, "\"files\":" + std::string(files));
    return text;
  };
  struct Case {
    std::string files;
    std::string message;  // empty: it reads
  } cases[] = {
      // Only the object form; the kind must be a string, but any string.
      {R"([["main.js","source",0,1,"ab"]])", "invalid type: sequence, expected struct FileEntry at line 1 column 194"},
      {R"([{"path":"p","kind":3,"offset":0,"size":0,"sha256":""}])",
       "invalid type: integer `3`, expected a string at line 1 column 213"},
      {R"([{"path":"p","kind":"SOURCE","offset":0,"size":0,"sha256":"","x":1,"x":2}])", ""},
      {R"([{"path":"p","kind":"source","offset":-1,"size":0,"sha256":""}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 233"},
      {R"([{"path":"p","kind":"source","offset":0,"size":1.5,"sha256":""}])",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 240"},
      {R"([{"path":"p","kind":"source","size":0,"sha256":"","path":"q"}])",
       "duplicate field `path` at line 1 column 250"},
      // Missing keys are named in table order.
      {R"([{"sha256":"","size":0}])", "missing field `path` at line 1 column 216"},
      {R"([{"path":"p","kind":"asset","sha256":"","size":0}])", "missing field `offset` at line 1 column 242"},
      {R"({"path":"p"})", "invalid type: map, expected a sequence at line 1 column 193"},
  };
  for (const Case& c : cases) {
    auto header = read_header(with_files(c.files));
    // These expectations hold for any case with an empty message: one entry, an unrecognised kind,
    // and `x` with its last value 2. Another readable case must have the same shape or needs
    // checks of its own.
    if (c.message.empty()) {
      ASSERT_TRUE(header) << c.files << ": " << header.error().message;
      ASSERT_EQ(header->files.size(), 1u);
      EXPECT_EQ(header->files[0].kind, FileKind::Unrecognised);
      EXPECT_EQ(header->files[0].other, (JsonObject{{"x", 2}}));
    } else {
      ASSERT_FALSE(header) << c.files;
      EXPECT_EQ(header.error().message, c.message) << c.files;
    }
  }
}

// The header is the first level: a value of an unknown key may nest 126
// levels below it, and the level that would make 128 is refused, however
// the value is read.
TEST(PackageHeaderTest, NestingStopsAtTheHundredTwentyEighthLevel) {
  // Gives as many opening brackets as closing ones, so nested(2) is `[[]]`, with an empty array
  // innermost.
  const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto deepest = read_header(header_with("\"deep\":" + nested(126)));
  ASSERT_TRUE(deepest) << deepest.error().message;
  auto too_deep = read_header(header_with("\"deep\":" + nested(127)));
  ASSERT_FALSE(too_deep);
  // The brackets start at column 204, after `"deep":`, so column 330 is the 127th of them. With
  // the header's own brace that is level 128.
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded at line 1 column 330");
  auto capabilities = read_header(header_with("\"capabilities\":" + nested(127)));
  ASSERT_FALSE(capabilities);
  // Only the start is compared, because the longer key moves the column. The point is that a known
  // key's value meets the same limit as an unknown one's.
  EXPECT_TRUE(capabilities.error().message.starts_with("recursion limit exceeded")) << capabilities.error().message;
  // Nesting deeper than a plain JSON value may is kept whole.
  ASSERT_TRUE(read_header(header_with("\"capabilities\":" + nested(100))));
}

TEST(CertificateBodyTest, BothFormsAndTheirRefusals) {
  auto object = read_certificate_body(
      R"( {"apps":["a.*","*"],"notAfter":18446744073709551615,"notBefore":0,"key":" k ","format":4294967295} )");
  ASSERT_TRUE(object) << object.error().message;
  // The key keeps its spaces: this reader neither trims nor decodes it. The largest format and
  // `notAfter` are read as well, since no meaning is checked here.
  EXPECT_EQ(*object, (CertificateBody{UINT32_MAX, " k ", 0, UINT64_MAX, {"a.*", "*"}}));
  // The array gives format, key, notBefore, notAfter and apps in that order, and an empty list of
  // apps can be read.
  auto array = read_certificate_body(R"([1,"k",2,3,[]])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (CertificateBody{1, "k", 2, 3, {}}));

  // Refusals of both forms. Too few values are reported at the closing bracket and too many at the
  // comma after the last one expected, as in `[1,"k",2,3,[],6]`, where the comma after `[]` is
  // column 14.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"format":1,"key":"k","notBefore":0,"notAfter":1,"apps":[],"comment":"why"})",
       "unknown field `comment`, expected one of `format`, `key`, `notBefore`, `notAfter`, `apps` at line 1 column 69"},
      {R"({"format":1,"key":"k","notBefore":0,"apps":[]})", "missing field `notAfter` at line 1 column 46"},
      {R"([1,"k",2,3])", "invalid length 4, expected struct CertificateBody with 5 elements at line 1 column 11"},
      {R"([1,"k",2,3,[],6])", "trailing characters at line 1 column 14"},
      {R"([4294967296,"k",2,3,[]])", "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
      {R"([-1,"k",2,3,[]])", "invalid value: integer `-1`, expected u32 at line 1 column 3"},
      {R"([1,"k",2,3,["a",1]])", "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"("k")", "invalid type: string \"k\", expected struct CertificateBody at line 1 column 0"},
      {R"([1,"k",2,3,[]] [])", "trailing characters at line 1 column 16"},
  };
  for (const Case& c : cases) {
    auto body = read_certificate_body(c.text);
    ASSERT_FALSE(body) << c.text;
    EXPECT_EQ(body.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace qel_package::package
