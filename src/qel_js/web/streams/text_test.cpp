/*
 * Runs scripts against both text stream classes and compares what they log with the expected text,
 * where separate log entries are joined by a bar. Two of the tests first install the `through`
 * helper, which feeds chunks in, closes the stream and gathers what comes out, so one string shows
 * both the content and the chunk boundaries. The others read getters directly or use pipeThrough.
 */
#include "qel_js/web/streams/text.h"

#include <gtest/gtest.h>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::streams::text {
namespace {

using testing::Case;

class TextStreamTest : public testing::WebTest {};

// Writes the chunks, closes, and logs every chunk read (bytes joined by
// commas, strings as code points in hex) or the error.
constexpr const char* kThrough = R"(
  globalThis.through = async (stream, chunks) => {
    const w = stream.writable.getWriter();
    for (const c of chunks) w.write(c).catch(() => {});
    w.close().catch(() => {});
    const got = [];
    try {
      for await (const v of stream.readable)
        got.push(typeof v === 'string' ? [...v].map((c) => c.codePointAt(0).toString(16)).join(' ') : v.join());
    } catch (e) {
      got.push(e.name + ': ' + e.message);
    }
    return got.join('|');
  };
)";

// The pair D83D DE00 is U+1F600, in UTF-8 the bytes 240, 159, 152, 128, and must come out as one
// chunk although it went in as two. A lone surrogate gives 239, 191, 189. In the last case a
// throwing toString fails the write and also the writer's closed promise.
TEST_F(TextStreamTest, TheEncoderStreamPairsSurrogatesAcrossChunks) {
  const Case cases[] = {
      {"log(await through(new TextEncoderStream(), ['\\ud83d', '\\ude00']))", "240,159,152,128"},
      {"log(await through(new TextEncoderStream(), ['a\\ud83d']))", "97|239,191,189"},
      // An empty chunk between flushes the surrogate; the low one is lone then.
      {"log(await through(new TextEncoderStream(), ['\\ud83d', '', '\\ude00b']))",
       "239,191,189|239,191,189,98"},
      {"log(await through(new TextEncoderStream(), ['', 'x', 5, '\\ude00\\ud83d\\ude00']))",
       "120|53|239,191,189,240,159,152,128"},
      {"const t = new TextEncoderStream(); const w = t.writable.getWriter(); t.readable.getReader().read().catch(() => {});"
       "await w.write({toString() { throw new Error('no string'); }}).catch((e) => log(e.message));"
       "await w.closed.catch((e) => log('closed', e.message))",
       "no string|closed no string"},
  };
  // Must come before the cases, which call the global `through` it defines.
  run(kThrough);
  check_async(cases);
}

// Splits sequences at awkward places. In UTF-16LE the bytes 3D, D8 00 and DE arrive as three
// chunks and still form the units D83D DE00; the last chunk is a plain ArrayBuffer, so both kinds
// of source are covered. An unfinished sequence shows up only at close, as fffd or as the fatal
// error.
TEST_F(TextStreamTest, TheDecoderStreamDecodesChunksAsOneStream) {
  const Case cases[] = {
      {"log(await through(new TextDecoderStream(), [new Uint8Array([0xF0, 0x9F]), new Uint8Array([0x98, 0x80])]))",
       "1f600"},
      {"log(await through(new TextDecoderStream(), [new Uint8Array([0xF0, 0x9F])]))", "fffd"},
      {"log(await through(new TextDecoderStream('utf-8', {fatal: true}), [new Uint8Array([0xF0, 0x9F])]))",
       "TypeError: The encoded data was not valid"},
      {"log(await through(new TextDecoderStream(), [new Uint8Array([0xEF, 0xBB, 0xBF, 0x41])]));"
       "log(await through(new TextDecoderStream('utf8', {ignoreBOM: true}), [new Uint8Array([0xEF, 0xBB, 0xBF, 0x41])]))",
       "41|feff 41"},
      {"log(await through(new TextDecoderStream('utf-16le'), [new Uint8Array([0x3D]), new Uint8Array([0xD8, 0x00]),"
       "  new Uint8Array([0xDE]).buffer]))",
       "1f600"},
      {"const t = new TextDecoderStream(); const w = t.writable.getWriter(); t.readable.getReader().read().catch(() => {});"
       "await w.write(5).catch((e) => log(e.name, e.message))",
       "TypeError The provided value is not an ArrayBuffer or ArrayBufferView"},
  };
  run(kThrough);
  check_async(cases);
}

// Calls each class's getter on an instance of the other, which works because the brand is shared,
// while a plain TransformStream is refused. The label latin1 reads back as windows-1252.
TEST_F(TextStreamTest, TheGettersServeBothClasses) {
  const Case cases[] = {
      {"const d = new TextDecoderStream('latin1', {fatal: true}); const e = new TextEncoderStream();"
       "const get = (cls, name) => Object.getOwnPropertyDescriptor(cls.prototype, name).get;"
       "log(get(TextEncoderStream, 'encoding').call(d), d.fatal, d.ignoreBOM, get(TextDecoderStream, 'fatal').call(e));"
       "log(d.readable instanceof ReadableStream, d.writable instanceof WritableStream, e.readable === e.readable);"
       "attempt(() => get(TextEncoderStream, 'readable').call(new TransformStream()));"
       "attempt(() => new TextDecoderStream('utf-32')); attempt(() => new TextDecoderStream('utf8', 5));"
       "log(Object.prototype.toString.call(e), Object.prototype.toString.call(d))",
       "windows-1252 true false false|true true true|throws TypeError: Illegal invocation: not a text stream|"
       "throws RangeError: The encoding \"utf-32\" is not supported|"
       "throws TypeError: TextDecoder options must be an object|[object TextEncoderStream] [object TextDecoderStream]"},
  };
  check(cases);
}

// A pipe from bytes through the decoder stream: the readable side's chunks
// are strings.
TEST_F(TextStreamTest, BytesPipeThroughTheDecoderStream) {
  // One byte per chunk splits every multi-byte character. The length is 8 because the last
  // character counts as two UTF-16 units after the six before it.
  const Case cases[] = {
      {"const bytes = new TextEncoder().encode('h\\u00e9llo \\u{1F600}');"
       "const source = new ReadableStream({start(c) { for (const b of bytes) c.enqueue(new Uint8Array([b])); c.close(); }});"
       "let text = ''; for await (const s of source.pipeThrough(new TextDecoderStream())) text += s;"
       "log(text === 'h\\u00e9llo \\u{1F600}', text.length)",
       "true 8"},
  };
  check_async(cases);
}

}  // namespace
}  // namespace qel_js::web::streams::text
