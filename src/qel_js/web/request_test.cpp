/*
 * Runs short script snippets against the Request class and compares what they log with the
 * expected text. Each case pairs a script with one string: a `log` call yields one segment with
 * its arguments joined by spaces, `attempt` yields a segment such as `throws TypeError: ...` when
 * its function throws, and segments are joined by `|`. Cases that need no `await` go through
 * `check`, the others through `check_async`. The fixture starts the host before a test and resets
 * it afterwards, and the relative URL test also changes the context's state before its cases run.
 */
#include "qel_js/web/request.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_js/context/state.h"
#include "qel_js/web/script_cases.h"

namespace qel_js::web::request {
namespace {

using testing::Case;

// GoogleTest builds a new fixture object for each test, so a test must set up what it needs itself
// and cannot count on an earlier one having run.
class RequestTest : public testing::WebTest {
 protected:
  // Runs before the test body, so `with`, `check` and `check_async` are first used after
  // `start()`.
  void SetUp() override { start(); }
  // GoogleTest calls this even when an assertion in the body has failed, so the host is reset on
  // that path too.
  void TearDown() override { reset_host(); }
};

// Pins the defaults, the normalization and the refusals of the constructor's arguments. Known
// methods are upper-cased whatever their spelling (`oPtIoNs` gives `OPTIONS`), while `Purge` keeps
// its case. The forbidden methods match without regard to case, but the message quotes the
// script's own spelling, as with `Track`.
TEST_F(RequestTest, InputMethodAndMembers) {
  // Some expected values follow from order or coercion. `a/../b?q` collapses to `/b?q`. `redirect:
  // null` is not taken as absent: it becomes the string `null` and is refused. With both `mode:
  // 'navigate'` and a bad `referrerPolicy`, the mode error wins because mode is read first.
  // `keepalive: 'yes'` turns into true, and `r.priority` logs `undefined` because the validated
  // priority has no getter. The Proxy answers `undefined` to each read, so construction runs to
  // its end and a new, dropped or moved read changes the logged list.
  const Case cases[] = {
      {"const r = new Request('https://e.com/a/../b?q'); log(r.method, r.url, r.redirect, r.credentials, r.cache, r.mode,"
       " r.referrer, JSON.stringify(r.referrerPolicy), JSON.stringify(r.integrity), r.keepalive,"
       " JSON.stringify(r.destination), r.duplex, r.isReloadNavigation, r.isHistoryNavigation, r.body, r.bodyUsed,"
       " r.headers === r.headers, r.signal === r.signal, r.signal.aborted)",
       "GET https://e.com/b?q follow same-origin default cors about:client \"\" \"\" false \"\" half false false null "
       "false true true false"},
      {"for (const m of ['patch', 'Purge', 'delete', 'oPtIoNs', 'get']) log(new Request('https://e.com/', {method: m}).method);"
       " for (const m of ['connect', 'TRACE', 'Track', '', 'a b', '\\u00e9']) attempt(() => new Request('https://e.com/', {method: m}))",
       "PATCH|Purge|DELETE|OPTIONS|GET|throws TypeError: method `connect` is forbidden|"
       "throws TypeError: method `TRACE` is forbidden|throws TypeError: method `Track` is forbidden|"
       "throws TypeError: invalid method ``|throws TypeError: invalid method `a b`|throws TypeError: invalid method `\u00e9`"},
      {"attempt(() => new Request('https://u:p@e.com/')); attempt(() => new Request('https://:p@e.com/'));"
       " attempt(() => new Request('/relative')); attempt(() => new Request()); attempt(() => new Request('https://e.com/', 1));"
       " log(new Request('https://e.com/', null).method, new Request({toString: () => 'https://x.org'}).url)",
       "throws TypeError: a request URL cannot have credentials|throws TypeError: a request URL cannot have credentials|"
       "throws TypeError: Invalid URL: /relative|throws TypeError: Request needs an input|"
       "throws TypeError: RequestInit must be an object|GET https://x.org/"},
      {"const u = 'https://e.com/'; attempt(() => new Request(u, {cache: 'Default'})); attempt(() => new Request(u, {redirect: null}));"
       " attempt(() => new Request(u, {redirect: 'Follow'})); attempt(() => new Request(u, {mode: 'navigate', referrerPolicy: 'bad'}));"
       " attempt(() => new Request(u, {priority: 'urgent'}));"
       " const r = new Request(u, {redirect: 'manual', credentials: 'omit', cache: 'only-if-cached', mode: 'same-origin',"
       " referrerPolicy: 'unsafe-url', priority: 'high', integrity: 'sha256-x', keepalive: 'yes'});"
       " log(r.redirect, r.credentials, r.cache, r.mode, r.referrerPolicy, r.integrity, r.keepalive, r.priority)",
       "throws TypeError: invalid cache `Default`|throws TypeError: invalid redirect `null`|"
       "throws TypeError: invalid redirect `Follow`|throws TypeError: mode `navigate` is not allowed|"
       "throws TypeError: invalid priority `urgent`|manual omit only-if-cached same-origin unsafe-url sha256-x true undefined"},
      {"const u = 'https://e.com/'; log(JSON.stringify(new Request(u, {referrer: ''}).referrer),"
       " new Request(u, {referrer: 'about:client'}).referrer, new Request(u, {referrer: 'https://r.org/p'}).referrer);"
       " attempt(() => new Request(u, {referrer: 'nope'}))",
       "\"\" about:client https://r.org/p|throws TypeError: invalid referrer `nope`"},
      // The members are read in their fixed order.
      {"const seen = []; const init = new Proxy({}, {get(t, k) { seen.push(String(k)); return undefined; }});"
       " new Request('https://e.com/', init); log(seen)",
       "method,redirect,credentials,cache,mode,referrerPolicy,priority,referrer,integrity,keepalive,signal,headers,body"},
      // The body members take either owner; the rest only a Request.
      {"for (const g of ['method', 'url', 'signal', 'duplex'])"
       " attempt(() => Object.getOwnPropertyDescriptor(Request.prototype, g).get.call(new Response()));"
       " attempt(() => Request.prototype.clone.call(new Response()));"
       " log(Object.getOwnPropertyDescriptor(Request.prototype, 'bodyUsed').get.call(new Response()))",
       "throws TypeError: Illegal invocation: not a Request|throws TypeError: Illegal invocation: not a Request|"
       "throws TypeError: Illegal invocation: not a Request|throws TypeError: Illegal invocation: not a Request|"
       "throws TypeError: Illegal invocation: not a Request|false"},
      {"log(Request.length, Request.prototype.clone.length, String(new Request('https://e.com/')),"
       " 'priority' in Request.prototype)",
       "1 0 [object Request] false"},
  };
  // These snippets finish without a pending promise. A case that awaits something belongs in a
  // table passed to `check_async`.
  check(cases);
}

// Covers which values count as a body, how the content type is chosen, and when a source Request
// loses its body. The source's body moves only if the init names none and the new request passes
// its checks. A `body: null` in the init counts as named, so the source stays unused and the new
// request has no body.
TEST_F(RequestTest, BodiesAndSources) {
  // An empty string is still a body, so `HEAD` with `''` is refused, while `null` and `undefined`
  // mean no body. `duplex` matters only for a stream: `full` is refused there but ignored beside a
  // string body, and the getter still gives `half`. A source without a body can be reused freely,
  // which is why two requests are built from `get`. In the clone case the copy's header changes to
  // `2` while the original keeps `1`, and both bodies can be read. Repeated content types are
  // joined and lower-cased for the blob, so `A/b` and `C` give `a/b, c`.
  const Case cases[] = {
      {"const u = 'https://e.com/'; attempt(() => new Request(u, {body: 'x'})); attempt(() => new Request(u, {method: 'HEAD', body: ''}));"
       " const r = new Request(u, {method: 'POST', body: 'x'}); log(r.headers.get('content-type'), await r.text());"
       " log(new Request(u, {body: null}).body, new Request(u, {method: 'get', body: undefined}).method)",
       "throws TypeError: Request with GET/HEAD method cannot have body|"
       "throws TypeError: Request with GET/HEAD method cannot have body|text/plain;charset=UTF-8 x|null GET"},
      // A FormData body's type replaces the init's; a string body keeps it.
      {"const fd = new FormData(); fd.append('a', '1'); const h = {'Content-Type': 'text/mine'};"
       " const f = new Request('https://e.com/', {method: 'POST', body: fd, headers: h});"
       " const s = new Request('https://e.com/', {method: 'POST', body: 's', headers: h});"
       " log(f.headers.get('content-type').startsWith('multipart/form-data; boundary='), s.headers.get('content-type'))",
       "true text/mine"},
      {"const u = 'https://e.com/'; attempt(() => new Request(u, {method: 'POST', body: new ReadableStream()}));"
       " attempt(() => new Request(u, {method: 'POST', body: new ReadableStream(), duplex: 'full'}));"
       " const r = new Request(u, {method: 'POST', body: new ReadableStream({start(c) { c.enqueue(new Uint8Array([65])); c.close(); }}), duplex: 'half'});"
       " log(await r.text(), new Request(u, {method: 'POST', body: 's', duplex: 'full'}).duplex)",
       "throws TypeError: a ReadableStream body needs duplex: \"half\"|"
       "throws TypeError: a ReadableStream body needs duplex: \"half\"|A half"},
      // A source Request gives up its body once.
      {"const src = new Request('https://e.com/p', {method: 'POST', body: 'payload', headers: {a: '1'}, cache: 'no-store'});"
       " const next = new Request(src); log(src.bodyUsed, next.method, next.url, next.cache, next.headers.get('a'), next.headers !== src.headers);"
       " attempt(() => new Request(src)); log(await next.text());"
       " await src.text().catch((e) => log(e.message))",
       "true POST https://e.com/p no-store 1 true|throws TypeError: the input request's body was used|payload|"
       "Body has already been consumed"},
      {"const src = new Request('https://e.com/', {method: 'POST', body: 'b'}); new Request(src, {body: null});"
       " log(src.bodyUsed); new Request(src, {body: 'other'}); log(src.bodyUsed, await src.text());"
       " attempt(() => new Request(src, {method: 'GET'}))",
       "false|false b|throws TypeError: Request with GET/HEAD method cannot have body"},
      // A failing member leaves the source's body in place.
      {"const src = new Request('https://e.com/', {method: 'POST', body: 'b'});"
       " attempt(() => new Request(src, {cache: 'bad'})); attempt(() => new Request(src, {method: 'GET'})); log(src.bodyUsed)",
       "throws TypeError: invalid cache `bad`|throws TypeError: Request with GET/HEAD method cannot have body|false"},
      {"const get = new Request('https://e.com/'); const a = new Request(get); const b = new Request(get);"
       " log(get.bodyUsed, a.url, b.method)",
       "false https://e.com/ GET"},
      {"const r = new Request('https://e.com/', {method: 'PUT', body: 'abc', headers: {'x': '1'}}); const c = r.clone();"
       " c.headers.set('x', '2'); log(r.headers.get('x'), c.method, await r.text(), await c.text());"
       " attempt(() => r.clone())",
       "1 PUT abc abc|throws TypeError: Body has already been consumed"},
      {"const r = new Request('https://e.com/', {method: 'POST', body: new ReadableStream(), duplex: 'half'});"
       " r.body.getReader(); attempt(() => r.clone())",
       "throws TypeError: the body is locked"},
      // `formData` and `blob` read the request's own headers.
      {"const r = new Request('https://e.com/', {method: 'POST', body: 'a', headers: [['content-type', 'A/b'], ['content-type', 'C']]});"
       " log((await r.blob()).type)",
       "a/b, c"},
  };
  // Bodies are read through promises, so the log is complete only after the awaited steps have
  // run.
  check_async(cases);
}

// A request exposes its own signal object, never the one passed in, yet it aborts with it and
// carries the same reason. Leaving `signal` out with a source Request follows the source's signal,
// and `signal: null` cuts that link.
TEST_F(RequestTest, Signals) {
  // In the last case the replaced `any` both counts and throws, so a call to it would show up as a
  // failed construction or a nonzero count. The second request is built while the global
  // `AbortSignal` is `undefined`. It follows `r`, which follows `c`, so one `c.abort()` must reach
  // both.
  const Case cases[] = {
      {"const c = new AbortController(); const r = new Request('https://e.com/', {signal: c.signal});"
       " log(r.signal !== c.signal, r.signal.aborted); c.abort('why'); log(r.signal.aborted, r.signal.reason)",
       "true false|true why"},
      {"const c = new AbortController(); const src = new Request('https://e.com/', {signal: c.signal});"
       " const follows = new Request(src); const fresh = new Request(src, {signal: null}); const copy = src.clone();"
       " c.abort(); log(follows.signal.aborted, fresh.signal.aborted, copy.signal.aborted)",
       "true false true"},
      {"attempt(() => new Request('https://e.com/', {signal: {}})); attempt(() => new Request('https://e.com/', {signal: 1}))",
       "throws TypeError: signal is not an AbortSignal|throws TypeError: signal is not an AbortSignal"},
      // The request's signal follows the given one through the class's own
      // `any`, whatever the script put in the global's place.
      {"const saved = AbortSignal.any; let calls = 0; AbortSignal.any = () => { calls++; throw new Error('any'); };"
       " const c = new AbortController(); const r = new Request('https://e.com/', {signal: c.signal});"
       " AbortSignal.any = saved; globalThis.AbortSignal = undefined; const q = new Request(r);"
       " c.abort(); log(calls, r.signal.aborted, q.signal.aborted)",
       "0 true true"},
  };
  // The snippets read `aborted` on the line after `abort()`, so an abort has to pass to the
  // following signals synchronously and not in a later promise job.
  check(cases);
}

// With a context URL, relative request URLs, referrers and redirect
// targets resolve against it; credentials are still refused.
TEST_F(RequestTest, RelativeUrlsResolveAgainstTheContextUrl) {
  // The script `0` is evaluated just to get hold of the context, and its result is ignored. The
  // URL must be in place before the cases run, since a relative URL is resolved while the request
  // is being constructed.
  with("0", [](JSContext* ctx, JSValueConst) { state::context_state(ctx)->url = "https://app.example/dir/page?q"; });
  const Case cases[] = {
      {"log(new Request('next?x').url, new Request('/root').url, new Request('//other.org/p').url,"
       " new Request('https://e.com/', {referrer: 'ref'}).referrer, Response.redirect('../up').headers.get('location'))",
       "https://app.example/dir/next?x https://app.example/root https://other.org/p https://app.example/dir/ref "
       "https://app.example/up"},
      {"attempt(() => new Request('//u:p@other.org/')); attempt(() => new Request('http://[bad'))",
       "throws TypeError: a request URL cannot have credentials|throws TypeError: Invalid URL: http://[bad"},
  };
  // The expected URLs hold only if this runs in the context whose URL was set above.
  check(cases);
}

}  // namespace
}  // namespace qel_js::web::request
