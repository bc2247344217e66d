// The updater configuration reader: whole files, each accepted or refused
// with exactly one text; the checks' order; the reader's own texts with
// their positions; and the version rule against a recorded table.
#include "qel_engine/updates/config.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace qel_engine::updates {
namespace {

// A valid key (a curve point) and 32 bytes that are no curve point.
constexpr std::string_view kKey = "sQSOP7BaRwjIyJ55RN0wssD/RUO0/1uQ/qwPsDNyqnI=";
constexpr std::string_view kNotAPoint = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// The bytes are passed with their length, so no terminating zero is needed. The span only views
// `text`, which may be a temporary such as `with_key`'s result: it lives to the end of the full
// expression, and the `Config` or `UpdateError` that comes back holds its own strings.
std::expected<Config, UpdateError> parse(std::string_view text) {
  return parse_config({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The file's text with `@K` standing for the valid key.
std::string with_key(std::string_view text) {
  std::string out(text);
  // Each search starts again from the front. The loop ends because the key contains no "@", so a
  // replacement never brings in a new `@K`. Each one makes the text 42 characters longer (44 for
  // 2), which moves any column reported after it.
  for (size_t at = out.find("@K"); at != std::string::npos; at = out.find("@K")) out.replace(at, 2, kKey);
  return out;
}

// One whole file and its verdict. The name is only shown when the row fails, to tell it from its
// neighbours.
struct Case {
  const char* name;
  // A template: `@K` is replaced before parsing, so a row may name the valid key without spelling
  // it out.
  const char* json;
  const char* error;  // empty: accepted
};

// Expected columns count characters after `@K` is expanded: the `-5` of the maxSize row ends at
// column 124, where the unexpanded text would give 82. A fault in a key is placed one past its
// closing quote: the second `"id"` ends at 14 and is reported at 15. A number out of range is
// placed at its last character (`-1` at 38), while a value of the wrong type is placed at the
// colon before it (`1.5` and the nulls). Faults found by the later checks carry no position, so an
// edit to a row's JSON moves only the reader's texts.
const Case kCases[] = {
    {"runtime feed with a key", R"({"id":"a","version":"1.0.0","source":"runtime","publicKey":"@K"})", ""},
    {"only id and version", R"({"id":"a","version":"1.0.0"})", "set one of github and url"},
    {"version first of several faults", R"({"id":"a","version":"1.0","github":"x","url":"y"})",
     "version \"1.0\": unexpected end of input while parsing patch version number"},
    {"github without a key", R"({"id":"a","version":"1.0.0","github":"owner/repo"})", ""},
    {"github and url", R"({"id":"a","version":"1.0.0","github":"o/r","url":"https://x","publicKey":"@K"})",
     "set one of github and url"},
    {"github with no slash", R"({"id":"a","version":"1.0.0","github":"owner"})",
     R"(github: expected "owner/repo", got "owner")"},
    {"github with two slashes", R"({"id":"a","version":"1.0.0","github":"o/r/x"})",
     R"(github: expected "owner/repo", got "o/r/x")"},
    {"github with an empty half", R"({"id":"a","version":"1.0.0","github":"/repo"})",
     R"(github: expected "owner/repo", got "/repo")"},
    {"loopback with a port, no key", R"({"id":"a","version":"1.0.0","url":"http://127.0.0.1:8080/feed"})",
     "url: a custom host needs publicKey (`qel keygen`'s .pub): whoever controls the host would otherwise control "
     "what the app runs"},
    {"loopback with a port and a key", R"({"id":"a","version":"1.0.0","url":"http://127.0.0.1:8080","publicKey":"@K"})",
     ""},
    {"host that only begins like loopback", R"({"id":"a","version":"1.0.0","url":"http://localhost.evil","publicKey":"@K"})",
     R"("http://localhost.evil" is not an https:// URL)"},
    {"loopback only as the user name", R"({"id":"a","version":"1.0.0","url":"http://localhost:80@example.com/feed","publicKey":"@K"})",
     R"("http://localhost:80@example.com/feed" is not an https:// URL)"},
    {"loopback host followed by a query", R"({"id":"a","version":"1.0.0","url":"http://[::1]?feed","publicKey":"@K"})",
     ""},
    {"scheme in capitals", R"({"id":"a","version":"1.0.0","url":"HTTPS://x","publicKey":"@K"})",
     R"("HTTPS://x" is not an https:// URL)"},
    {"allowHttp with a runtime feed", R"({"id":"a","version":"1.0.0","source":"runtime","allowHttp":true,"publicKey":"@K"})",
     ""},
    {"allowHttp without a runtime feed", R"({"id":"a","version":"1.0.0","github":"o/r","allowHttp":true})",
     R"(allowHttp: only feeds the app names at run time ("source": "runtime") may be plain HTTP)"},
    {"runtime feed without a key", R"({"id":"a","version":"1.0.0","source":"runtime"})",
     "source: a runtime feed needs publicKey (`qel keygen`'s .pub), as url does"},
    {"one channel without a key", R"({"id":"a","version":"1.0.0","github":"o/r","channels":{"beta":"https://b"}})",
     "channels: they need publicKey (`qel keygen`'s .pub), as url does"},
    {"channel name with a blank", R"({"id":"a","version":"1.0.0","github":"o/r","channels":{"my beta":"https://b"}})",
     R"(channels: "my beta" is not a name (letters, digits, "-", "_", "."))"},
    {"channel name not ASCII", R"({"id":"a","version":"1.0.0","github":"o/r","channels":{"bêta":"https://b"}})",
     R"(channels: "bêta" is not a name (letters, digits, "-", "_", "."))"},
    {"empty channel name", R"({"id":"a","version":"1.0.0","github":"o/r","channels":{"":"https://b"}})",
     R"(channels: "" is not a name (letters, digits, "-", "_", "."))"},
    {"the channel that sorts first is reported",
     R"({"id":"a","version":"1.0.0","github":"o/r","channels":{"zeta":"http://z","alpha":"http://a"}})",
     R"(channels.alpha: "http://a" is not an https:// URL)"},
    {"a later channel address wins",
     R"({"id":"a","version":"1.0.0","github":"o/r","publicKey":"@K","channels":{"b":"http://x","b":"https://y"}})", ""},
    {"key with blanks and a line break around it", R"({"id":"a","version":"1.0.0","github":"o/r","publicKey":" @K\n"})",
     ""},
    {"key without its padding",
     R"({"id":"a","version":"1.0.0","github":"o/r","publicKey":"sQSOP7BaRwjIyJ55RN0wssD/RUO0/1uQ/qwPsDNyqnI"})",
     "publicKey: expected 32 bytes of base64"},
    {"key of 32 bytes that is no curve point",
     R"({"id":"a","version":"1.0.0","github":"o/r","publicKey":"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})",
     "publicKey: signature error"},
    {"empty roots", R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":[]}})",
     "packages.roots: name at least one root key (`qel keygen`'s root.pub)"},
    {"a root that is not a key", R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":["@K","nope"]}})",
     "packages.roots: expected 32 bytes of base64"},
    {"a maxSize that is no byte count",
     R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":["@K"],"maxSize":-5}})",
     "invalid value: integer `-5`, expected u64 at line 1 column 124"},
    {"a root that is no curve point is left to the package choice",
     R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":["AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="]}})",
     ""},
    {"packages feed named at run time needs a key",
     R"({"id":"a","version":"1.0.0","packages":{"roots":["@K"],"source":"runtime"}})",
     "packages.source: a runtime feed needs publicKey (`qel keygen`'s .pub), as url does"},
    {"packages feed named at run time stands for the address",
     R"({"id":"a","version":"1.0.0","publicKey":"@K","packages":{"roots":["@K"],"source":{"runtime":null}}})", ""},
    {"plain-HTTP packages without a runtime feed",
     R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":["@K"],"allowHttp":true}})",
     R"(packages.allowHttp: only feeds the app names at run time ("source": "runtime") may be plain HTTP)"},
    {"unknown key in packages", R"({"id":"a","version":"1.0.0","github":"o/r","packages":{"roots":[],"rots":1}})",
     "unknown field `rots`, expected one of `roots`, `source`, `allowHttp`, `maxSize` at line 1 column 73"},
    {"unknown key at the top is ignored", R"({"id":"a","version":"1.0.0","github":"o/r","colour":[1,{"x":2}]})", ""},
    {"unknown source", R"({"id":"a","version":"1.0.0","source":"feed"})",
     "unknown variant `feed`, expected `runtime` at line 1 column 43"},
    {"duplicate top key", R"({"id":"a","id":"b","version":"1.0.0"})", "duplicate field `id` at line 1 column 15"},
    {"duplicate packages key", R"({"id":"a","version":"1.0.0","packages":{"roots":[],"roots":[]}})",
     "duplicate field `roots` at line 1 column 59"},
    {"missing id", R"({"version":"1.0.0"})", "missing field `id` at line 1 column 19"},
    {"missing roots", R"({"id":"a","version":"1.0.0","packages":{}})", "missing field `roots` at line 1 column 41"},
    {"negative build", R"({"id":"a","version":"1.0.0","build":-1})",
     "invalid value: integer `-1`, expected u64 at line 1 column 38"},
    {"fractional build", R"({"id":"a","version":"1.0.0","build":1.5})",
     "invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
    {"null build counts as absent", R"({"id":"a","version":"1.0.0","github":"o/r","build":null})", ""},
    {"allowHttp null", R"({"id":"a","version":"1.0.0","allowHttp":null})",
     "invalid type: null, expected a boolean at line 1 column 40"},
    {"channels null", R"({"id":"a","version":"1.0.0","channels":null})",
     "invalid type: null, expected a map at line 1 column 39"},
    {"trailing text", R"({"id":"a","version":"1.0.0","github":"o/r"} x)", "trailing characters at line 1 column 45"},
};

TEST(UpdaterConfig, EachFileIsAcceptedOrRefusedWithItsOneText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto read = parse(with_key(c.json));
    // Texts are compared whole, so a change of wording in the reader or in a check has to be made
    // in this table too.
    if (std::string_view(c.error).empty()) {
      // The streamed part is evaluated only when the expectation fails. That matters because
      // `error()` must not be called on a result that holds a value.
      EXPECT_TRUE(read.has_value()) << read.error().text;
    } else {
      // Fatal, unlike the accepting branch: the next two lines call `error()`, which needs a
      // refused result. A failure here leaves the test, so later rows are not tried.
      ASSERT_FALSE(read.has_value());
      // Reader faults and failed checks share one kind, so callers can't tell them apart except by
      // the text.
      EXPECT_EQ(read.error().kind, UpdateError::Kind::Configuration);
      EXPECT_EQ(read.error().text, c.error);
    }
  }
}

// The file nests to 127 levels with its outermost object, even inside a key
// it ignores; the 128th level refuses it.
TEST(UpdaterConfig, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  // Builds a file with `arrays` nested empty arrays inside the outer object, so its depth is
  // `arrays` + 1: 126 gives 127 levels and 127 gives 128.
  const auto file = [](size_t arrays) {
    return R"({"id":"a","version":"1.0.0","github":"o/r","extra":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(parse(file(126)).has_value());
  auto deeper = parse(file(127));
  ASSERT_FALSE(deeper.has_value());
  // Only the beginning is compared, because the reader appends the position to its text.
  EXPECT_TRUE(deeper.error().text.starts_with("recursion limit exceeded")) << deeper.error().text;
}

// Uses the edges of several fields at once: a null name, the largest build number, a repeated
// channel and a package feed whose plain HTTP is permitted by its own `source`.
TEST(UpdaterConfig, AnAcceptedFileKeepsEveryValue) {
  // The build is 2^64 - 1. A reader that passed integers through a double would round it, so this
  // row also proves that integers are read exactly.
  auto read = parse(with_key(
      R"({"id":"a.b","name":null,"version":"2.0.0-rc.1+7","build":18446744073709551615,"github":"o/r",)"
      R"("publicKey":"@K","channels":{"z":"https://z","b":"https://b1","b":"https://b2"},)"
      R"("packages":{"roots":["@K"],"source":"runtime","allowHttp":true,"maxSize":1048576}})"));
  // Must be fatal, since `->` on a refused result is undefined. The same holds for `packages`
  // below, which is an optional.
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->id, "a.b");
  EXPECT_EQ(read->name, std::nullopt);
  EXPECT_EQ(read->build, UINT64_MAX);
  EXPECT_EQ(read->public_key, std::string(kKey));
  // The second address given for "b" replaced the first. The extra parentheses keep the commas
  // inside the braces from being taken as separators of macro arguments.
  EXPECT_EQ(read->channels, (std::map<std::string, std::string>{{"b", "https://b2"}, {"z", "https://z"}}));
  ASSERT_TRUE(read->packages.has_value());
  EXPECT_EQ(read->packages->roots, std::vector<std::string>{std::string(kKey)});
  EXPECT_EQ(read->packages->source, FeedSource::Runtime);
  EXPECT_TRUE(read->packages->allow_http);
  EXPECT_EQ(read->packages->max_size, 1048576u);
  // The `source` inside `packages` must not set the one at the top: the two are separate settings,
  // and here only the inner one was given.
  EXPECT_EQ(read->source, std::nullopt);
}

// `Other` has no word of its own and displays as plain "update: ", while the other kinds tested
// here put theirs after "update".
TEST(UpdaterConfig, ADisplayNamesItsKind) {
  EXPECT_EQ((UpdateError{UpdateError::Kind::Configuration, "x"}).display(), "update configuration: x");
  EXPECT_EQ((UpdateError{UpdateError::Kind::Install, "x"}).display(), "update install: x");
  EXPECT_EQ((UpdateError{UpdateError::Kind::Other, "x"}).display(), "update: x");
}

// The verdicts of the semantic-version rule, recorded once from a widely
// used reference checker (`valid`, which answers null for what it refuses).
// It takes a leading "v" off before checking; the configuration refuses
// one, so that row alone differs from the recording.
struct VersionCase {
  const char* text;
  bool valid;
};
// Leading zeros depend on the place: "rc.01" is refused because 01 is a numeric pre-release
// identifier, "0rc" passes because it has letters, and "build.01" passes because build metadata
// has no such rule. The row with 18446744073709551616 is 2^64, one more than an unsigned 64-bit
// number holds, so an otherwise well-formed version is refused for its size.
const VersionCase kVersions[] = {
    {"1.0.0", true},           {"1.0", false},          {"1", false},           {"", false},
    {"1.2.3-rc.1", true},      {"1.2.3-rc.01", false},  {"1.2.3-0rc", true},    {"1.2.3+build.01", true},
    {"1.2.3-", false},         {"1.2.3+", false},       {"01.2.3", false},      {"1.02.3", false},
    {"1.2.03", false},         {"0.0.0", true},         {"1.2.3.4", false},     {"1.2.3-a..b", false},
    {"1.2.3-a_b", false},      {"1.2.3-alpha+001", true}, {" 1.2.3", false},    {"1.2.3-x-y-z.--", true},
    {"a.b.c", false},          {"1.2.-3", false},       {"=1.2.3", false},      {"18446744073709551616.0.0", false},
    {"v1.2.3", false},  // the recording says valid: the checker strips the "v"
};

TEST(UpdaterConfig, VersionsFollowTheRecordedSemanticVersionVerdicts) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.text);
    // No fault means a valid version, hence the negation. When a valid version is refused, the
    // message shows the fault found; when an invalid one is accepted there is none, and the
    // message is empty.
    EXPECT_EQ(!semver_fault(c.text).has_value(), c.valid) << semver_fault(c.text).value_or("");
  }
}

// The expected sides are raw strings, so their backslashes are the characters that `quoted_form`
// writes, while the inputs use ordinary escapes and hold the real control characters.
TEST(UpdaterConfig, QuotedFormEscapesControlAndCombiningCharacters) {
  EXPECT_EQ(quoted_form("a\"b\\c\td\ne\rf"), R"("a\"b\\c\td\ne\rf")");
  // The length is given because a view made from the bare literal would stop at the zero character
  // and test only "x".
  EXPECT_EQ(quoted_form(std::string_view("x\0y", 3)), R"("x\0y")");
  EXPECT_EQ(quoted_form("\x01 \x7f"), R"("\u{1} \u{7f}")");
  // A combining acute accent after "e"; "é" itself is printed as it is.
  EXPECT_EQ(quoted_form("e\xcc\x81 \xc3\xa9"), R"("e\u{301} é")");
  // Bytes that are not UTF-8 (a lone continuation byte, a truncated
  // sequence, an overlong form, a surrogate's encoding) are each shown as
  // the replacement character, never copied into the text as they are.
  EXPECT_EQ(quoted_form("a\x80" "b"), R"("a\u{fffd}b")");
  // A lead byte that announces a second byte, at the end of the text: one replacement character,
  // and no read past the end.
  EXPECT_EQ(quoted_form("a\xc3"), R"("a\u{fffd}")");
  // 0xC0 can't begin any valid sequence, so it is replaced alone and 0xAF is then judged as a lone
  // continuation byte, which gives two replacements.
  EXPECT_EQ(quoted_form("\xc0\xaf"), R"("\u{fffd}\u{fffd}")");
  // After 0xED a byte of 0xA0 or more would encode a surrogate, so the sequence breaks at its
  // first byte and the three bytes are replaced one by one.
  EXPECT_EQ(quoted_form("\xed\xa0\x80"), R"("\u{fffd}\u{fffd}\u{fffd}")");
}

TEST(UpdaterConfig, FeedAddressRule) {
  // A port or a path after a loopback host makes no difference, because the parsed host is what
  // decides.
  for (const char* passes : {"https://x", "http://localhost", "http://[::1]/feed", "http://127.0.0.1:9"})
    EXPECT_EQ(check_feed_url(passes), std::nullopt) << passes;
  for (const char* fails : {"http://x", "http://localhostx", "ftp://x", "", " https://x"})
    EXPECT_EQ(check_feed_url(fails), quoted_form(fails) + " is not an https:// URL") << fails;
}

}  // namespace
}  // namespace qel_engine::updates
