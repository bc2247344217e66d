#include "qel_js/web/body.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::body {
namespace {

using testing::Case;

TEST(BodyText, DropsOneByteOrderMarkAndReplacesBadBytes) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}, "abc"},
      {{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}, "\xEF\xBB\xBF" "a"},
      {{0xFF}, "\xEF\xBF\xBD"},
      {{'a', 0xE2, 0x82}, "a\xEF\xBF\xBD"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.bytes), c.text);
}

class BodyTest : public testing::WebTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { reset_host(); }
};

TEST_F(BodyTest, ReadsOnce) {
  const Case cases[] = {
      // A null body reads as empty every time and is never used.
      {"const r = new Response(); log(JSON.stringify(await r.text()), JSON.stringify(await r.text()), r.bodyUsed,"
       " r.body, (await r.arrayBuffer()).byteLength)",
       "\"\" \"\" false null 0"},
      {"const r = new Response('h\\u00e9'); log(await r.text(), r.bodyUsed);"
       " await r.text().catch((e) => log(e.name, e.message));"
       " await r.json().catch((e) => log(e.name, e.message))",
       "h\u00e9 true|TypeError Body has already been consumed|TypeError Body has already been consumed"},
      {"const r = new Response(new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0x7d, 0xff])); log(await r.text());"
       " log(await new Response(new Uint8Array([0xef, 0xbb, 0xbf, 0x5b, 0x31, 0x5d])).json())",
       "{}\ufffd|1"},
      {"const a = await new Response(new Uint16Array([0x4241]).subarray(0, 1)).arrayBuffer();"
       " const b = await new Response(new DataView(new Uint8Array([1, 2, 3]).buffer, 1)).bytes();"
       " log(a instanceof ArrayBuffer, new Uint8Array(a).join(), b instanceof Uint8Array, b.join())",
       "true 65,66 true 2,3"},
      {"await new Response('{bad').json().catch((e) => log(e.name))", "SyntaxError"},
      // `blob` lower-cases the combined content type; none gives "".
      {"const b = await new Response('x', {headers: {'Content-Type': 'Text/HTML; Charset=X'}}).blob();"
       " const e = await new Response(new Uint8Array([1])).blob();"
       " log(b instanceof Blob, b.type, b.size, JSON.stringify(e.type))",
       "true text/html; charset=x 1 \"\""},
      {"const r = new Response(new Uint8Array([1])); const copy = new Uint8Array([9, 9]);"
       " const r2 = new Response(copy); copy[0] = 1; log((await r2.bytes()).join())",
       "9,9"},
      // Failures of the reading methods are rejections, never throws.
      {"const p = Response.prototype.text.call({}); log(p instanceof Promise);"
       " await p.catch((e) => log(e.message));"
       " await Response.prototype.blob.call(new Headers()).catch((e) => log(e.message));"
       " await Request.prototype.formData.call(5).catch((e) => log(e.message))",
       "true|Illegal invocation: not a Body|Illegal invocation: not a Response|Illegal invocation: not a Response"},
  };
  check_async(cases);
}

TEST_F(BodyTest, ExtractionGivesContentTypes) {
  const Case cases[] = {
      {"const p = new URLSearchParams([['a', 'b c'], ['\\u00e9', '&']]); const r = new Response(p);"
       " log(r.headers.get('content-type'), await r.text())",
       "application/x-www-form-urlencoded;charset=UTF-8 a=b+c&%C3%A9=%26"},
      {"log(new Response(new Uint8Array(1)).headers.has('content-type'),"
       " new Response(new ReadableStream()).headers.has('content-type'),"
       " new Response(new Blob(['x'])).headers.has('content-type'),"
       " new Response(new Blob(['x'], {type: 'A/B'})).headers.get('content-type'),"
       " new Response(5).headers.get('content-type'))",
       "false false false a/b text/plain;charset=UTF-8"},
      // A blob window is read as it stands.
      {"log(await new Response(new Blob(['abcdef']).slice(1, 3)).text())", "bc"},
      {"const fd = new FormData(); fd.append('a', 'x'); const r = new Response(fd);"
       " const type = r.headers.get('content-type'); const boundary = type.split('boundary=')[1];"
       " const text = await r.text();"
       " log(type.startsWith('multipart/form-data; boundary=----qelFormBoundary'), boundary.length,"
       " JSON.stringify(text.replaceAll(boundary, 'B')))",
       "true 43 \"--B\\r\\nContent-Disposition: form-data; name=\\\"a\\\"\\r\\n\\r\\nx\\r\\n--B--\\r\\n\""},
      {"attempt(() => new Response({toString() { throw new Error('conv'); }}));"
       " const s = new ReadableStream(); s.getReader(); attempt(() => new Response(s));"
       " const d = new ReadableStream(); d.cancel(); attempt(() => new Response(d))",
       "throws Error: conv|throws TypeError: the body stream is disturbed or locked|"
       "throws TypeError: the body stream is disturbed or locked"},
  };
  check_async(cases);
}

