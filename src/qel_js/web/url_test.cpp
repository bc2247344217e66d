/*
 * Runs script against the URL and URLSearchParams classes and compares what it logs or throws with
 * expected text. The first tests hand tables of script and expected output to check(), and one
 * compares a recorded corpus through check_recorded_rows(). The last three read JSON data from the
 * source tree, paste it into a script global with run(), and loop over it inside one eval_string()
 * script. That script collects mismatches and returns a summary such as "0 of 870", on which the
 * C++ side asserts, so a failure prints the offending rows rather than only a count.
 */
#include "qel_js/web/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qel_js/web/script_cases.h"

namespace qel_js::web {
namespace {

using testing::Case;

// Adds nothing to WebTest; it gives the table tests a suite name of their own.
class UrlScriptTest : public testing::WebTest {};

TEST_F(UrlScriptTest, ConstructorParsesAgainstItsBaseAndNamesTheInputWhenItFails) {
  // How to read a row: the first string is the script, the second its whole output. Values of one
  // log() call are joined with a space, separate outputs with "|", and attempt() writes a thrown
  // error as "throws Name: message".
  const Case cases[] = {
      {"attempt(() => new URL('/a'))", "throws TypeError: Invalid URL: /a"},
      {"log(new URL('/a', 'https://x.example/b/c').href)", "https://x.example/a"},
      // A base that does not parse fails the whole parse; the message names
      // the input, not the base.
      {"attempt(() => new URL('b', 'not a base'))", "throws TypeError: Invalid URL: b"},
      {"attempt(() => new URL('https://x.example/', null))", "throws TypeError: Invalid URL: https://x.example/"},
      {"log(new URL('https://x.example/', undefined).href)", "https://x.example/"},
      {"attempt(() => new URL())", "throws TypeError: Invalid URL: undefined"},
      {"attempt(() => new URL(Symbol()))", "throws TypeError: cannot convert symbol to string"},
      {"log(URL.parse('/a'), URL.parse('/a', 'http://h/').href, URL.parse('x', null))", "null http://h/a null"},
      {"log(URL.canParse('/a'), URL.canParse('/a', 'http://h/'), URL.canParse('x:'))", "false true true"},
      {"attempt(() => URL.canParse({toString() { throw new RangeError('conv'); }}))", "throws RangeError: conv"},
      {"const u = URL.parse('http://h/'); log(u instanceof URL, Object.getPrototypeOf(u) === URL.prototype)",
       "true true"},
      {"class Sub extends URL {}; const s = new Sub('http://h/?q=1'); log(s instanceof Sub, s.searchParams.get('q'))",
       "true 1"},
      {"log(URL.length, URL.canParse.length, URL.parse.length, URL.createObjectURL.length, String(new URL('x:y')))",
       "1 1 1 1 x:y"},
      {"log(JSON.stringify({u: new URL('http://h/p')}), Object.prototype.toString.call(new URL('x:')))",
       "{\"u\":\"http://h/p\"} [object URL]"},
      {"attempt(() => URL('http://h/'))", "throws TypeError: must be called with new"},
  };
  check(cases);
}

// The first row fills every component, so each getter has a distinct value to return, and the host
// comes back in lower case. The setters differ on bad input: port = 'abc' is ignored silently,
// while href = 'nope' throws. In both cases the old URL stays whole.
TEST_F(UrlScriptTest, GettersAndSettersWorkOnTheKeptUrl) {
  // The receiver rows take the accessor functions off the prototype so that they can be called on
  // another object. A URLSearchParams is refused just like a plain {}, so the check must tell the
  // web classes apart and not merely accept any native object.
  const Case cases[] = {
      {"const u = new URL('https://user:pw@EXAMPLE.com:8080/a/b?q=1#f');"
       " log(u.href, u.origin, u.protocol, u.username, u.password, u.host, u.hostname, u.port, u.pathname, u.search,"
       " u.hash)",
       "https://user:pw@example.com:8080/a/b?q=1#f https://example.com:8080 https: user pw example.com:8080 "
       "example.com 8080 /a/b ?q=1 #f"},
      // A value the standard rejects changes nothing and throws nothing.
      {"const u = new URL('http://h:81/'); u.port = 'abc'; log(u.port, u.href)", "81 http://h:81/"},
      {"const u = new URL('http://h/'); attempt(() => { u.href = 'nope'; }); log(u.href)",
       "throws TypeError: Invalid URL: nope|http://h/"},
      {"const u = new URL('http://h/'); u.href = 'https://o/p?z=2'; log(u.host, u.searchParams.get('z'))", "o 2"},
      {"const u = new URL('http://h/'); u.pathname = '/p q'; u.hash = 'x'; u.protocol = 'https'; log(u.href)",
       "https://h/p%20q#x"},
      // The conversion runs before the receiver is checked, and its error
      // leaves the URL as it was.
      {"const u = new URL('http://h/'); attempt(() => { u.host = {toString() { throw new Error('c'); }}; });"
       " log(u.href)",
       "throws Error: c|http://h/"},
      {"const get = Object.getOwnPropertyDescriptor(URL.prototype, 'href').get; attempt(() => get.call({}))",
       "throws TypeError: Illegal invocation: not a URL"},
      {"const set = Object.getOwnPropertyDescriptor(URL.prototype, 'search').set;"
       " attempt(() => set.call(new URLSearchParams(), '?a'))",
       "throws TypeError: Illegal invocation: not a URL"},
  };
  check(cases);
}

TEST_F(UrlScriptTest, SearchParamsStayLinkedToTheQuery) {
  // Reading never rewrites the query. With '?a=%41+b' the list decodes the value to "A b", yet
  // search still returns the text as written. Only a change through the list serialises it again,
  // as when append('b', 'c d') gives "b=c+d".
  const Case cases[] = {
      {"const u = new URL('http://h/?a=1'); const p = u.searchParams; u.search = '?x=1';"
       " log(p === u.searchParams, p.size, p.get('x'), p.get('a'))",
       "true 1 1 null"},
      {"const u = new URL('http://h/?a=1'); u.searchParams.append('b', 'c d'); log(u.search, u.href)",
       "?a=1&b=c+d http://h/?a=1&b=c+d"},
      {"const u = new URL('http://h/p?a=1#f'); u.searchParams.delete('a'); log(u.href, JSON.stringify(u.search))",
       "http://h/p#f \"\""},
      {"const u = new URL('http://h/?a=1'); u.search = ''; log(u.searchParams.size, u.href)", "0 http://h/"},
      {"const u = new URL('http://h/?b=2&a=1'); u.searchParams.sort(); log(u.search)", "?a=1&b=2"},
      // A query that itself starts with "?" keeps it in its first name.
      {"const u = new URL('http://h/??a=b&c=d'); log(u.searchParams.toString(), u.searchParams.get('?a'))",
       "%3Fa=b&c=d b"},
      {"const u = new URL('http://h/?a=%41+b'); log(u.searchParams.get('a'), u.search)", "A b ?a=%41+b"},
      // Only `href` and `search` replace the list.
      {"const u = new URL('http://h/?a=1'); const p = u.searchParams; u.hash = 'x'; u.pathname = 'q';"
       " log(p.get('a'), u.href)",
       "1 http://h/q?a=1#x"},
      // A URL dropped with its params is collected with them.
      {"for (let i = 0; i < 200; i++) new URL('http://h/?a=' + i).searchParams.append('b', i); log('ok')", "ok"},
  };
  check(cases);
}

TEST_F(UrlScriptTest, SearchParamsParseInitsOfEveryForm) {
  // A pair may be any iterable of two items, which the Set row shows. The record {b: 2, a: 'x y',
  // 1: 'one'} comes out with 1 first, because script objects list integer-like keys before the
  // others, which keep their insertion order. In the [5] and [null] rows the outer array is fine
  // and it is the item that cannot be iterated.
  const Case cases[] = {
      {"log(JSON.stringify([...new URLSearchParams('?a=1&&b')]))", "[[\"a\",\"1\"],[\"b\",\"\"]]"},
      {"const p = new URLSearchParams('a+b=c%20d&e=%zz'); log(p.get('a b'), p.get('e'))", "c d %zz"},
      {"log(new URLSearchParams('??a=1').has('?a'), new URLSearchParams().size, new URLSearchParams(undefined).size)",
       "true 0 0"},
      {"log(new URLSearchParams(null).toString(), new URLSearchParams(12).toString(), new URLSearchParams(true).has('true'))",
       "null= 12= true"},
      {"log(new URLSearchParams([['a', 1], new Set(['b', 'c'])]).toString())", "a=1&b=c"},
      {"log(new URLSearchParams({b: 2, a: 'x y', 1: 'one'}).toString())", "1=one&b=2&a=x+y"},
      {"const o = new URLSearchParams('a=1'); const c = new URLSearchParams(o); o.append('b', 2); log(c.toString())",
       "a=1"},
      // Another URLSearchParams is copied without its iterator.
      {"const o = new URLSearchParams('a=1'); o[Symbol.iterator] = () => { throw new Error('read'); };"
       " log(new URLSearchParams(o).toString())",
       "a=1"},
      // Symbol.iterator that is not callable: a record.
      {"log(new URLSearchParams({[Symbol.iterator]: 5, k: 'v'}).toString())", "k=v"},
      {"attempt(() => new URLSearchParams(Symbol()))", "throws TypeError: cannot convert symbol to string"},
      {"attempt(() => new URLSearchParams([['a', 'b', 'c']]))", "throws TypeError: Each pair must have two items"},
      {"attempt(() => new URLSearchParams([['a']]))", "throws TypeError: Each pair must have two items"},
      {"attempt(() => new URLSearchParams([5]))", "throws TypeError: value is not iterable"},
      {"attempt(() => new URLSearchParams([null]))", "throws TypeError: value is not iterable"},
      {"attempt(() => new URLSearchParams({[Symbol.iterator]: () => 1}))", "throws TypeError: iterator is not an object"},
      {"attempt(() => new URLSearchParams({[Symbol.iterator]: () => ({next: () => 1})}))",
       "throws TypeError: iterator result is not an object"},
      {"attempt(() => URLSearchParams())", "throws TypeError: must be called with new"},
  };
  check(cases);
}

// These rows fix the order of steps that script can observe: the `seen` and `closed` arrays record
// each conversion and each call of an iterator's return(). Reordering conversions, checks or
// closing changes the logged lists even where the final error stays the same.
TEST_F(UrlScriptTest, SearchParamsConvertEveryItemAndCloseWhatTheyOpened) {
  // When closing after a failure, an error thrown by return() is discarded: both return() calls
  // throw 'dropped', yet 'item' is what the caller sees. In the rows that count reads of
  // Symbol.iterator, the first read decides between sequence and record and the second supplies
  // the iterator. If the second gives undefined, the init fails as not iterable instead of falling
  // back to a record.
  const Case cases[] = {
      // Three items: all converted before the count fails.
      {"const seen = []; const item = (n) => ({toString() { seen.push(n); return n; }});"
       " attempt(() => new URLSearchParams([[item('a'), item('b'), item('c')]])); log(seen)",
       "throws TypeError: Each pair must have two items|a,b,c"},
      // A failing item closes the pair's iterator, then the outer one.
      {"const closed = [];"
       " const iterable = (name, values) => ({[Symbol.iterator]() { let i = 0; return {"
       "   next: () => i < values.length ? {done: false, value: values[i++]} : {done: true},"
       "   return() { closed.push(name); throw new Error('dropped'); } }; }});"
       " const bad = {toString() { throw new Error('item'); }};"
       " attempt(() => new URLSearchParams(iterable('outer', [iterable('pair', ['a', bad])]))); log(closed)",
       "throws Error: item|pair,outer"},
      // The pair count closes the outer iterator only.
      {"const closed = [];"
       " const outer = {[Symbol.iterator]() { return {next: () => ({done: false, value: ['x']}),"
       "   return() { closed.push('outer'); } }; }};"
       " attempt(() => new URLSearchParams(outer)); log(closed)",
       "throws TypeError: Each pair must have two items|outer"},
      // The outer iterator's own failure closes nothing.
      {"const closed = [];"
       " const outer = {[Symbol.iterator]() { return {next() { throw new Error('next'); },"
       "   return() { closed.push('outer'); } }; }};"
       " attempt(() => new URLSearchParams(outer)); log(closed.length)",
       "throws Error: next|0"},
      // The record: every getter runs before the first conversion fails.
      {"const seen = []; const init = {get a() { seen.push('a'); return {toString() { throw new Error('a'); }}; },"
       " get b() { seen.push('b'); return 'x'; }}; attempt(() => new URLSearchParams(init)); log(seen)",
       "throws Error: a|a,b"},
      // Symbol.iterator is read twice.
      {"let reads = 0; const init = {get [Symbol.iterator]() { reads++; return function* () { yield ['a', 'b']; }; }};"
       " log(new URLSearchParams(init).toString(), reads)",
       "a=b 2"},
      {"let reads = 0; const init = {get [Symbol.iterator]() { return ++reads === 1 ? () => [] : undefined; }};"
       " attempt(() => new URLSearchParams(init))",
       "throws TypeError: value is not iterable"},
  };
  check(cases);
}

// A missing required argument converts to "undefined", but an undefined second argument of delete
// and has means that no value was given. So from a=1&b=2&a=3&a=1, delete('a', '1') leaves b=2&a=3,
// and delete('a', undefined) then removes the remaining a. set() overwrites the first match in
// place, drops the later ones, and appends when there is no match.
TEST_F(UrlScriptTest, SearchParamsMethodsFollowTheList) {
  // The sort row tracks pairs by value: the names order as a, b, b, U+10000, U+FFFD, giving 4, 3,
  // 5, 2, 1. Sorting by code point or by UTF-8 bytes would swap the last two. In the serialising
  // row "*", "-", "." and "_" stay as they are, while "~" becomes %7E and U+00E9 becomes its two
  // UTF-8 bytes.
  const Case cases[] = {
      {"const p = new URLSearchParams(); p.append(); log(p.toString())", "undefined=undefined"},
      {"const p = new URLSearchParams('a=1&b=2&a=3&a=1'); p.delete('a', '1'); log(p.toString()); p.delete('a', undefined);"
       " log(p.toString())",
       "b=2&a=3|b=2"},
      {"const p = new URLSearchParams('a=1&b=2&a=3'); log(p.get('a'), p.get('z'), JSON.stringify(p.getAll('a')),"
       " JSON.stringify(p.getAll('z')))",
       "1 null [\"1\",\"3\"] []"},
      {"const p = new URLSearchParams('a=1&b=2'); log(p.has('a'), p.has('a', '2'), p.has('a', '1'), p.has('a', undefined),"
       " p.has('c'))",
       "true false true true false"},
      {"const p = new URLSearchParams('a=1&b=2&a=3&c=4'); p.set('a', 'x'); p.set('d', 'y'); log(p.toString())",
       "a=x&b=2&c=4&d=y"},
      // Code-unit order: U+10000 (D800 DC00) before U+FFFD; equal names keep
      // their order.
      {"const p = new URLSearchParams([['\\ufffd', '1'], ['\\u{10000}', '2'], ['b', '3'], ['a', '4'], ['b', '5']]);"
       " p.sort(); log(JSON.stringify([...p.values()]))",
       "[\"4\",\"3\",\"5\",\"2\",\"1\"]"},
      {"log(new URLSearchParams([['a b', 'c&d=e'], ['\\u00e9', '*-._~']]).toString())",
       "a+b=c%26d%3De&%C3%A9=*-._%7E"},
      {"const p = new URLSearchParams('a=1&b=2'); log(p.size); p.append('c', 3); log(p.size)", "2|3"},
      {"attempt(() => URLSearchParams.prototype.get.call({}, 'a'))",
       "throws TypeError: Illegal invocation: not a URLSearchParams"},
      // Arguments convert before the receiver is checked.
      {"attempt(() => URLSearchParams.prototype.append.call({}, {toString() { throw new Error('first'); }}))",
       "throws Error: first"},
      {"const proto = URLSearchParams.prototype;"
       " log(proto.append.length, proto.delete.length, proto.get.length, proto.set.length, proto.forEach.length,"
       " proto.entries.length, URLSearchParams.length, Object.prototype.toString.call(new URLSearchParams()))",
       "2 1 1 2 1 0 0 [object URLSearchParams]"},
  };
  check(cases);
}

// An iterator works on the pairs as they were when it was created: `it` still yields a and b after
// c is appended and a deleted, while a fresh spread of p gives b and c. forEach reads the live
// list instead, so a pair appended during the walk is visited, and one deleted before its turn is
// not.
TEST_F(UrlScriptTest, IteratorsKeepTheirSnapshotAndForEachSeesChanges) {
  // In the first forEach row the callback gets value, name and the object itself, with the second
  // argument as `this`, so each entry reads name + value + "true" + "!". Passing 5 as the callback
  // fails before the receiver is looked at, even when the receiver is a plain {}. An exhausted
  // iterator keeps answering done on further calls.
  const Case cases[] = {
      {"const p = new URLSearchParams('a=1&b=2'); const it = p.entries(); p.append('c', 3); p.delete('a');"
       " log(JSON.stringify([...it]), JSON.stringify([...p.keys()]), JSON.stringify([...p]))",
       "[[\"a\",\"1\"],[\"b\",\"2\"]] [\"b\",\"c\"] [[\"b\",\"2\"],[\"c\",\"3\"]]"},
      {"const it = new URLSearchParams('a=1').values(); log(show(it.next()), show(it.next()), show(it.next()))",
       "value 1 done undefined done undefined"},
      {"const it = new URLSearchParams('a=1').keys(); log(it[Symbol.iterator]() === it,"
       " Object.prototype.toString.call(it))",
       "true [object Iterator]"},
      {"const next = new URLSearchParams().keys().next; attempt(() => next.call({}))",
       "throws TypeError: Illegal invocation: not a Iterator"},
      {"const proto = Object.getPrototypeOf(new URLSearchParams().keys());"
       " log(Object.getPrototypeOf(proto) === Object.getPrototypeOf(Object.getPrototypeOf([].values())),"
       " globalThis.Iterator !== proto.constructor)",
       "true true"},
      // The hidden class has no constructor of its own.
      {"const C = Object.getPrototypeOf(new URLSearchParams().keys()).constructor; attempt(() => new C())",
       "throws TypeError: Illegal constructor"},
      {"const p = new URLSearchParams('a=1&b=2'); const seen = [];"
       " p.forEach(function (v, n, self) { seen.push(n + v + (self === p) + (this.t)); if (n === 'a') p.append('c', 3); },"
       " {t: '!'}); log(seen)",
       "a1true!,b2true!,c3true!"},
      {"const p = new URLSearchParams('a=1&b=2'); const seen = []; p.forEach((v, n) => { seen.push(n); p.delete('b'); });"
       " log(seen)",
       "a"},
      {"attempt(() => new URLSearchParams().forEach(5))", "throws TypeError: the callback is not a function"},
      {"attempt(() => URLSearchParams.prototype.forEach.call({}, 5))", "throws TypeError: the callback is not a function"},
      {"attempt(() => new URLSearchParams('a=1').forEach(() => { throw new RangeError('cb'); }))",
       "throws RangeError: cb"},
      // The callback may call back into the same object.
      {"const p = new URLSearchParams('a=1'); p.forEach(() => log(p.toString(), p.size))", "a=1 1"},
  };
  check(cases);
}

// The generated corpus of testdata/url evaluated under Node.js 20, recorded
// once in expected.txt (reference.js): URL, URLSearchParams, Blob and File
// give the same lines here; the departures are listed in the fixture.
TEST_F(UrlScriptTest, TheCorpusGivesTheRecordedOutsideRun) { check_recorded_rows("src/qel_js/web/testdata/url"); }

// The web-platform-tests URL data (src/qel_core/url/testdata/wpt-url)
// through the script classes: every row's href and getters, its failure as
// the constructor's TypeError, `parse` and `canParse`, and every setter row.
class WptThroughScript : public testing::WebTest {
 protected:
  // Paths start at QEL_SOURCE_DIR, so the working directory of the test run does not matter. A
  // file that cannot be opened gives an empty string rather than an error, which the
  // ASSERT_FALSE(json.empty()) checks turn into a clear failure before any script is built from
  // it.
  static std::string data(const char* name) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/url/testdata/wpt-url/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A failure row must fail in three ways: the constructor throws a TypeError, parse gives null and
// canParse gives false. Any other row is compared getter by getter, but only for the fields it
// holds, since `k in r` skips the absent ones.
TEST_F(WptThroughScript, EveryParsingRowGivesItsGettersOrItsError) {
  const std::string json = data("urltestdata.json");
  ASSERT_FALSE(json.empty());
  // JSON text is also a valid script expression, so it is pasted in directly instead of being
  // passed to JSON.parse. The filter drops entries that are plain strings, which carry no test
  // data.
  run("globalThis.rows = (" + json + ").filter((r) => typeof r === 'object');");
  // A null base in the data means that there is none. It is mapped to undefined because null
  // itself would be converted to the base text "null" and make the parse fail. The last expression
  // of the script is its result, with at most 20 mismatches listed to keep the message readable.
  const std::string result = eval_string(R"(
    const keys = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
                  'search', 'hash'];
    const wrong = [];
    for (const r of rows) {
      const base = r.base === null ? undefined : r.base;
      const where = JSON.stringify([r.input, r.base]);
      if (r.failure) {
        try { new URL(r.input, base); wrong.push(where + ' parsed'); }
        catch (e) { if (!(e instanceof TypeError)) wrong.push(where + ' threw ' + e.name); }
        if (URL.parse(r.input, base) !== null) wrong.push(where + ' parse');
        if (URL.canParse(r.input, base)) wrong.push(where + ' canParse');
        continue;
      }
      let u;
      try { u = new URL(r.input, base); } catch (e) { wrong.push(where + ' threw ' + e.message); continue; }
      for (const k of keys) if (k in r && u[k] !== r[k]) wrong.push(where + ' ' + k + ' ' + u[k]);
      if ('searchParams' in r && u.searchParams.toString() !== r.searchParams) wrong.push(where + ' searchParams');
      if (URL.parse(r.input, base)?.href !== r.href || !URL.canParse(r.input, base)) wrong.push(where + ' parse');
    }
    wrong.length + ' of ' + rows.length + (wrong.length ? ': ' + wrong.slice(0, 20).join('; ') : ''))");
  // The prefix includes the leading digit, so "10 of 870" does not match. The whole result is
  // printed on failure because it names the rows.
  EXPECT_EQ(result.substr(0, 5), "0 of ") << result;
  // Keeps the test from passing on nothing: an empty or over-filtered list would also report "0
  // of". The row count starts at index 5, so "0 of 870" yields 870.
  EXPECT_GT(std::stoi(result.substr(5)), 800);
}

// Checks the exact message, not only the error type. The filter's pattern has no u flag and so
// looks at single code units, which leaves out inputs with paired surrogates too.
TEST_F(WptThroughScript, FailingRowsThrowTheInvalidUrlMessageWithTheInput) {
  const std::string json = data("urltestdata.json");
  // Inputs with a lone surrogate are left out (the message holds U+FFFD
  // for it); a NUL is written as the escape \u0000, and the rows hold some.
  run("globalThis.rows = (" + json +
      ").filter((r) => typeof r === 'object' && r.failure && !/[\\ud800-\\udfff]/.test(r.input));");
  const std::string result = eval_string(R"(
    const wrong = [];
    for (const r of rows) {
      try { new URL(r.input, r.base === null ? undefined : r.base); }
      catch (e) {
        if (e instanceof TypeError && e.message === 'Invalid URL: ' + r.input.replaceAll('\0', '\\u0000')) continue;
      }
      wrong.push(JSON.stringify(r.input));
    }
    const withNul = rows.filter((r) => r.input.includes('\0')).length;
    wrong.length + ' of ' + rows.length + ' ' + withNul + ' ' + wrong.slice(0, 10).join(' '))");
  EXPECT_EQ(result.substr(0, 5), "0 of ") << result;
  // The rows hold inputs with NUL, whose messages are checked too.
  EXPECT_NE(result.substr(result.find(' ', 5), 3), " 0 ") << result;
}

// searchParams is fetched before the setter runs, so the row also tests that an existing list is
// updated in place. After the assignment the object must be the same one and its pairs must match
// the new query.
TEST_F(WptThroughScript, EverySetterRowGivesTheExpectedGetters) {
  const std::string json = data("setters_tests.json");
  ASSERT_FALSE(json.empty());
  // The data maps each setter name to its rows; the script skips the 'comment' key, which is not a
  // setter.
  run("globalThis.setters = " + json + ";");
  const std::string result = eval_string(R"(
    const wrong = [];
    let count = 0;
    for (const [setter, rows] of Object.entries(setters)) {
      if (setter === 'comment') continue;
      for (const r of rows) {
        count++;
        const u = new URL(r.href);
        const params = u.searchParams;
        u[setter] = r.new_value;
        for (const [k, v] of Object.entries(r.expected))
          if (u[k] !== v) wrong.push(setter + ' ' + JSON.stringify(r.new_value) + ' on ' + r.href + ': ' + k + ' ' + u[k]);
        if (u.searchParams !== params) wrong.push(setter + ' replaced searchParams');
        const query = u.search === '' ? '' : u.search.slice(1);
        if (params.toString() !== new URLSearchParams([...new URLSearchParams('&' + query)]).toString())
          wrong.push(setter + ' ' + JSON.stringify(r.new_value) + ' on ' + r.href + ': searchParams ' + params);
      }
    }
    wrong.length + ' of ' + count + (wrong.length ? ': ' + wrong.slice(0, 20).join('; ') : ''))");
  EXPECT_EQ(result.substr(0, 5), "0 of ") << result;
  // As for the parsing rows, a lower bound on the count shows that the loop really ran over the
  // data.
  EXPECT_GT(std::stoi(result.substr(5)), 250);
}

}  // namespace
}  // namespace qel_js::web
