/*
 * Checks the decoders and the encoder at two levels. The plain tests call `decode`,
 * `encoding_for_label` and `encode_into` directly, with a `TextDecoderState` carried from call to
 * call, so they need no script engine. The fixture tests run script against the `TextDecoder` and
 * `TextEncoder` classes and compare what it logs, first with expected text written here and then
 * with a recorded corpus. The order of calls matters in the streaming cases, because the result of
 * one call depends on the bytes the call before it left in the state.
 */
#include "qel_js/web/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::encoding {
namespace {

using testing::Case;
using testing::RecordedRun;

// One row of the decoding table: the input as it is cut into calls, the two options, and the
// joined text that must come out.
struct DecodeCase {
  const char* label;
  std::vector<std::vector<uint8_t>> pieces;  // every piece but the last streams
  bool fatal = false;
  bool ignore_bom = false;
  std::optional<std::string> text;  // none: the data is refused
};

// Feeds the pieces through one state and joins the results, so a sequence cut between two pieces
// has to survive in `pending`. The label must be a supported one, since the lookup is dereferenced
// unchecked.
std::optional<std::string> decode_pieces(const DecodeCase& c) {
  TextDecoderState state;
  state.encoding = *encoding_for_label(c.label);
  state.fatal = c.fatal;
  state.ignore_bom = c.ignore_bom;
  std::string text;
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    // With three pieces the stream flag is true, true, false: the last call is the one that
    // flushes, and an incomplete tail turns into U+FFFD or a refusal there.
    auto piece = decode(state, c.pieces[i], i + 1 < c.pieces.size());
    // One refused piece refuses the whole case; text from earlier pieces is dropped so that it
    // compares equal to an empty `text`.
    if (!piece) return std::nullopt;
    text += *piece;
  }
  return text;
}

// Some rows need counting. In UTF-8, 61 FF F0 9F 62 gives two replacements: one for FF, which
// starts no sequence, and one for F0 9F together, a valid start that 62 breaks off. In UTF-16LE,
// 00 D8 41 also gives two: one for the lone high surrogate D800 and one for the odd byte 41 left
// at the end.
TEST(TextDecoding, PiecesDecodeByEncodingAndOptions) {
  // U+FFFD in UTF-8, the form in which `decode` answers for every encoding.
  const std::string kFffd = "\xEF\xBF\xBD";
  const DecodeCase cases[] = {
      {"utf-8", {{0xEF, 0xBB, 0xBF, 0x41}}, false, false, "A"},
      {"utf-8", {{0xEF, 0xBB, 0xBF, 0x41}}, false, true, "\xEF\xBB\xBF" "A"},
      // The mark and a sequence are recognised across calls.
      {"utf-8", {{0xEF, 0xBB}, {0xBF, 0x41}}, false, false, "A"},
      {"utf-8", {{0xEF}, {0xBB}, {0xBF}, {}}, false, false, ""},
      {"utf-8", {{0xF0, 0x9F, 0x98}, {0x80}}, false, false, "\xF0\x9F\x98\x80"},
      {"utf-8", {{0xE2}, {0x82}, {0xAC}}, true, false, "\xE2\x82\xAC"},
      {"utf-8", {{0xC3, 0x28}}, false, false, kFffd + "("},
      {"utf-8", {{0xC3, 0x28}}, true, false, std::nullopt},
      {"utf-8", {{0xE2, 0x82}}, false, false, kFffd},
      {"utf-8", {{0xE2, 0x82}}, true, false, std::nullopt},
      {"utf-8", {{0x61, 0xFF, 0xF0, 0x9F, 0x62}}, false, false, "a" + kFffd + kFffd + "b"},
      {"utf-16le", {{0x3D, 0xD8}, {0x00, 0xDE}}, false, false, "\xF0\x9F\x98\x80"},
      {"utf-16le", {{0x00, 0xD8, 0x41}}, false, false, kFffd + kFffd},
      {"utf-16le", {{0x00, 0xDC, 0x41, 0x00}}, false, false, kFffd + "A"},
      {"utf-16le", {{0x00, 0xDC, 0x41, 0x00}}, true, false, std::nullopt},
      {"utf-16le", {{0x41}, {0x00, 0x42}}, false, false, "A" + kFffd},
      {"utf-16le", {{0xFF, 0xFE, 0x41, 0x00}}, false, false, "A"},
      {"utf-16le", {{0xFF}, {0xFE, 0xE9, 0x00}}, false, false, "\xC3\xA9"},
      {"utf-16be", {{0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}}, false, false, "A\xF0\x9F\x98\x80"},
      // Only the decoder's own mark is taken away.
      {"utf-16be", {{0xFF, 0xFE}}, false, false, "\xEF\xBF\xBE"},
      {"windows-1252", {{0x80, 0x81, 0xE9, 0x9F, 0x41}}, false, false, "\xE2\x82\xAC\xC2\x81\xC3\xA9\xC5\xB8" "A"},
      {"windows-1252", {{0xEF, 0xBB, 0xBF}}, false, false, "\xC3\xAF\xC2\xBB\xC2\xBF"},
  };
  for (const DecodeCase& c : cases) {
    // Piece sizes for the failure message: the rows for one encoding often differ only in where
    // the input is cut, so the label alone would not tell them apart.
    std::string pieces;
    for (const auto& piece : c.pieces) pieces += std::to_string(piece.size()) + " ";
    EXPECT_EQ(decode_pieces(c), c.text) << c.label << " pieces " << pieces << "fatal " << c.fatal;
  }
}