TEST_F(BodyTest, FormDataRoundTrips) {
  const Case cases[] = {
      {"const fd = new FormData(); fd.append('a', 'x\\ny'); fd.append('f', new File(['\\x00\\xff'], 'n\"1.bin', {type: 'Application/X'}));"
       " const back = await new Response(fd).formData(); const f = back.get('f');"
       " log(JSON.stringify(back.get('a')), f instanceof File, f.name, f.type, (await f.bytes()).join())",
       "\"x\\r\\ny\" true n%221.bin application/x 0,195,191"},
      {"const r = new Response('a=1&b=+x%20', {headers: {'content-type': 'application/x-www-form-urlencoded'}});"
       " log(JSON.stringify([...await r.formData()]))",
       "[[\"a\",\"1\"],[\"b\",\" x \"]]"},
      {"await new Response('a=1').formData().catch((e) => log(e.message));"
       " await new Response('x', {headers: {'content-type': 'multipart/form-data'}}).formData().catch((e) => log(e.message));"
       " await new Response('--b\\r\\nContent-Disposition: form-data\\r\\n\\r\\nv\\r\\n--b--',"
       " {headers: {'content-type': 'multipart/form-data; boundary=b'}}).formData().catch((e) => log(e.message))",
       "the body is not form data|the multipart body has no boundary|the multipart body is malformed"},
  };
  check_async(cases);
}

TEST_F(BodyTest, StreamsAndTheBodyGetter) {
  const Case cases[] = {
      // `body` after `text`: disturbed and closed at once.
      {"const r = new Response('abc'); await r.text(); const s = r.body; const got = await s.getReader().read();"
       " log(s === r.body, got.done, r.bodyUsed)",
       "true true true"},
      // `body` first: `text` reads through that stream and leaves it used.
      {"const r = new Response('abc'); const s = r.body; log(r.bodyUsed, s instanceof ReadableStream);"
       " log(await r.text(), r.bodyUsed, s.locked); await r.text().catch((e) => log(e.message))",
       "false true|abc true true|Body has already been consumed"},
      {"const r = new Response('abcd'); const reader = r.body.getReader({mode: 'byob'});"
       " const got = await reader.read(new Uint8Array(2)); log(got.value.join(), r.bodyUsed)",
       "97,98 true"},
      // A stream body is the very stream; a reader on it makes reading fail.
      {"const s = new ReadableStream({start(c) { c.enqueue(new Int16Array([0x6261])); c.enqueue(new Uint8Array([99])); c.close(); }});"
       " const r = new Response(s); log(r.body === s, r.bodyUsed); log(await r.text(), r.bodyUsed)",
       "true false|abc true"},
      {"const s = new ReadableStream(); const r = new Response(s); s.getReader();"
       " await r.text().catch((e) => log(e.message)); log(r.bodyUsed)",
       "Body has already been consumed|false"},
      {"log((await new Response(new ReadableStream({start(c) { c.close(); }})).bytes()).length)", "0"},
      // Chunks that arrive later, one by one.
      {"let n = 0; const s = new ReadableStream({pull(c) { if (n++ < 3) c.enqueue(new Uint8Array([48 + n])); else c.close(); }},"
       " {highWaterMark: 0}); log(await new Response(s).text())",
       "123"},
      // A chunk that is not a view cancels the stream with the same error.
      {"let reason; const s = new ReadableStream({start(c) { c.enqueue(new ArrayBuffer(1)); }, cancel(r) { reason = r; }});"
       " await new Response(s).text().catch((e) => log(e.message, e === reason));"
       " await new Response(new ReadableStream({start(c) { c.enqueue('text'); }})).text().catch((e) => log(e.name))",
       "the body stream gave a chunk that is not a Uint8Array true|TypeError"},
      {"const s = new ReadableStream({start(c) { c.enqueue(new Uint8Array([1])); c.error(new Error('broke')); }});"
       " await new Response(s).arrayBuffer().catch((e) => log(e.message))",
       "broke"},
      // The Content-Length a script writes on its own Response promises
      // nothing: a stream body announced past any heap reads as it comes.
      {"const s = new ReadableStream({start(c) { c.enqueue(new Uint8Array([1, 2])); c.close(); }});"
       " const r = new Response(s, {headers: {'Content-Length': '100000000000'}}); log((await r.bytes()).join())",
       "1,2"},
      // Many queued chunks are read without nesting calls.
      {"const s = new ReadableStream({start(c) { for (let i = 0; i < 20000; i++) c.enqueue(new Uint8Array([1])); c.close(); }},"
       " {highWaterMark: Infinity}); log((await new Response(s).bytes()).length)",
       "20000"},
  };
  check_async(cases);
}

