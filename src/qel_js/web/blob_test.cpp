/*
 * Checks the Blob and File classes, the record beneath them and the object URL store, from script
 * and from native code. Most tests are tables that pair a script with the text it should log, run
 * by `check`, or by `check_async` where the script awaits. The remaining ones call the native
 * functions directly and compare source pointers, which shows that bytes are shared and not merely
 * equal. State passes between the script and native halves of a test through global variables.
 */
#include "qel_js/web/blob.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::blob {
namespace {

using testing::Case;

// Runs without a script context, since `normalize_type` is a pure function on strings. The rows
// cover the lower-casing, the bytes just outside the range and both of its ends, space and "~".
TEST(BlobType, NormalisesPrintableAsciiAndDropsTheRest) {
  // A single bad byte empties the whole type, which is why "text/" plus DEL expects "" and not
  // "text/". The parameter of the second row is lower-cased along with the rest.
  const std::pair<std::string, std::string> cases[] = {
      {"Text/HTML", "text/html"},
      {"image/PNG; Charset=UTF-8", "image/png; charset=utf-8"},
      {"", ""},
      {"\xC3\xA9", ""},     // é
      {"text/\x7F", ""},    // DEL
      {"a\tb", ""},         // a control character
      {" ~", " ~"},         // the two ends of the printable range
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_type(in), out) << in;
}

class BlobScriptTest : public testing::WebTest {};

TEST_F(BlobScriptTest, ConstructorsReadOptionsThenParts) {
  // The endings rows count bytes: the seven of "a\r\nb\rc\n" become six under "native", where the
  // CR LF pair shrinks to one LF. The mixed parts row adds up to 14: 2 for the inner blob, 4 for
  // the buffer, 2 for the view, 1 for the DataView from offset 3, 1 for "7" and 4 for "null".
  const Case cases[] = {
      {"const b = new Blob(); log(b.size, JSON.stringify(b.type), b instanceof Blob)", "0 \"\" true"},
      {"log(new Blob(['a\\r\\nb\\rc\\n'], {endings: 'native'}).size)", "6"},
      {"log(new Blob(['a\\r\\nb\\rc\\n'], {endings: 'transparent'}).size, new Blob(['a\\r\\nb']).size)", "7 4"},
      {"attempt(() => new Blob([], {endings: 'NATIVE'}))", "throws TypeError: invalid endings `NATIVE`"},
      {"log(new Blob([], {type: 'Text/HTML'}).type, JSON.stringify(new Blob([], {type: '\\u00e9'}).type))",
       "text/html \"\""},
      {"attempt(() => new Blob('abc'))", "throws TypeError: blobParts must be a sequence"},
      {"attempt(() => new Blob(null))", "throws TypeError: blobParts must be a sequence"},
      {"attempt(() => new Blob({}))", "throws TypeError: value is not iterable"},
      {"attempt(() => new Blob({[Symbol.iterator]: () => 1}))", "throws TypeError: iterator is not an object"},
      {"attempt(() => new Blob({[Symbol.iterator]: () => ({next: () => 2})}))",
       "throws TypeError: iterator result is not an object"},
      {"attempt(() => new Blob([], 5))", "throws TypeError: options must be an object"},
      // The options are read (in the order endings, lastModified, type)
      // before the parts, and their error wins.
      {"attempt(() => new Blob('bad', 'bad'))", "throws TypeError: options must be an object"},
      {"const seen = []; const o = {}; for (const k of ['type', 'lastModified', 'endings'])"
       " Object.defineProperty(o, k, {get() { seen.push(k); } });"
       " new Blob({[Symbol.iterator]() { seen.push('parts'); return [][Symbol.iterator](); }}, o); log(seen)",
       "endings,lastModified,type,parts"},
      {"attempt(() => new Blob([], {get lastModified() { throw new RangeError('lm'); }}))", "throws RangeError: lm"},
      {"attempt(() => new File(['x']))", "throws TypeError: File needs bits and a name"},
      // Blobs, buffers, views (their window) and anything else as text.
      {"const buf = new Uint8Array([1, 2, 3, 4]).buffer;"
       " const b = new Blob([new Blob(['ab']), buf, new Uint8Array(buf, 1, 2), new DataView(buf, 3), 7, null]);"
       " log(b.size)",
       "14"},
      {"const f = new File(['abc'], 'n.txt', {type: 'TEXT/plain', lastModified: 1.9});"
       " log(f.name, f.type, f.size, f.lastModified, JSON.stringify(f.webkitRelativePath),"
       " f instanceof Blob, f instanceof File, Object.prototype.toString.call(f))",
       "n.txt text/plain 3 1 \"\" true true [object File]"},
      {"log(new File([], 'a', {lastModified: NaN}).lastModified, new File([], 'a', {lastModified: -Infinity}).lastModified,"
       " new File([], 'a', {lastModified: -2.5}).lastModified)",
       "NaN -Infinity -2"},
      {"const t = new File([], 'a').lastModified; log(Number.isInteger(t) && t > 1e12)", "true"},
      {"class Sub extends Blob {}; const s = new Sub(['x']); log(s instanceof Sub, s.size)", "true 1"},
      {"log(Blob.length, File.length, Object.getPrototypeOf(File) === Blob)", "0 2 true"},
  };
  // In the expected strings the arguments of one `log` call are parted by spaces, separate calls
  // by "|", and the items of an array by commas.
  check(cases);
}

// The iteration has to tell two failures apart. An error while a part is converted closes the
// iterator through `return`, while an error from `next` itself does not.
TEST_F(BlobScriptTest, AStringConversionThatThrowsClosesTheIterator) {
  // In the first row `return` throws as well; the expected text shows that the part's error wins,
  // and the 1 that `return` ran exactly once.
  const Case cases[] = {
      {"let closed = 0; const it = {i: 0, next() { return this.i++ ? {done: true} :"
       " {done: false, value: {toString() { throw new Error('part'); }}}; },"
       " return() { closed++; throw new Error('ignored'); }, [Symbol.iterator]() { return this; }};"
       " attempt(() => new Blob(it)); log(closed)",
       "throws Error: part|1"},
      // A throwing `next` does not close it.
      {"let closed = 0; const it = {next() { throw new Error('next'); }, return() { closed++; },"
       " [Symbol.iterator]() { return this; }}; attempt(() => new Blob(it)); log(closed)",
       "throws Error: next|0"},
  };
  check(cases);
}

TEST_F(BlobScriptTest, SliceTruncatesAndClampsAndSharesBytes) {
  // With ten bytes, -3 starts at 7, and 1.5 to 3.9 truncates to 1..3, giving bytes 1 and 2.
  // `slice(8, 2)` is empty. In `slice(2).slice(1, -1)` the second call sees size 8 and takes 1..7,
  // six bytes. A slice without a type argument gets an empty type and does not inherit the blob's.
  const Case cases[] = {
      {"const b = new Blob([new Uint8Array([0,1,2,3,4,5,6,7,8,9])]); const s = b.slice(-3);"
       " log(s.size, [...new Uint8Array(await s.arrayBuffer())])",
       "3 7,8,9"},
      {"const b = new Blob([new Uint8Array([0,1,2,3,4,5,6,7,8,9])]);"
       " log([...await b.slice(1.5, 3.9).bytes()])",
       "1,2"},
      {"const b = new Blob(['0123456789']); log(b.slice(NaN, 4).size, b.slice(8, 2).size, b.slice(-100, 100).size,"
       " b.slice(2).slice(1, -1).size, await b.slice(2, 8).slice(1, -1).text())",
       "4 0 10 6 3456"},
      {"const b = new Blob(['abc'], {type: 'a/b'}); const s = b.slice(0, 1, 'X/Y');"
       " log(s.type, JSON.stringify(b.slice().type), s instanceof File)",
       "x/y \"\" false"},
      {"const f = new File(['abc'], 'f'); const s = f.slice(1); log(s instanceof File, s instanceof Blob, await s.text())",
       "false true bc"},
      // The arguments are converted before the receiver is checked.
      {"const seen = []; try { Blob.prototype.slice.call({}, {valueOf() { seen.push('start'); return 0; }}); }"
       " catch (e) { seen.push(e.message); } log(seen)",
       "start,Illegal invocation: not a Blob"},
  };
  // The asynchronous form is needed because these scripts await the readers to look at the bytes
  // and not just at the size.
  check_async(cases);
}

TEST_F(BlobScriptTest, ReadersCopyAndRejectForAWrongReceiver) {
  // In the second row 0xC3 opens a two-byte sequence but 0x28 does not continue it, so one U+FFFD
  // stands in and "(" survives. The receiver rows show the split: the three promise readers
  // reject, while `stream` and the getters throw.
  const Case cases[] = {
      {"log(JSON.stringify(await new Blob([new Uint8Array([0xEF, 0xBB, 0xBF, 0x41])]).text()))", "\"\ufeffA\""},
      {"log(JSON.stringify(await new Blob([new Uint8Array([0x41, 0xC3, 0x28])]).text()))", "\"A\ufffd(\""},
      {"const u = await new Blob(['hi']).bytes(); log(u.constructor.name, [...u])", "Uint8Array 104,105"},
      {"const a = await new Blob(['hi']).arrayBuffer(); log(a instanceof ArrayBuffer, a.byteLength)", "true 2"},
      // Two reads give two copies.
      {"const b = new Blob(['x']); const a = await b.bytes(); a[0] = 0; log(await b.text())", "x"},
      {"for (const m of ['text', 'arrayBuffer', 'bytes']) { const p = Blob.prototype[m].call({});"
       " log(p instanceof Promise); await p.catch((e) => log(e.name, e.message)); }",
       "true|TypeError Illegal invocation: not a Blob|true|TypeError Illegal invocation: not a Blob|"
       "true|TypeError Illegal invocation: not a Blob"},
      {"attempt(() => Blob.prototype.stream.call({}))", "throws TypeError: Illegal invocation: not a Blob"},
      {"attempt(() => Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get.call(1))",
       "throws TypeError: Illegal invocation: not a Blob"},
      {"attempt(() => Object.getOwnPropertyDescriptor(File.prototype, 'name').get.call(new Blob()))",
       "throws TypeError: Illegal invocation: not a File"},
  };
  check_async(cases);
}

TEST_F(BlobScriptTest, StreamGivesOneChunkToEitherReader) {
  // The byte-reader row streams "bcd", the bytes 98, 99 and 100. A two-byte view takes the first
  // two, the four-byte view gets the one that is left, and the next read reports the end. For an
  // empty blob such a reader finishes with a zero-length view, where the default reader gives
  // undefined.
  const Case cases[] = {
      {"const r = new Blob(['abc']).stream().getReader(); const first = await r.read(); const second = await r.read();"
       " log(first.value.constructor.name, [...first.value], second.done)",
       "Uint8Array 97,98,99 true"},
      {"const r = new Blob([]).stream().getReader(); log(show(await r.read()))", "done undefined"},
      {"const r = new Blob(['abcd']).slice(1).stream().getReader({mode: 'byob'});"
       " const a = await r.read(new Uint8Array(2)); const b = await r.read(new Uint8Array(4));"
       " const c = await r.read(new Uint8Array(4));"
       " log([...a.value], [...b.value], c.done)",
       "98,99 100 true"},
      {"const r = new Blob([]).stream().getReader({mode: 'byob'}); const x = await r.read(new Uint8Array(3));"
       " log(x.done, x.value.byteLength)",
       "true 0"},
      {"const chunks = []; for await (const c of new File(['xyz'], 'f').stream()) chunks.push(c.length); log(chunks)",
       "3"},
  };
  check_async(cases);
}


// The native record: made from owned bytes, turned into a script Blob,
// sliced by script and read back, sharing one source throughout.
TEST_F(BlobScriptTest, TheRecordSharesItsSourceThroughObjectsAndSlices) {
  BlobData made = new_blob_data({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "");
  EXPECT_EQ(made.start, 0u);
  EXPECT_EQ(made.end, 10u);
  EXPECT_EQ(made.backing, nullptr);
  // Kept before `made` is moved away, so the slice's source can later be compared with it by
  // pointer.
  const SharedByteSource source = made.source;
  with("0", [&](JSContext* c, JSValueConst) {
    auto blob = create_blob(c, JS_UNDEFINED, std::move(made));
    ASSERT_TRUE(blob);
    Held global(c, JS_GetGlobalObject(c));
    // `JS_SetPropertyStr` takes over the reference it is given, so the `Held` has to release it or
    // the value would be freed twice.
    JS_SetPropertyStr(c, global.get(), "made", blob->release());
  });
  EXPECT_EQ(eval_string("[made instanceof Blob, JSON.stringify(made.type), made.size].join()"), "true,\"\",10");
  // Stored as globals so that the values outlive this script and can be picked up by the next one.
  run("globalThis.part = made.slice(2, 5); globalThis.file = new File(['ab'], 'n', {type: 'Text/Plain'});"
      "globalThis.buffer = new ArrayBuffer(2);");
  // The order of this array fixes the indices below: 0 is the slice, 1 the File, and 2 to 4 are
  // the values that are no Blob.
  with("[part, file, 'text', buffer, {}]", [&](JSContext* c, JSValueConst values) {
    auto at = [&](uint32_t i) { return Held(c, JS_GetPropertyUint32(c, values, i)); };
    const Held slice = at(0);
    EXPECT_TRUE(is_blob(c, slice.get()));
    auto slice_data = read_blob_data(c, slice.get());
    ASSERT_TRUE(slice_data && *slice_data);
    // Equal pointers show that neither the way through a script object nor the slice copied the
    // bytes. Just the window differs, 2..5, hence size 3 and the bytes 2, 3, 4.
    EXPECT_EQ((*slice_data)->source, source);
    EXPECT_EQ((*slice_data)->size(), 3u);
    const std::span<const uint8_t> bytes = (*slice_data)->bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{2, 3, 4}));
    const Held file = at(1);
    EXPECT_TRUE(is_blob(c, file.get()));
    auto file_data = read_blob_data(c, file.get());
    ASSERT_TRUE(file_data && *file_data);
    EXPECT_EQ((*file_data)->type, "text/plain");
    // Each call returns a new span, but both lie over the same unchanging source, so the iterators
    // form one range.
    EXPECT_EQ(std::string((*file_data)->bytes().begin(), (*file_data)->bytes().end()), "ab");
    // Other values are no Blob, without an exception.
    for (uint32_t i = 2; i < 5; ++i) {
      const Held other = at(i);
      EXPECT_FALSE(is_blob(c, other.get())) << i;
      auto none = read_blob_data(c, other.get());
      // Asserted first because the next line dereferences the result. The outer value says that no
      // error occurred, the inner one that there is no blob.
      ASSERT_TRUE(none) << i;
      EXPECT_FALSE(*none) << i;
    }
  });
  // A subclass's prototype is taken from new.target; a throwing
  // `prototype` getter fails the creation.
  EXPECT_EQ(eval_string("class Mine extends Blob {} const m = new Mine(['x']); [m instanceof Mine, m.size].join()"),
            "true,1");
  // The proxy throws as soon as `prototype` is read, which is how the lookup on new.target can be
  // made to fail from native code.
  with("new Proxy(function () {}, {get(t, k) { if (k === 'prototype') throw new RangeError('p'); return t[k]; }})",
       [&](JSContext* c, JSValueConst target) {
         auto failed = create_blob(c, target, new_blob_data({1}, "a/b"));
         EXPECT_FALSE(failed);
         // Takes the pending exception out of the context, so it is both checked here and not left
         // behind for later calls.
         Held exception(c, JS_GetException(c));
         EXPECT_TRUE(JS_IsError(exception.get()));
       });
}