// A final call flushes: the next call looks for a mark again and has
// nothing kept; a refused call drops what was kept.
TEST(TextDecoding, AFinalOrRefusedCallStartsTheDecoderAfresh) {
  TextDecoderState state;
  // The mark is taken away and E2 82, still incomplete when the call flushes, becomes one U+FFFD.
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 0xE2, 0x82}, false), "\xEF\xBF\xBD");
  // The mark is dropped a second time, which happens only if the final call before also reset
  // `bom_seen`.
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0xEF, 0xBB, 0xBF, 0x41}, false), "A");
  state.fatal = true;
  // An incomplete sequence is no error while more input may follow, even for a fatal decoder: E2
  // 82 is kept and the text is empty.
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0xE2, 0x82}, true), "");
  // 41 cannot continue E2 82, so the data is refused at once, although this call streams too.
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0x41}, true), std::nullopt);
  EXPECT_TRUE(state.pending.empty());
  // AC would complete E2 82 to the euro sign if those bytes had been kept. Alone it is a stray
  // continuation byte, so the refusal shows that they are gone.
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0xAC}, false), std::nullopt);
  EXPECT_EQ(decode(state, std::vector<uint8_t>{0x42}, false), "B");
}

// Trimming covers ASCII whitespace at the two ends only: a vertical tab inside the label and a
// leading no-break space (C2 A0) both make it unknown. Several labels name a different encoding in
// the result, such as "ascii" for windows-1252.
TEST(TextDecoding, LabelsAreTrimmedAndCaseFolded) {
  const std::pair<const char*, std::optional<TextEncoding>> cases[] = {
      {" utf8 ", TextEncoding::Utf8},       {"\tUnicode-1-1-UTF-8\n", TextEncoding::Utf8},
      {"Latin1", TextEncoding::Windows1252}, {"ascii", TextEncoding::Windows1252},
      {"UTF-16", TextEncoding::Utf16Le},     {"unicodeFFFE", TextEncoding::Utf16Be},
      {"utf-32", std::nullopt},              {"gbk", std::nullopt},
      {"replacement", std::nullopt},         {"", std::nullopt},
      {"utf\v8", std::nullopt},              {"\xC2\xA0utf8", std::nullopt},
  };
  for (const auto& [label, encoding] : cases) EXPECT_EQ(encoding_for_label(label), encoding) << label;
}

// The text is 5 bytes and 3 UTF-16 units: "a" takes 1 and 1, the emoji 4 and 2. With room for 4
// bytes, 3 are left after "a", so the emoji is left out whole and the result is 1 read, 1 written.
TEST(TextDecoding, EncodeIntoWritesWholeCodePointsOnly) {
  const std::string text = "a\xF0\x9F\x98\x80";
  std::vector<uint8_t> four(4), five(5);
  const EncodeIntoResult short_of = encode_into(text, four);
  EXPECT_EQ(short_of.read, 1u);
  EXPECT_EQ(short_of.written, 1u);
  const EncodeIntoResult whole = encode_into(text, five);
  EXPECT_EQ(whole.read, 3u);
  EXPECT_EQ(whole.written, 5u);
  EXPECT_EQ(std::string(five.begin(), five.end()), text);
}

class EncodingTest : public testing::WebTest {};