TEST_F(BodyTest, Cloning) {
  const Case cases[] = {
      {"const r = new Response('abc', {status: 201, statusText: 'C', headers: {a: '1'}}); const c = r.clone();"
       " log(c.status, c.statusText, c.headers.get('a'), c.headers !== r.headers);"
       " log(await r.text(), await c.text(), r.bodyUsed, c.bodyUsed)",
       "201 C 1 true|abc abc true true"},
      {"const r = new Response('abc'); await r.text(); attempt(() => r.clone());"
       " const s = new Response(new ReadableStream()); s.body.getReader(); attempt(() => s.clone())",
       "throws TypeError: Body has already been consumed|throws TypeError: the body is locked"},
      // A stream body is teed: each side reads every byte once.
      {"const s = new ReadableStream({start(c) { c.enqueue(new Uint8Array([104, 105])); c.close(); }});"
       " const r = new Response(s); const c = r.clone(); log(r.body !== s, c.body !== s);"
       " log(await c.text(), r.bodyUsed, await r.text())",
       "true true|hi false hi"},
      // The byte stream of a bytes body is teed as bytes.
      {"const r = new Response('xyz'); const first = r.body; const c = r.clone();"
       " log(r.body !== first, await r.text(), await c.text())",
       "true xyz xyz"},
      // The headers' guard is kept: a clone of an error stays immutable.
      {"const c = Response.error().clone(); log(c.type, c.status); attempt(() => c.headers.set('a', 'b'))",
       "error 0|throws TypeError: the headers are immutable"},
  };
  check_async(cases);
}

// The records hold their streams, headers and signals across a collection.
TEST_F(BodyTest, HeldValuesSurviveACollection) {
  EXPECT_EQ(logs("globalThis.kept = new Response(new ReadableStream({start(c) { c.enqueue(new Uint8Array([107])); c.close(); }}));"
                 " globalThis.req = new Request('https://e.com/', {method: 'POST', body: 'b', headers: {a: '1'}}); req.body;"
                 " globalThis.copy = kept.clone();"),
            "");
  with("0", [](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  EXPECT_EQ(async_logs("log(await kept.text(), await copy.text(), req.headers.get('a'), req.signal.aborted, await req.text())"),
            "k k 1 false b");
}

// Headers, Request, Response and their bodies give the values that Node.js
// recorded for the same rows.
TEST_F(BodyTest, TheRowsGiveTheRecordedOutsideRun) { check_recorded_rows("src/qel_js/web/testdata/fetch"); }

// The bodies, status texts and request headers of testdata/bodies as
// headless Chromium gave them, recorded once (testdata/record_chromium.py),
// but for this runtime's deliberate departures (the guide's fetch chapter
// says why): a clone's branches share a script stream's chunks; a body
// read from its bytes leaves a stream that is closed, not locked; a status
// text may hold any non-ASCII character; a FormData body's own
// content-type replaces the one the init gave; and a no-cors request's
// headers and method are not narrowed.
TEST_F(BodyTest, TheBodyRowsGiveTheRecordedChromiumRunButForTheDepartures) {
  std::vector<std::string> unlocked;
  for (const char* method : {"text", "arrayBuffer", "blob", "json"}) {
    unlocked.push_back(fmt::format("text body {} bodyUsed true locked true", method));
    unlocked.push_back(fmt::format("text body {} bodyUsed true locked false", method));
    unlocked.push_back(fmt::format("text body {} getReader throws TypeError", method));
    unlocked.push_back(fmt::format("text body {} getReader works", method));
  }
  const std::string long_accept = "[\"accept\",\"" + std::string(200, 'a');
  const std::string kept_init = "no-cors init [" + long_accept +
                                "\"],[\"accept-language\",\"en\"],[\"content-type\",\"text/plain\"],"
                                "[\"x-custom\",\"1\"]]";
  const std::string kept_later = "no-cors later [" + long_accept +
                                 ", text/html\"],[\"accept-language\",\"en\"],"
                                 "[\"content-type\",\"application/json\"],[\"x-custom\",\"1\"],"
                                 "[\"x-later\",\"2\"]]";
  std::vector<testing::Departure> departures = {
      {"clone chunks 1,2,3 1,2,3 distinct", "clone chunks 1,2,3 1,2,3 same"},
      {"clone chunks after change 1,2,3", "clone chunks after change 9,2,3"},
      {"statusText above latin-1 throws TypeError", "statusText above latin-1 accepted true"},
      {"form body given type text/plain", "form body given type multipart/form-data"},
      {"no-cors init [[\"accept-language\",\"en\"],[\"content-type\",\"text/plain\"]]", kept_init.c_str()},
      {"no-cors later [[\"accept\",\"text/html\"],[\"accept-language\",\"en\"],[\"content-type\",\"text/"
       "plain\"]]",
       kept_later.c_str()},
      {"no-cors method throws TypeError", nullptr},
  };
  for (size_t i = 0; i < unlocked.size(); i += 2) departures.push_back({unlocked[i].c_str(), unlocked[i + 1].c_str()});
  check_recorded_rows("src/qel_js/web/testdata/bodies", departures);
}

}  // namespace
}  // namespace qel_js::web::body