TEST(ObjectUrlToken, IsThirtyTwoLowerHexDigitsAndNewEveryCall) {
  // A set drops duplicates, so its final size of 200 proves that no two of the 200 tokens were
  // equal.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string token = random_hex_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(BlobScriptTest, ObjectUrlsNameTheBlobUntilRevoked) {
  // One blob may have several URLs, so `u` and `v` differ. Revoking an unknown URL, no argument or
  // a number is no error, as the argument is just turned into a string that matches nothing; a
  // Symbol cannot be converted and throws.
  const Case cases[] = {
      {"const b = new Blob(['x']); const u = URL.createObjectURL(b); const v = URL.createObjectURL(b);"
       " log(/^blob:qel:\\/\\/app\\/[0-9a-f]{32}$/.test(u), u !== v)",
       "true true"},
      {"for (const v of ['str', {}, undefined]) attempt(() => URL.createObjectURL(v)); attempt(() => URL.createObjectURL())",
       "throws TypeError: createObjectURL needs a Blob|throws TypeError: createObjectURL needs a Blob|"
       "throws TypeError: createObjectURL needs a Blob|throws TypeError: createObjectURL needs a Blob"},
      {"log(URL.revokeObjectURL('blob:qel://app/none'), URL.revokeObjectURL(), URL.revokeObjectURL(5),"
       " URL.createObjectURL.length, URL.revokeObjectURL.length)",
       "undefined undefined undefined 1 1"},
      {"attempt(() => URL.revokeObjectURL(Symbol()))", "throws TypeError: cannot convert symbol to string"},
  };
  check(cases);
}