// Each case pairs a script with its expected log, entries parted by "|". Unknown labels are passed
// with the bad options value 5 and must still give the RangeError, which pins the label lookup
// before the options check.
TEST_F(EncodingTest, TheClassesReadTheirArgumentsAsTheRunnerDefines) {
  const Case cases[] = {
      {"for (const l of [' utf8 ', 'Latin1', 'unicode-1-1-utf-8', 'UTF-16BE', undefined])"
       "  log(new TextDecoder(l).encoding);"
       "for (const l of ['utf-32', 'gbk', 'replacement', '', ' Bogus ']) attempt(() => new TextDecoder(l, 5));"
       "attempt(() => new TextDecoder('utf-8', 5)); const d = new TextDecoder(null === 1 ? 0 : 'utf8', {fatal: 1, ignoreBOM: ''});"
       "log(d.fatal, d.ignoreBOM, new TextDecoder('utf8', null).fatal)",
       "utf-8|windows-1252|utf-8|utf-16be|utf-8|throws RangeError: The encoding \"utf-32\" is not supported|"
       "throws RangeError: The encoding \"gbk\" is not supported|"
       "throws RangeError: The encoding \"replacement\" is not supported|"
       "throws RangeError: The encoding \"\" is not supported|"
       "throws RangeError: The encoding \" Bogus \" is not supported|"
       "throws TypeError: TextDecoder options must be an object|true false false"},
      // decode reads its options, then its input, then checks `this`.
      {"const seen = []; const options = {get stream() { seen.push('stream'); return true; }};"
       "attempt(() => TextDecoder.prototype.decode.call({}, {get byteLength() { seen.push('input'); }}, options));"
       "attempt(() => TextDecoder.prototype.decode.call({}, new Uint8Array(1), options)); log(seen.join());"
       "const d = new TextDecoder(); log(d.decode(new Uint8Array([0xE2, 0x82]), {stream: true}).length,"
       "  d.decode(new Uint8Array([0xAC]), 5), d.decode(), d.decode(undefined, {stream: true}));"
       "attempt(() => d.decode(null)); attempt(() => d.decode('ab'));"
       "log(d.decode(new Uint8Array([0x68, 0x69]).buffer), d.decode(new DataView(new Uint8Array([0x6F, 0x6B]).buffer)));"
       "attempt(() => new TextDecoder('utf8', {fatal: true}).decode(new Uint8Array([0xFF])))",
       "throws TypeError: The provided value is not an ArrayBuffer or ArrayBufferView|"
       "throws TypeError: Illegal invocation: not a TextDecoder|stream,stream|0 €  |"
       "throws TypeError: The provided value is not an ArrayBuffer or ArrayBufferView|"
       "throws TypeError: The provided value is not an ArrayBuffer or ArrayBufferView|hi ok|"
       "throws TypeError: The encoded data was not valid"},
      {"const e = new TextEncoder(); log(e.encoding, e.encode('\\u00e9\\ud800x').join(), e.encode().length,"
       "  e.encode(12).join());"
       "const into = (s, n) => { const r = e.encodeInto(s, new Uint8Array(n)); return r.read + '/' + r.written; };"
       "log(into('a\\u{1F600}', 4), into('a\\u{1F600}', 5), into('', 1), JSON.stringify(e.encodeInto('x', new Uint8Array(1))));"
       "const big = new Uint8Array(6); e.encodeInto('hi', big.subarray(2, 4)); log(big.join());"
       "const gone = new Uint8Array(4); gone.buffer.transfer(); log(JSON.stringify(e.encodeInto('a', gone)));"
       "for (const d of [new Uint8ClampedArray(4), new Int8Array(4), new ArrayBuffer(4), new DataView(new ArrayBuffer(4)), 5])"
       "  attempt(() => e.encodeInto('a', d));"
       "attempt(() => TextEncoder.prototype.encode.call(new TextDecoder(), 'a'));"
       "log(TextEncoder.prototype.encodeInto.length, Object.prototype.toString.call(e))",
       "utf-8 195,169,239,191,189,120 0 49,50|1/1 3/5 0/0 {\"read\":1,\"written\":1}|0,0,104,105,0,0|"
       "{\"read\":0,\"written\":0}|throws TypeError: encodeInto needs a Uint8Array|"
       "throws TypeError: encodeInto needs a Uint8Array|throws TypeError: encodeInto needs a Uint8Array|"
       "throws TypeError: encodeInto needs a Uint8Array|throws TypeError: encodeInto needs a Uint8Array|"
       "throws TypeError: Illegal invocation: not a TextEncoder|2 [object TextEncoder]"},
  };
  check(cases);
}

}  // namespace
}  // namespace qel_js::web::encoding

namespace qel_js::web::encoding {
namespace {

// The corpus of testdata/text_decoding decoded under Node.js 20, recorded
// once in expected.txt (reference.js): the decoders here give the same
// code units and the same refusals, whole and in pieces.
TEST_F(EncodingTest, TheCorpusDecodesAsTheRecordedOutsideRun) {
  const RecordedRun recorded =
      qel_js::testing::read_recorded_run(QEL_SOURCE_DIR "/src/qel_js/web/testdata/text_decoding");
  // Both files must hold something: an empty expected text would match a run that logged nothing.
  ASSERT_FALSE(recorded.fixture.empty());
  ASSERT_FALSE(recorded.expected.empty());
  // The fixture is wrapped in parentheses so that it is an expression, a function called with a
  // log callback. Each call of that callback becomes one line, its arguments joined by spaces.
  run("globalThis.lines = [];\n(" + recorded.fixture + ")((...parts) => lines.push(parts.map(String).join(' ')));");
  EXPECT_EQ(eval_string("lines.join('\\n')"), recorded.expected);
}

}  // namespace
}  // namespace qel_js::web::encoding
