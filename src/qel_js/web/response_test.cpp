/*
 * Runs short scripts against the Response class and compares the log each one leaves with an
 * expected string, after checking the status message helper directly in C++. The tables pair a
 * script with its log, where entries are joined by "|" and a caught throw appears as its name and
 * message. The fixture starts one host per test, so the cases of a table run one after another in
 * the same host. Scripts without await go through the synchronous check, and the table of static
 * methods goes through the asynchronous one because some of its cases read a body.
 */
#include "qel_js/web/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::response {
namespace {

using testing::Case;

// Calls the helper with doubles that are already whole or special, so the wording is tested apart
// from the truncation done for script values. The 1e21 row requires all 22 digits, where
// JavaScript's own number formatting would switch to an exponent. The -0.0 row requires the sign
// to survive.
TEST(ResponseStatusMessage, WritesPlainDecimals) {
  // The rows hold doubles, not integers, because NaN, the infinities and negative zero have no
  // integer form.
  const struct {
    double status;
    const char* message;
  } cases[] = {
      {600, "Invalid status: 600"},
      {199, "Invalid status: 199"},
      {1e21, "Invalid status: 1000000000000000000000"},
      {-0.0, "Invalid status: -0"},
      {std::numeric_limits<double>::quiet_NaN(), "Invalid status: NaN"},
      {std::numeric_limits<double>::infinity(), "Invalid status: inf"},
      {-std::numeric_limits<double>::infinity(), "Invalid status: -inf"},
  };
  // The status is streamed into the failure message, so a failing row can be told from the others
  // in the loop.
  for (const auto& c : cases) EXPECT_EQ(invalid_status_message(c.status), c.message) << c.status;
}

// Adds the host's start and reset to the shared script runner, which supplies the log harness and
// the comparison.
class ResponseTest : public testing::WebTest {
 protected:
  // The host must be running before a table is checked, since each case first evaluates the
  // harness in it. The harness makes a fresh `out` array, so logs do not carry over between cases.
  void SetUp() override { start(); }
  // Resets the host after each test, so globals and prototypes touched by one table do not reach
  // the next test.
  void TearDown() override { reset_host(); }
};

// Covers defaults, init conversion, refusals, brand checks and cloning. Status values are
// truncated before the range test: 200.9 is accepted as 200, the string '1e3' is refused as 1000,
// and -0.5 is reported as -0 because truncation keeps the sign.
TEST_F(ResponseTest, ConstructionAndGetters) {
  // Order within a script matters where getters log. In the `seen` case the first init logs
  // status, text and headers, and the second stops at its bad status, so "bad" is the last entry
  // and "never" is absent. The throw appears ahead of the list because `attempt` logs it before
  // the final `log` runs.
  const Case cases[] = {
      {"const r = new Response(); log(r.status, r.ok, JSON.stringify(r.statusText), r.type, JSON.stringify(r.url),"
       " r.redirected, r.body, r.bodyUsed, r.headers === r.headers, [...r.headers].length)",
       "200 true \"\" default \"\" false null false true 0"},
      // A response's own headers take every name, Set-Cookie included.
      {"const r = new Response(null, {headers: [['Set-Cookie', 'a=1']]}); r.headers.append('set-cookie2', 'b=2');"
       " log(JSON.stringify(r.headers.getSetCookie()), r.headers.get('set-cookie2'))",
       "[\"a=1\"] b=2"},
      {"const r = new Response('x', {status: 200.9, statusText: 'Fine \\u00e9\\t', headers: {'X-A': '1'}});"
       " log(r.status, r.statusText, r.headers.get('x-a'), r.headers.get('content-type'))",
       "200 Fine \u00e9\t 1 text/plain;charset=UTF-8"},
      {"for (const s of [600, 199, NaN, -0.5, Infinity, '1e3']) attempt(() => new Response(null, {status: s}))",
       "throws RangeError: Invalid status: 600|throws RangeError: Invalid status: 199|"
       "throws RangeError: Invalid status: NaN|throws RangeError: Invalid status: -0|"
       "throws RangeError: Invalid status: inf|throws RangeError: Invalid status: 1000"},
      {"for (const t of ['a\\nb', 'a\\x7f', 'a\\x00']) attempt(() => new Response(null, {statusText: t}));"
       " attempt(() => new Response(null, 5)); attempt(() => new Response(null, 'init'));"
       " log(new Response(null, null).status)",
       "throws TypeError: invalid statusText|throws TypeError: invalid statusText|"
       "throws TypeError: invalid statusText|throws TypeError: ResponseInit must be an object|"
       "throws TypeError: ResponseInit must be an object|200"},
      // Only a present body is refused with a null-body status.
      {"attempt(() => new Response('', {status: 204})); attempt(() => new Response(new Blob(), {status: 304}));"
       " log(new Response(null, {status: 204}).status, new Response(undefined, {status: 205}).body)",
       "throws TypeError: a 204 response cannot have a body|throws TypeError: a 304 response cannot have a body|"
       "204 null"},
      // The init's own content type wins in any letter case.
      {"const r = new Response('x', {headers: [['Content-Type', 'text/x']]}); log(r.headers.get('content-type'))",
       "text/x"},
      // Members are read in order: status, statusText, headers; a bad status
      // stops before the rest.
      {"const seen = []; const init = {get status() { seen.push('status'); return 201; },"
       " get statusText() { seen.push('text'); return 'ok'; }, get headers() { seen.push('headers'); return {}; }};"
       " new Response(null, init); attempt(() => new Response(null, {get status() { seen.push('bad'); return 1; },"
       " get statusText() { seen.push('never'); return ''; }})); log(seen)",
       "throws RangeError: Invalid status: 1|status,text,headers,bad"},
      {"for (const g of ['type', 'url', 'status', 'ok', 'headers', 'body', 'bodyUsed'])"
       " attempt(() => Object.getOwnPropertyDescriptor(Response.prototype, g).get.call(new Headers()));"
       " attempt(() => Response.prototype.clone.call({}))",
       "throws TypeError: Illegal invocation: not a Response|throws TypeError: Illegal invocation: not a Response|"
       "throws TypeError: Illegal invocation: not a Response|throws TypeError: Illegal invocation: not a Response|"
       "throws TypeError: Illegal invocation: not a Response|throws TypeError: Illegal invocation: not a Body|"
       "throws TypeError: Illegal invocation: not a Body|throws TypeError: Illegal invocation: not a Response"},
      {"const m = ['clone', 'arrayBuffer', 'blob', 'bytes', 'formData', 'json', 'text'];"
       " log(Response.length, Response.error.length, Response.redirect.length, Response.json.length,"
       " m.map((n) => Response.prototype[n].length).join(''), String(new Response()))",
       "0 0 1 1 0000000 [object Response]"},
      // A subclass keeps its prototype; its clone is a plain Response.
      {"class Mine extends Response {} const r = new Mine('a'); const c = r.clone();"
       " log(r instanceof Mine, c instanceof Mine, c instanceof Response)",
       "true false true"},
  };
  // The synchronous check also expects no reported errors after each script, so an expected throw
  // has to be caught by `attempt` inside the script.
  check(cases);
}

// Covers `error`, `redirect` and `json`. The redirect status is converted to 16 bits with clamping
// before it is tested: 65536 + 301 is reported as 65535 instead of wrapping round to the valid
// 301, while -1 and NaN are reported as 0. A fraction is dropped, so 301.5 gives 301.
TEST_F(ResponseTest, Statics) {
  // The scripts become the body of an async function, which is what lets them await `r.text()`.
  // The case that swaps JSON.stringify puts it back before logging, because later cases in the
  // same host use it.
  const Case cases[] = {
      {"const r = Response.error(); log(r.type, r.status, r.ok, JSON.stringify(r.statusText), r.body, [...r.headers].length);"
       " attempt(() => r.headers.append('a', 'b'))",
       "error 0 false \"\" null 0|throws TypeError: the headers are immutable"},
      {"const r = Response.redirect('https://example.com/a b'); log(r.status, r.headers.get('location'), r.type, r.body);"
       " log(Response.redirect('https://e.com/', 301.5).status, Response.redirect('https://e.com/', undefined).status);"
       " attempt(() => r.headers.append('x', 'y'))",
       "302 https://example.com/a%20b default null|301 302|throws TypeError: the headers are immutable"},
      {"for (const s of [200, 65536 + 301, -1, NaN]) attempt(() => Response.redirect('https://e.com/', s));"
       " attempt(() => Response.redirect('/relative')); attempt(() => Response.redirect())",
       "throws RangeError: Invalid redirect status: 200|throws RangeError: Invalid redirect status: 65535|"
       "throws RangeError: Invalid redirect status: 0|throws RangeError: Invalid redirect status: 0|"
       "throws TypeError: Invalid URL: /relative|throws TypeError: Invalid URL: undefined"},
      {"const r = Response.json({a: [1]}); log(r.status, JSON.stringify([...r.headers]), await r.text());"
       " const s = Response.json(1, {status: 201, headers: {'Content-Type': 'text/json'}});"
       " log(s.status, JSON.stringify([...s.headers]));"
       " const t = Response.json('x', {headers: {'x-a': '1'}}); log(JSON.stringify([...t.headers]))",
       "200 [[\"content-type\",\"application/json\"]] {\"a\":[1]}|201 [[\"content-type\",\"text/json\"]]|"
       "[[\"content-type\",\"application/json\"],[\"x-a\",\"1\"]]"},
      {"attempt(() => Response.json(undefined)); attempt(() => Response.json(() => 1));"
       " attempt(() => Response.json({}, {status: 204})); attempt(() => Response.json(1n))",
       "throws TypeError: the value cannot be serialized to JSON|throws TypeError: the value cannot be serialized to JSON|"
       "throws TypeError: a 204 response cannot have a body|throws TypeError: BigInt are forbidden in JSON.stringify"},
      // The engine's own serializer, whatever the script put in place of
      // JSON.stringify (the value's own toJSON still counts).
      {"const saved = JSON.stringify; JSON.stringify = () => 'swapped';"
       " const r = Response.json({a: 1, b: {toJSON: () => 2}}); JSON.stringify = saved; log(await r.text())",
       "{\"a\":1,\"b\":2}"},
  };
  // Reads each log after the queued jobs have run, and also fails a case that leaves an unhandled
  // rejection. A script that rejects as a whole logs "rejected" and the reason, which then shows
  // up as a mismatch.
  check_async(cases);
}

}  // namespace
}  // namespace qel_js::web::response