TEST_F(BlobScriptTest, TheStoreKeepsAWindowAndIgnoresFragments) {
  JSContext* ctx = context();
  // `u` names a window 2..5 with a type of its own, `w` the whole File. The pair exercises both
  // branches of `entry_media`, the wrapped window and the source used as it is.
  run("globalThis.f = new File(['0123456789'], 'a.png', {type: 'image/PNG'});"
      "globalThis.u = URL.createObjectURL(f.slice(2, 5, 'image/png'));"
      "globalThis.w = URL.createObjectURL(f);");
  const std::string u = eval_string("u");
  const std::string w = eval_string("w");
  // The fragment is cut off before the comparison, so the entry is found under the URL it was
  // registered with.
  auto data = lookup(ctx, u + "#x");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 3u);
  std::string type;
  SharedByteSource media = media_source_of(ctx, u, &type);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(std::string(media->bytes().begin(), media->bytes().end()), "234");
  EXPECT_EQ(type, "image/png");
  // The window's source is made once and kept.
  EXPECT_EQ(media_source_of(ctx, u), media);
  // A File keeps its type; the whole source is shared as it is.
  EXPECT_EQ(lookup(ctx, w)->type, "image/png");
  // The File's window runs from 0 to 10, its whole source, so the load gets the very pointer that
  // the record holds.
  EXPECT_EQ(media_source_of(ctx, w), lookup(ctx, w)->source);
  // The data: URI of a load outside the context is encoded once per URL.
  const std::shared_ptr<const std::string> uri = media_data_uri_of(ctx, u);
  ASSERT_NE(uri, nullptr);
  // "234" is the bytes 32 33 34 in hexadecimal, whose 24 bits split into 12, 35, 12 and 52:
  // "MjM0", with no padding.
  EXPECT_EQ(*uri, "data:image/png;base64,MjM0");
  // Compares pointers, not text: the second call returns the cached string, and the fragment does
  // not lead to a second entry.
  EXPECT_EQ(media_data_uri_of(ctx, u + "#x"), uri);
  // Revoking with a fragment removes nothing; revoking the URL removes it
  // and leaves the other; lookups do not fold case.
  run("URL.revokeObjectURL(u + '#x')");
  EXPECT_TRUE(lookup(ctx, u));
  run("URL.revokeObjectURL(u)");
  // After the revocation the three ways into the store agree that the entry is gone, while the
  // `media` pointer obtained earlier is still held for the last check.
  EXPECT_FALSE(lookup(ctx, u));
  EXPECT_EQ(media_source_of(ctx, u), nullptr);
  EXPECT_EQ(media_data_uri_of(ctx, u), nullptr);
  EXPECT_TRUE(lookup(ctx, w));
  std::string upper = w;
  // Replaces just the four letters of the scheme, so the token still matches and the case of the
  // prefix alone makes the lookup fail.
  upper.replace(0, 4, "BLOB");
  EXPECT_FALSE(lookup(ctx, upper));
  // The bytes that a load obtained stay with it after the revocation.
  EXPECT_EQ(std::string(media->bytes().begin(), media->bytes().end()), "234");
}

}  // namespace
}  // namespace qel_js::web::blob
