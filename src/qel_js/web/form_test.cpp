/*
 * Checks form encoding in both directions: writing a FormData as a multipart body, and reading
 * multipart or urlencoded bodies back. The text helpers come first and need no script engine, then
 * read_multipart runs on recorded and handmade bodies, and last comes the path through script
 * objects. There a fixture turns a script expression into body text, or a body into script globals
 * that later log calls inspect. Expected bodies are spelled out byte for byte, because line breaks
 * and delimiters are part of the format.
 */
#include "qel_js/web/form.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_js/web/blob.h"
#include "qel_js/web/script_cases.h"
#include "qel_util/siphash.h"

namespace qel_js::web::form {
namespace {

using testing::Case;

// Views the text's bytes without copying them, so the string must outlive whatever reads the span;
// a temporary argument lives until the end of the full expression.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(FormText, NewlinesAndEscapes) {
  // The pair after `a` stays, the lone \r after `b` and the lone \n after `c` each become a pair,
  // and \r\r\n is a lone \r followed by a pair, so it gives two breaks.
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\nd\r\r\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
  // The percent sign itself is not escaped, so a %22 already in the name passes through and looks
  // the same as an escaped quote.
  EXPECT_EQ(escape_field_name("a\"b\r\nc%22"), "a%22b%0D%0Ac%22");
  // Normalising first turns the one \n into a pair, hence both escapes; escaping alone would give
  // just %0A.
  EXPECT_EQ(escape_field_name(normalize_newlines("x\ny")), "x%0D%0Ay");
  const std::string b = multipart_boundary();
  // The prefix takes 19 characters and leaves 24 hex digits, which is why the digit search below
  // starts at position 19.
  EXPECT_EQ(b.size(), 43u);
  EXPECT_TRUE(b.starts_with("----qelFormBoundary"));
  EXPECT_EQ(b.find_first_not_of("0123456789abcdef", 19), std::string::npos);
  EXPECT_NE(multipart_boundary(), b);
}

// A token is a chain of two keyed SipHash-1-3 values: of the counter, then
// of the first value, the first key going up by one after each hash.
TEST(FormText, TokensChainTwoKeyedSipHashes) {
  const auto siphash = [](uint64_t k0, uint64_t k1, uint64_t value) {
    qel_util::SipHasher13 hasher(k0, k1);
    hasher.write_u64(value);
    return hasher.finish();
  };
  blob::HashKeys keys{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  const uint64_t first = siphash(keys.k0, keys.k1, 41);
  const uint64_t second = siphash(keys.k0 + 1, keys.k1, first);
  // Each half is padded to 16 digits, so leading zeros survive and the token has 32 digits. The
  // call also changes `keys`, which the next check relies on: k0 ends two higher.
  EXPECT_EQ(blob::hex_token(keys, 41), fmt::format("{:016x}{:016x}", first, second));
  EXPECT_EQ(keys.k0, 0x0706050403020102ull);
  // The next token of the same counter value differs: the keys moved on.
  EXPECT_NE(blob::hex_token(keys, 41), fmt::format("{:016x}{:016x}", first, second));
}

TEST(FormText, HeaderParameters) {
  struct Row {
    std::string_view value;
    std::string_view wanted;
    // No value means the parameter is absent or has no equals sign; an empty string means it is
    // there with nothing after the equals sign.
    std::optional<std::string> result;
  };
  // Names match in any case, and an unquoted value loses the blanks around it. A quoted value may
  // hold a semicolon and ends at the next quote, or at the end of the text when none follows; what
  // stands between that quote and the next semicolon is skipped.
  const Row rows[] = {
      {"form-data; name=\"a\"; filename=\"b.txt\"", "filename", "b.txt"},
      {"form-data; name=\"a\"; filename=\"b.txt\"", "name", "a"},
      {"form-data; NAME = plain value ; x=1", "name", "plain value"},
      {"multipart/form-data; BOUNDARY=\"q;r\"", "boundary", "q;r"},
      {"form-data; name=\"open", "name", "open"},
      {"form-data; name=\"a\" junk; filename=f", "filename", "f"},
      {"form-data; flag; name=x", "name", "x"},
      {"form-data; name=\"a\\\"b\"", "name", "a\\"},  // no backslash escapes
      {"form-data", "name", std::nullopt},
      {"form-data; other=1", "name", std::nullopt},
      {"form-data; name", "name", std::nullopt},
      {"a; boundary=", "boundary", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(header_parameter(r.value, r.wanted), r.result) << r.value;
}

TEST(FormText, UrlencodedPairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parse_urlencoded("?a=1&b=+x%20"), (Pairs{{"a", "1"}, {"b", " x "}}));
  // Only the first question mark is dropped, the empty piece between the two ampersands gives no
  // pair, and a name without an equals sign gets an empty value.
  EXPECT_EQ(parse_urlencoded("??a&&a+b=%41"), (Pairs{{"?a", ""}, {"a b", "A"}}));
  // The byte FF is not valid UTF-8, so it decodes to U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(parse_urlencoded("%FF=1"), (Pairs{{"\xEF\xBF\xBD", "1"}}));
}

// Bodies that curl's -F wrote (testdata/curl_forms/record.sh) read back
// part by part.
TEST(MultipartReading, ReadsTheRecordedCurlBodies) {
  struct Part {
    std::string name;
    std::optional<std::string> file_name;
    std::string content_type;
    std::string content;
  };
  // The binary content is built with an explicit length because it starts with a zero byte, and
  // its literal is split so that the `b` of `bin` is not taken as a further hex digit of \xFF.
  const struct {
    const char* fixture;
    std::vector<Part> parts;
  } cases[] = {
      {"fields", {{"a", {}, "", "1"}, {"b", {}, "", "two words"}, {"a", {}, "", "again"}, {"empty", {}, "", ""}}},
      {"files",
       {{"note", {}, "", "see file"},
        {"doc", "upload.txt", "text/plain", "line one\nline two\n"},
        {"raw", "upload.bin", "application/octet-stream", std::string("\0\1\xFF" "bin", 6)}}},
      {"named", {{"f", "other name.txt", "Text/X", "line one\nline two\n"}, {"g", {}, "", "line one\nline two\n"}}},
  };
  const std::string folder = QEL_SOURCE_DIR "/src/qel_js/web/testdata/curl_forms/";
  // Binary mode keeps the \r\n pairs as recorded. A file that cannot be opened reads as an empty
  // string, which the assertions in the loop turn into a failure.
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const auto& c : cases) {
    const std::string type = read(folder + c.fixture + ".type");
    const std::string body = read(folder + c.fixture + ".body");
    ASSERT_FALSE(body.empty()) << c.fixture;
    const std::optional<std::string> boundary = header_parameter(type, "boundary");
    ASSERT_TRUE(boundary) << type;
    // The boundary goes in as the header gives it; the two dashes that start a delimiter line in
    // the body are not part of it.
    const auto parts = read_multipart(bytes_of(body), *boundary);
    ASSERT_TRUE(parts) << c.fixture;
    ASSERT_EQ(parts->size(), c.parts.size()) << c.fixture;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const ReadPart& got = (*parts)[i];
      EXPECT_EQ(got.name, c.parts[i].name) << c.fixture << " " << i;
      EXPECT_EQ(got.file_name, c.parts[i].file_name) << c.fixture << " " << i;
      // The type is compared for file parts only, so the empty types listed for plain fields are
      // not checked.
      if (got.file_name) EXPECT_EQ(got.content_type, c.parts[i].content_type) << c.fixture << " " << i;
      EXPECT_EQ(std::string(got.content.begin(), got.content.end()), c.parts[i].content) << c.fixture << " " << i;
    }
  }
}

TEST(MultipartReading, FramingErrorsAndTolerances) {
  const std::string good = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--";
  struct Row {
    std::string body;
    std::optional<size_t> parts;
  };
  // Text before the first delimiter and after the closing one is ignored. A lone closing delimiter
  // is a valid body with zero parts, which differs from the rows without a value, where reading
  // fails.
  const Row rows[] = {
      {good, 1},
      {"preamble\r\n" + good + "\r\nepilogue", 1},
      {"--B--", 0},
      {"--B \r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B--", std::nullopt},  // space after it
      {"--B\r\nContent-Disposition: form-data\r\n\r\n1\r\n--B--", std::nullopt},           // no name
      {"--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--B", std::nullopt},     // no closing "--"
      {"--B\r\nContent-Disposition: form-data; name=a\r\n\r\n1", std::nullopt},             // no inner delimiter
      {"--B\r\nContent-Disposition: form-data; name=a\r\n", std::nullopt},                  // no empty line
      {"--B\r\nab", std::nullopt},                                                           // too short
      {"-B", std::nullopt},
      {"no delimiter at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto parts = read_multipart(bytes_of(r.body), "B");
    EXPECT_EQ(parts.has_value(), r.parts.has_value()) << r.body;
    if (parts && r.parts) EXPECT_EQ(parts->size(), *r.parts) << r.body;
  }
  // The last Content-Disposition line decides; header names ignore case;
  // a boundary inside the headers is not seen.
  const std::string body =
      "--B\r\ncontent-disposition: form-data; name=\"a\"; filename=\"f\"\r\nCONTENT-TYPE:  Text/Plain \r\n"
      "X: \r\n--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nx\r\n--B\r\n"
      "Content-Disposition: form-data; name=\"\"; filename=\"\"\r\n\r\n\r\n--B--";
  // The first part's headers run up to the first empty line, so the `--B` after `X:` is one more
  // header line. The later disposition replaces name and file name together, which is why `f` is
  // gone while the earlier content type stays.
  const auto parts = read_multipart(bytes_of(body), "B");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "b");
  EXPECT_EQ((*parts)[0].file_name, std::nullopt);
  EXPECT_EQ((*parts)[0].content_type, "Text/Plain");
  EXPECT_EQ(std::string((*parts)[0].content.begin(), (*parts)[0].content.end()), "x");
  EXPECT_EQ((*parts)[1].name, "");
  // An empty file name still marks a file part, unlike the missing one above.
  EXPECT_EQ((*parts)[1].file_name, "");
  // The line break before a delimiter belongs to the delimiter, so the content here is empty and
  // not a \r\n.
  EXPECT_TRUE((*parts)[1].content.empty());
}

class FormBodyTest : public testing::WebTest {
 protected:
  // The multipart body of the FormData `expression` under the boundary
  // "B", as text.
  std::string encoded(const std::string& expression) {
    // A failed ASSERT leaves just the lambda, so the text is then returned empty and the caller's
    // comparison fails too.
    std::string text;
    with(expression, [&](JSContext* ctx, JSValueConst fd) {
      auto record = form_data::borrow(ctx, fd);
      ASSERT_TRUE(record);
      // The entries are copied and the record released before encoding, so no borrow of the
      // FormData is held while encode_multipart uses the context.
      const form_data::EntryList entries = form_data::copy_entries((*record)->entries);
      record->release();
      auto body = encode_multipart(ctx, entries, "B");
      ASSERT_TRUE(body);
      EXPECT_EQ(body->content_type, "multipart/form-data; boundary=B");
      text.assign(body->bytes.begin(), body->bytes.end());
    });
    return text;
  }
  // Reads `body` under `content_type` into the global `read`, or logs the
  // error into the global `failure`.
  void parse(std::string_view content_type, std::string_view body) {
    // The expression is a placeholder; only the context is needed.
    with("0", [&](JSContext* ctx, JSValueConst) {
      Held global(ctx, JS_GetGlobalObject(ctx));
      auto made = parse_form_body(ctx, content_type, bytes_of(body));
      if (made) {
        // JS_SetPropertyStr takes over the value, hence the release. On failure `read` keeps what
        // an earlier call stored, so tests look at `failure` as well.
        JS_SetPropertyStr(ctx, global.get(), "read", made->release());
        JS_SetPropertyStr(ctx, global.get(), "failure", JS_NULL);
        return;
      }
      Held exception(ctx, JS_GetException(ctx));
      JS_SetPropertyStr(ctx, global.get(), "failure", exception.release());
    });
  }
};

TEST_F(FormBodyTest, WritesTheLayoutByteForByte) {
  EXPECT_EQ(encoded("new FormData()"), "--B--\r\n");
  // Line breaks in a field name or text value are normalised, giving %0D%0A and \r\n, but a file
  // name is only escaped: its lone \r becomes %0D and its lone \n %0A. File content is written
  // untouched. A Blob without name or type is sent as `blob` with application/octet-stream.
  EXPECT_EQ(encoded("(() => { const f = new FormData(); f.append('a\"b\\n', 'x\\ry');"
                    " f.append('up', new File(['\\r\\n'], 'n\\ra\"m\\ne.txt', {type: 'Text/Plain'}));"
                    " f.append('e', new Blob([])); return f; })()"),
            "--B\r\nContent-Disposition: form-data; name=\"a%22b%0D%0A\"\r\n\r\nx\r\ny\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"n%0Da%22m%0Ae.txt\"\r\n"
            "Content-Type: text/plain\r\n\r\n\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"e\"; filename=\"blob\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n"
            "--B--\r\n");
  // A type holding a line break was emptied by the File constructor, so it
  // cannot add a header line of its own.
  EXPECT_EQ(encoded("(() => { const f = new FormData(); f.append('f', new File([], 'a', {type: 'x\\r\\nY: z'}));"
                    " return f; })()"),
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n--B--\r\n");
}

TEST_F(FormBodyTest, ReadsBodiesBack) {
  const std::string written = encoded(
      "(() => { const f = new FormData(); f.append('s', 'a\\nb'); f.append('n%22', 'v');"
      " f.append('f', new File([new Uint8Array([0, 255, 13])], 'x.bin')); return f; })()");
  parse("Multipart/Form-Data; BOUNDARY=\"B\"", written);
  // The round trip is not exact for text: the \n written as \r\n comes back that way, and %22 in a
  // name is not turned into a quote. File bytes return unchanged.
  EXPECT_EQ(async_logs("const f = read.get('f'); log(failure, JSON.stringify([...read.keys()]),"
                       " JSON.stringify(read.get('s')), f.name, f.type, [...await f.bytes()])"),
            "null [\"s\",\"n%22\",\"f\"] \"a\\r\\nb\" x.bin application/octet-stream 0,255,13");
  parse("multipart/form-data; boundary=B", "--B--\r\n");
  EXPECT_EQ(logs("log(failure, [...read].length)"), "null 0");
  parse("multipart/form-data; boundary=B",
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"t\"\r\nContent-Type: \x01x\r\n\r\nz\r\n--B--");
  // A content type holding a control character is dropped to an empty type, while the part is
  // still read as a file.
  EXPECT_EQ(logs("log(JSON.stringify(read.get('f').type), read.get('f').name)"), "\"\" t");

  parse(" application/x-www-form-urlencoded ; charset=utf-8", "?a=1&b");
  EXPECT_EQ(logs("log(failure, JSON.stringify([...read]))"), "null [[\"a\",\"1\"],[\"b\",\"\"]]");

  struct Row {
    std::string_view content_type;
    std::string_view body;
    std::string_view message;
  };
  // The type is judged before the body: a multipart type without a boundary fails with its own
  // message although the body is well framed.
  const Row failures[] = {
      {"application/json", "{}", "the body is not form data"},
      {"", "a=1", "the body is not form data"},
      {"multipart/form-data", "--B--", "the multipart body has no boundary"},
      {"multipart/form-data; boundary=B", "--B \r\n", "the multipart body is malformed"},
  };
  for (const Row& r : failures) {
    parse(r.content_type, r.body);
    EXPECT_EQ(logs("log(failure.name, failure.message)"), "TypeError " + std::string(r.message)) << r.content_type;
  }
}

}  // namespace
}  // namespace qel_js::web::form
