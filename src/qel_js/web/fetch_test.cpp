/*
 * Runs the script's `fetch` in a live script host and compares what scripts log, and what the
 * engine side is asked for, with expected text. Local URLs need no answers from outside, so they
 * are plain tables of script and log. For network URLs the test plays the engine: it runs a
 * script, takes the queued host requests with `turn_requests`, hands answers back with
 * `deliver_in_entry`, and then reads the script's log. The answers name fetches by number, which
 * works because a new context counts its fetches from 1. The later tests look below the script, at
 * cancel lists, buffer addresses and the heap account.
 */
#include "qel_js/web/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/web/abort.h"
#include "qel_js/web/body.h"
#include "qel_js/web/script_cases.h"
#include "testing/record_table.h"

namespace qel_js::web::fetch {
namespace {

namespace messages = qel_core::messages;
using testing::Case;

// Gives a test a started host with default options. A test that needs other options, or fetch ids
// counting from 1 again, calls `reset_host` and then `start` itself, and TearDown releases
// whichever host is current.
class FetchTest : public testing::WebTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { reset_host(); }
};

// Nothing is delivered here, so a promise that waited for the engine would never log. In the
// expected text the arguments of one `log` call are joined by spaces and the calls by `|`.
TEST_F(FetchTest, AnswersLocalUrls) {
  // The three bad data: URLs fail for different reasons: a lone base64 digit, padding in the
  // middle, and no comma at all, yet they share one message. The good base64 row shows that the
  // marker is matched in any letter case, that missing padding is accepted, and that the fragment
  // stays out of the body but remains in `r.url`.
  const Case cases[] = {
      {"const r = await fetch('data:,Hello%2C%20World');"
       " log(r.status, r.statusText, r.ok, r.type, r.url, r.headers.get('content-type'), r.headers.get('content-length'),"
       " await r.text())",
       "200 OK true basic data:,Hello%2C%20World text/plain;charset=US-ASCII null Hello, World"},
      {"for (const u of ['data:;base64,S', 'data:;base64,SG=k', 'data:text/plain'])"
       " await fetch(u).catch((e) => log(e.name, e.message))",
       "TypeError Network request failed: invalid data: URL|TypeError Network request failed: invalid data: URL|"
       "TypeError Network request failed: invalid data: URL"},
      {"const r = await fetch('data:Text/HTML ; x=1,y'); log(r.headers.get('content-type'), await r.text());"
       " const b = await fetch('data:text/plain;BASE64,SGk#frag'); log(b.headers.get('content-type'), await b.text(), b.url)",
       "Text/HTML ; x=1 y|text/plain Hi data:text/plain;BASE64,SGk#frag"},
      // Method, headers and body do not change a data: answer, but for HEAD,
      // whose response has a null body as a network one's has.
      {"const r = await fetch('data:,x', {method: 'POST', body: 'ignored', headers: {'X-A': '1'}}); log(await r.text())",
       "x"},
      {"const r = await fetch('data:text/plain,abc', {method: 'HEAD'});"
       " log(r.status, r.body, r.headers.get('content-type'), JSON.stringify(await r.text()), r.bodyUsed);"
       " const g = await fetch(new Request('data:,abc', {method: 'head'})); log(g.body, (await g.bytes()).length)",
       "200 null text/plain \"\" false|null 0"},
      {"const u = URL.createObjectURL(new Blob(['hello'], {type: 'text/plain'}));"
       " const r = await fetch(u); log(r.headers.get('content-type'), r.headers.get('content-length'), await r.text());"
       " log((await fetch(u + '#x')).status);"
       " await fetch(u, {method: 'POST', body: 'x'}).catch((e) => log(e.message));"
       " URL.revokeObjectURL(u); await fetch(u).catch((e) => log(e.message))",
       "text/plain 5 hello|200|Network request failed: no such blob|Network request failed: no such blob"},
      {"const r = await fetch(URL.createObjectURL(new Blob([]))); log(JSON.stringify(r.headers.get('content-type')),"
       " r.headers.get('content-length'))",
       "\"\" 0"},
      {"for (const u of ['ftp://h/x', 'FTP:x', 'about:blank']) await fetch(u).catch((e) => log(e.message))",
       "Network request failed: unsupported URL scheme `ftp`|Network request failed: unsupported URL scheme `ftp`|"
       "Network request failed: unsupported URL scheme `about`"},
      {"const c = new AbortController(); const reason = new Error('stop'); c.abort(reason);"
       " await fetch('data:,x', {signal: c.signal}).catch((e) => log(e === reason));"
       " await fetch('http://h/a', {signal: c.signal}).catch((e) => log(e === reason))",
       "true|true"},
      // fetch never throws: the Request constructor's errors are rejections.
      {"const p = fetch(1); log(p instanceof Promise); await p.catch((e) => log(e.name));"
       " await fetch('http://u:p@h/').catch((e) => log(e.message));"
       " await fetch('data:,x', 5).catch((e) => log(e.message))",
       "true|TypeError|a request URL cannot have credentials|RequestInit must be an object"},
      {"log(typeof fetch, fetch.name, fetch.length)", "function fetch 1"},
  };
  check_async(cases);
}

// The data: answers of the script's fetch against Node's fetch over the
// data: URL corpus (its record-fetch.txt: status, content-type, bytes).
// The rows in `kDeparts` differ on purpose: the type is kept as written,
// not parsed and serialised again.
TEST_F(FetchTest, DataAnswersMatchTheRecordedOutsideRun) {
  const std::string folder = QEL_SOURCE_DIR "/src/qel_core/url/testdata/data-url/";
  const auto corpus = qel_testing::read_record_table(folder + "corpus.txt");
  const auto record = qel_testing::read_record_table(folder + "record-fetch.txt");
  // Without a lower bound an empty corpus would compare nothing and pass.
  ASSERT_GE(corpus.size(), 30u);
  // The comparison loop walks the record, so a corpus row that has no recorded answer would
  // otherwise go unnoticed.
  ASSERT_EQ(corpus.size(), record.size()) << "record-fetch.txt is older than corpus.txt: run record.mjs again";
  // Keyed by corpus row name, with the text expected in place of the recorded one: status, type,
  // then the body in hex, so 79 is the single byte `y`.
  const std::map<std::string, std::string> kDeparts = {
      {"type-kept-as-written", "200 Text/HTML ; x=1 79"},
  };
  std::string list;
  for (const auto& [name, text] : corpus) {
    std::string quoted;
    // Turns the corpus text into the inside of a single-quoted script string. A written `\t` or
    // `\n` is passed on as an escape, so the URL holds a real tab or newline; any other backslash
    // or quote gets a backslash of its own. For example `a\tb'c\d` becomes `a\tb\'c\\d`. A
    // backslash at the very end has no next character to look at and is doubled like the others.
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 't' || text[i + 1] == 'n')) {
        quoted += text[i + 1] == 't' ? "\\t" : "\\n";
        // The letter after the backslash is already written, so it must be skipped or it would
        // appear twice.
        ++i;
      } else if (c == '\\' || c == '\'') {
        quoted += std::string("\\") + c;
      } else {
        quoted += c;
      }
    }
    // Names go in unescaped, here and in the lookup below, so a corpus name must not hold a quote
    // or a backslash.
    list += "['" + name + "', '" + quoted + "'],";
  }
  run(testing::kHarness);
  // The try block sits inside the loop, so one refused URL does not stop the rest. The expected
  // refusal is shortened to `reject`, the form compared with the record, while any other message
  // is kept whole and shows up in the failed comparison.
  run("globalThis.answers = {}; (async () => { for (const [name, url] of [" + list +
      "]) { try { const r = await fetch(url); const bytes = await r.bytes();"
      " answers[name] = r.status + ' ' + r.headers.get('content-type') + ' ' +"
      " Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(''); }"
      " catch (e) { answers[name] = e.message === 'Network request failed: invalid data: URL' ? 'reject' : e.message; } } })()");
  for (const auto& [name, judged] : record) {
    const std::string ours = eval_string("answers[" + ("'" + name + "'") + "]");
    // A row in `kDeparts` is still checked, against its own text, so the test also fails if the
    // difference from the record disappears.
    auto departs = kDeparts.find(name);
    EXPECT_EQ(ours, departs == kDeparts.end() ? judged : departs->second) << name;
  }
  // Catches what the per-URL try cannot, such as a syntax error in the generated list.
  EXPECT_TRUE(errors.empty());
}

// --- The network side -------------------------------------------------------------

// One host request as text.
std::string describe(const std::pair<uint32_t, HostRequest>& entry) {
  // The fetch id comes first in the text, so requests of different fetches in one list can be told
  // apart.
  const auto& [id, request] = entry;
  if (const auto* start = std::get_if<Start>(&request)) {
    const messages::UrlRequest& r = start->request;
    std::string headers;
    for (const auto& [name, value] : r.headers) headers += fmt::format("{}{}: {}", headers.empty() ? "" : ", ", name, value);
    // A body that is neither bytes nor a stream keeps this word. The PUT case with an empty string
    // body expects it too, although its content-type header is still sent.
    std::string body = "none";
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&r.body)) body = fmt::format("bytes {}", bytes->size());
    if (std::holds_alternative<messages::StreamedBody>(r.body)) body = "streamed";
    return fmt::format("{} Start {} {} [{}] {} {} cache {}", id, r.method, r.url, headers, body,
                       r.follow_redirects ? "follow" : "no-follow", r.cache_mode);
  }
  if (const auto* chunk = std::get_if<BodyChunk>(&request)) return fmt::format("{} BodyChunk {}", id, chunk->bytes.size());
  if (std::holds_alternative<BodyEnd>(request)) return fmt::format("{} BodyEnd", id);
  if (const auto* flow = std::get_if<FlowControl>(&request)) return fmt::format("{} Flow {}", id, flow->paused ? "pause" : "resume");
  // Cancel is what remains of the variant after the four tests above. A new alternative of
  // `HostRequest` needs its own branch, or it would be printed as a cancel.
  return fmt::format("{} Cancel", id);
}

// A step of a network case: a script, an answer of the fake network side,
// or a collection.
struct Script {
  // The body of an async function, so it may use `await`. Its `const` and `let` names end with the
  // step; what a later step needs goes on `globalThis`.
  const char* source;
};
// The id must match the order in which the script made its network fetches: 1 for the first in the
// context, 2 for the next. Local URLs take part in no such exchange.
struct Answer {
  uint32_t id;
  qel_core::net::Delivery delivery;
};
// Forces a garbage collection, which releases a response body the script no longer reaches. The
// resulting Cancel is expected from the `turn_requests` call that follows the step.
struct Collect {};
using Step = std::variant<Script, Answer, Collect>;

// Both lists are compared exactly, so an extra request fails a case just as a missing one does,
// and an empty `requests` says that nothing reached the engine side.
struct NetworkCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> requests;  // every host request, in order
  // The entries of the script's `out` array joined by `|`; empty when the script logs nothing.
  const char* log;
};

messages::Head head(uint16_t status, messages::HeaderList headers = {}) {
  return messages::Head{status, status == 200 ? "OK" : "", "http://h/a", std::move(headers), false};
}
// A different `fill` per chunk lets a case see where one chunk ends and the next begins in the
// joined body.
Answer chunk(uint32_t id, size_t size, uint8_t fill = 'a') {
  return Answer{id, messages::FetchEvent{messages::Chunk{std::vector<uint8_t>(size, fill)}}};
}
Answer event(uint32_t id, messages::FetchEvent e) { return Answer{id, std::move(e)}; }

// Adds the step runner. Its scripts stay suspended at an `await` between steps, and a later answer
// is what moves them on.
class FetchNetworkTest : public FetchTest {
 protected:
  // Runs the steps; after each the engine's per-turn work collects the
  // host requests.
  std::vector<std::string> run_case(const NetworkCase& c) {
    std::vector<std::string> seen;
    // Defines `log` and `out`, so it has to run before the first step, once in every new context.
    run(testing::kHarness);
    for (const Step& step : c.steps) {
      if (const auto* script = std::get_if<Script>(&step)) {
        // A rejection that the script does not catch is written to the log with its name and
        // message, so it appears in the comparison with the case's expected log.
        run(std::string("(async () => {\n") + script->source +
            "\n})().catch((e) => log('rejected ' + e.name + ': ' + e.message));");
      } else if (const auto* answer = std::get_if<Answer>(&step)) {
        // The step is const, so the delivery is copied. The jobs it wakes run inside this call, so
        // requests made by the resumed script are already queued for the collection below.
        deliver_in_entry(host(), answer->id, answer->delivery);
      } else {
        JS_RunGC(JS_GetRuntime(context()));
      }
      // Collecting after every step decides how an abort looks. Aborted in the same step as the
      // fetch, the Start is still in the list and is taken back, so nothing is seen; aborted in a
      // later step, the Start has left and a Cancel follows it.
      for (const auto& entry : turn_requests(host())) seen.push_back(describe(entry));
    }
    return seen;
  }
};

// The arrayBuffer case reads on both sides of each joint: the chunks hold 65536, 3 and 70000
// bytes, so offsets 65535 and 65536 are the last `a` and the first `b`, 65538 and 65539 the last
// `b` and the first `c`, 135539 bytes in all. In the streamed case one BodyWanted brings one
// answer: the stream gives 3 and then 6 bytes, and the third request finds it closed and yields
// BodyEnd.
TEST_F(FetchNetworkTest, HostRequestSequences) {
  using messages::End;
  using messages::FetchEvent;
  const std::string kDefault = "1 Start GET http://h/a [accept: */*] none follow cache 0";
  // In the slow reader case sixteen chunks of 65536 bytes make exactly 1048576, which is not yet
  // over `kPauseAfter`. The chunk of one byte passes it and causes the pause. The next 65536 bytes
  // arrive while paused, are still queued, and cause no second pause. The eighteen reads therefore
  // add up to 17 * 65536 + 1 = 1114113, and a single resume follows.
  const NetworkCase cases[] = {
      {"start: accept added, fragment cut",
       {Script{"fetch('http://h/a#frag')"}},
       {kDefault},
       ""},
      {"start: the request's own headers, body and options",
       {Script{"fetch('http://h/b', {method: 'POST', body: 'x', headers: {Accept: 'text/html', 'X-A': '1'},"
               " cache: 'no-store', redirect: 'manual'}); fetch('asset:/d.json', {method: 'PUT', body: '', cache: 'only-if-cached'})"}},
       {"1 Start POST http://h/b [accept: text/html, x-a: 1, content-type: text/plain;charset=UTF-8] bytes 1 no-follow cache 1",
        "2 Start PUT asset:/d.json [content-type: text/plain;charset=UTF-8, accept: */*] none follow cache 5"},
       ""},
      {"head and body read to the end: no cancel",
       {Script{"const r = await fetch('http://h/a'); log(r.status, r.statusText, r.url, r.redirected, r.headers.get('x-a'),"
               " [...r.headers.keys()].join()); log(await r.text())"},
        event(1, messages::Head{200, "OK", "http://h/a", {{"X-A", "1"}, {"Content-Type", "text/plain"}}, true}),
        chunk(1, 2, 'h'), chunk(1, 1, 'i'), event(1, End{}), Collect{}, Script{"fetch('data:,x')"}},
       {kDefault},
       "200 OK http://h/a true 1 content-type,x-a|hhi"},
      {"a body dropped unread is cancelled at the next fetch",
       {Script{"const r = await fetch('http://h/a'); log(r.status)"}, event(1, head(200)), Collect{},
        Script{"fetch('data:,x')"}, chunk(1, 4)},
       {kDefault, "1 Cancel"},
       "200"},
      {"a slow reader pauses once past 1 MiB and resumes at the next pull",
       {Script{"globalThis.r = await fetch('http://h/a')"}, event(1, head(200)),
        chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536),
        chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536),
        chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 65536), chunk(1, 1), chunk(1, 65536),
        Script{"const reader = r.body.getReader(); let n = 0;"
               " for (let i = 0; i < 18; i++) n += (await reader.read()).value.length; log(n);"
               " globalThis.last = reader.read()"},
        chunk(1, 7), event(1, End{}),
        Script{"const x = await last; log(x.value.length)"}},
       {kDefault, "1 Flow pause", "1 Flow resume"},
       "1114113|7"},
      {"a body of chunks read as one arrayBuffer: every byte in order, a buffer of exactly their length",
       {Script{"const b = new Uint8Array(await (await fetch('http://h/a')).arrayBuffer());"
               " log(b.length, b.buffer.byteLength, String.fromCharCode(b[0], b[65535], b[65536], b[65538], b[65539],"
               " b[b.length - 1]))"},
        event(1, head(200)), chunk(1, 65536, 'a'), chunk(1, 3, 'b'), chunk(1, 70000, 'c'), event(1, End{})},
       {kDefault},
       "135539 135539 aabbcc"},
      {"HEAD has a null body and ignores chunks; a 204 body cancels on a chunk",
       {Script{"const r = await fetch('http://h/a', {method: 'HEAD'}); log(r.body)"}, event(1, head(200)), chunk(1, 3),
        event(1, End{}), Script{"const r = await fetch('http://h/b'); log(r.status, r.body)"}, event(2, head(204)),
        chunk(2, 3)},
       {"1 Start HEAD http://h/a [accept: */*] none follow cache 0",
        "2 Start GET http://h/b [accept: */*] none follow cache 0", "2 Cancel"},
       "null|204 null"},
      {"redirect \"error\" refuses a redirect",
       {Script{"await fetch('http://h/a', {redirect: 'error'}).catch((e) => log(e.name, e.message))"},
        event(1, head(302, {{"Location", "http://h/b"}})), chunk(1, 2)},
       {"1 Start GET http://h/a [accept: */*] none no-follow cache 0", "1 Cancel"},
       "TypeError Network request failed: the response was a redirect and redirect is \"error\""},
      {"a refused grant carries code, permission and resource",
       {Script{"await fetch('http://h/a').catch((e) => log(e.name, e.message, e.code, e.permission, e.resource))"},
        Answer{1, qel_core::net::Refusal{"fetch GET http://h/a is not granted: no rule", "http://h/a"}}},
       {kDefault},
       "TypeError Network request failed: fetch GET http://h/a is not granted: no rule ERR_ACCESS_DENIED network "
       "http://h/a"},
      {"a failure after the head errors the body",
       {Script{"const r = await fetch('http://h/a'); await r.text().catch((e) => log(e.message))"},
        event(1, head(200)), chunk(1, 2), event(1, FetchEvent{messages::Failed{"connection reset"}}),
        event(1, End{})},
       {kDefault},
       "Network request failed: connection reset"},
      {"an abort before the Start leaves takes the Start back",
       {Script{"const c = new AbortController(); const p = fetch('http://h/a', {signal: c.signal}); c.abort();"
               " await p.catch((e) => log(e.name))"}},
       {},
       "AbortError"},
      {"an abort after the head cancels and errors the body",
       {Script{"globalThis.c = new AbortController(); globalThis.r = await fetch('http://h/a', {signal: c.signal})"},
        event(1, head(200)), Script{"const t = r.text(); c.abort(new Error('off')); await t.catch((e) => log(e.message))"},
        chunk(1, 3)},
       {kDefault, "1 Cancel"},
       "off"},
      {"cancelling the body cancels the request; later chunks change nothing",
       {Script{"const r = await fetch('http://h/a'); await r.body.cancel(); log('cancelled')"}, event(1, head(200)),
        chunk(1, 3), event(1, End{})},
       {kDefault, "1 Cancel"},
       "cancelled"},
      {"a streamed request body goes chunk by chunk",
       {Script{"let n = 0; const s = new ReadableStream({pull(c) { if (n++ < 2) c.enqueue(new Uint8Array(n * 3)); else c.close(); }});"
               " globalThis.p = fetch('http://h/a', {method: 'POST', body: s, duplex: 'half'}); log(s.locked)"},
        event(1, messages::BodyWanted{}), event(1, messages::BodyWanted{}), event(1, messages::BodyWanted{}),
        event(1, head(200)), Script{"log((await p).status)"}},
       {"1 Start POST http://h/a [accept: */*] streamed follow cache 0", "1 BodyChunk 3", "1 BodyChunk 6", "1 BodyEnd"},
       "true|200"},
      {"a string chunk of a request body rejects and cancels",
       {Script{"const s = new ReadableStream({pull(c) { c.enqueue('x'); }});"
               " await fetch('http://h/a', {method: 'POST', body: s, duplex: 'half'}).catch((e) => log(e.message))"},
        event(1, messages::BodyWanted{})},
       {"1 Start POST http://h/a [accept: */*] streamed follow cache 0", "1 Cancel"},
       "a request body chunk must be a Uint8Array"},
      {"a used stream body is refused before anything is queued",
       {Script{"const s = new ReadableStream(); const q = new Request('http://h/a', {method: 'POST', body: s, duplex: 'half'});"
               " s.getReader; q.body.getReader(); await fetch(q).catch((e) => log(e.message))"}},
       {},
       "the request body was used"},
  };
  for (const NetworkCase& c : cases) {
    // These lists belong to the fixture, so what one case left there must not be blamed on the
    // next.
    errors.clear();
    rejections.clear();
    // Runs before the log is read, because the steps are what fill `out`. The checks do not stop
    // the loop, so one run reports every failing case by name.
    EXPECT_EQ(run_case(c), c.requests) << c.name;
    EXPECT_EQ(eval_string("out.join('|')"), c.log) << c.name;
    EXPECT_TRUE(errors.empty()) << c.name << ": " << (errors.empty() ? "" : errors[0].text);
    // The cases write their fetch ids as literals, so each needs a context whose count starts
    // again. It also gets rid of fetches that a case left unfinished.
    reset_host();
    start();
  }
}

// The abort algorithm and a dropped body leave nothing behind in the
// signal: a long-lived signal keeps no closure per finished fetch.
TEST_F(FetchNetworkTest, FinishedFetchesLeaveTheSignal) {
  run(testing::kHarness);
  // Each response goes out of use when its iteration ends, and the next fetch starts only once the
  // previous head has arrived, which fixes the ids as 1, 2, 3.
  run("globalThis.c = new AbortController();"
      " (async () => { for (let i = 0; i < 3; i++) { const r = await fetch('http://h/a', {signal: c.signal}); } })()");
  for (uint32_t id = 1; id <= 3; ++id) {
    (void)turn_requests(host());
    // The Start was taken just before. The result of that call is thrown away, so a Cancel coming
    // out of it would be lost; the test relies on the bodies staying alive until the collection
    // below.
    deliver_in_entry(host(), id, messages::FetchEvent{head(200)});
  }
  JS_RunGC(JS_GetRuntime(context()));
  std::vector<std::string> seen;
  for (const auto& entry : turn_requests(host())) seen.push_back(describe(entry));
  // The order in which a collection releases the three bodies is not part of the test.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Cancel", "2 Cancel", "3 Cancel"}));
  // Looks at the signal's own record, since a leftover algorithm would be invisible to the script.
  with("c.signal", [](JSContext* ctx, JSValueConst signal) {
    auto record = abort::abort_signal_of(ctx, signal);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE((*record)->algorithms.empty());
  });
  // Aborting now reaches no fetch: nothing is queued.
  run("c.abort()");
  EXPECT_TRUE(turn_requests(host()).empty());
}

// A body released while the pending-cancel list is borrowed is still
// cancelled, by the next flush.
TEST_F(FetchNetworkTest, ABodyReleasedWhileTheCancelListIsBorrowedIsCancelledLater) {
  run(testing::kHarness);
  // The response is unused after its status is logged, but its body is not released before a
  // collection, which the test places inside the borrow.
  run("fetch('http://h/a').then((r) => log(r.status))");
  (void)turn_requests(host());
  deliver_in_entry(host(), 1, messages::FetchEvent{head(200)});
  EXPECT_EQ(eval_string("out.join('|')"), "200");
  std::shared_ptr<FetchHostState> shared = context_state().fetch->host;
  {
    // While this borrow is held, a body's release cannot add to the list and has to leave its id
    // in `late_cancels`. The block must end before `turn_requests`, whose flush needs the same
    // list.
    auto borrowed = shared->pending_cancels.borrow_mut();
    JS_RunGC(JS_GetRuntime(context()));
    // Read through the borrow itself, and shows that the release did not write into the list
    // behind it.
    EXPECT_TRUE(borrowed->empty());
  }
  std::vector<std::string> seen;
  for (const auto& entry : turn_requests(host())) seen.push_back(describe(entry));
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Cancel"}));
  // The late id is used up by the flush that reported it, so no second Cancel follows.
  EXPECT_TRUE(turn_requests(host()).empty());
}

// The arrays the reader hands out are over the very bytes each Chunk
// brought: neither the array made for the stream nor the stream's own
// transfer of its buffer copies them. A page that replaced
// `ArrayBuffer.prototype.transfer` changes nothing of that.
TEST_F(FetchNetworkTest, TheReadersArraysHoldTheChunksOwnBytes) {
  run(testing::kHarness);
  // If the stream went through the replaced method, the log would hold its error in place of
  // `done`. Every array is kept in `got`, so the buffers are still alive when their addresses are
  // compared.
  run("ArrayBuffer.prototype.transfer = () => { throw new Error('the page transfer ran'); };"
      " globalThis.got = []; (async () => { const r = await fetch('http://h/a'); const reader = r.body.getReader();"
      " for (;;) { const { done, value } = await reader.read(); if (done) break; got.push(value); } log('done') })()"
      ".catch((e) => log(e.message))");
  (void)turn_requests(host());
  deliver_in_entry(host(), 1, messages::FetchEvent{head(200)});
  // Addresses for comparison, never read through: the vectors that owned them have been moved
  // away.
  std::vector<const uint8_t*> delivered;
  for (const size_t size : {size_t{65536}, size_t{3}, size_t{20000}}) {
    messages::Chunk chunk{std::vector<uint8_t>(size)};
    // The pattern depends on the size, so the chunks differ at the same index. At index 2 the byte
    // is 14 + size modulo 256: 14 for 65536, 17 for 3, and 46 for 20000, which leaves 32.
    for (size_t i = 0; i < size; ++i) chunk.bytes[i] = static_cast<uint8_t>(i * 7 + size);
    delivered.push_back(chunk.bytes.data());
    // Moving a vector hands over its block, so the address noted above stays that of the chunk. A
    // copy here would allocate another block and the comparison would fail.
    deliver_in_entry(host(), 1, messages::FetchEvent{std::move(chunk)});
  }
  deliver_in_entry(host(), 1, messages::FetchEvent{messages::End{}});
  EXPECT_EQ(eval_string("out.join('|')"), "done");
  EXPECT_EQ(eval_string("got.map((a) => a.length + ':' + a[2] + ':' + a.buffer.byteLength).join()"),
            "65536:14:65536,3:17:3,20000:46:20000");
  for (size_t i = 0; i < delivered.size(); ++i) {
    with(fmt::format("got[{}]", i), [&](JSContext* ctx, JSValueConst array) {
      size_t size = 0;
      // Equal contents would not be enough, since a copy has those too; only the same address
      // shows that the block was taken over.
      EXPECT_EQ(JS_GetUint8Array(ctx, &size, array), delivered[i]) << "chunk " << i;
    });
  }
}

// The chunks' bytes, which the arrays take over rather than copy into the
// script's heap, still count against its limit while the script holds
// them, and stop counting once it lets them go; holding more than the
// limit stops the script as an allocation past it would.
TEST_F(FetchNetworkTest, ChunksCountAgainstTheHeapLimitWhileHeld) {
  constexpr size_t kMiB = 1 << 20;
  // Reads the account afresh at each call and holds the borrow just for that expression, so the
  // host is free to use it during the deliveries.
  const auto in_use = [&] { return (*host().vm.borrow())->account.in_use; };
  // Starts a reader that keeps every array it gets, then sends `count` chunks of 1 MiB. With 0 it
  // leaves the reader waiting, which gives a baseline with the fetch already set up.
  const auto deliver_chunks = [&](int count) {
    run(testing::kHarness);
    run("globalThis.got = []; (async () => { const reader = (await fetch('http://h/a')).body.getReader();"
        " for (;;) { const { done, value } = await reader.read(); if (done) break; got.push(value); } })()");
    (void)turn_requests(host());
    deliver_in_entry(host(), 1, messages::FetchEvent{head(200)});
    for (int i = 0; i < count; ++i) {
      deliver_in_entry(host(), 1, messages::FetchEvent{messages::Chunk{std::vector<uint8_t>(kMiB, 1)}});
    }
  };
  {
    deliver_chunks(0);
    const uint64_t before = in_use();
    for (int i = 0; i < 4; ++i) {
      deliver_in_entry(host(), 1, messages::FetchEvent{messages::Chunk{std::vector<uint8_t>(kMiB, 1)}});
    }
    EXPECT_GE(in_use(), before + 4 * kMiB);
    // Drops the arrays while the reader still waits. No chunk may be sent to this script
    // afterwards, as its loop would push into null.
    run("got = null");
    JS_RunGC(JS_GetRuntime(context()));
    // Less than one chunk may remain, which leaves room for small allocations unrelated to the
    // bytes.
    EXPECT_LT(in_use(), before + kMiB);
    EXPECT_FALSE(host().oom->load());
  }
  reset_host();
  host::HostOptions options;
  options.heap_limit = 16 * kMiB;
  start(options);
  // 24 MiB held against a limit of 16 MiB must stop the script on the way. The deliveries after
  // that find no live context and do nothing.
  deliver_chunks(24);
  EXPECT_TRUE(host().oom->load());
  EXPECT_FALSE(host().context.borrow()->has_value());
}

// Read as one arrayBuffer, a body holds the script heap's collected bytes
// and nothing of the chunks already copied into them.
TEST_F(FetchNetworkTest, ABodyReadAsOneBufferHoldsOnlyItsCollectedBytes) {
  constexpr size_t kMiB = 1 << 20;
  const auto in_use = [&] { return (*host().vm.borrow())->account.in_use; };
  run(testing::kHarness);
  // Starts at -1 so that a read that never finished cannot be taken for an empty body.
  run("globalThis.n = -1; fetch('http://h/a').then((r) => r.arrayBuffer()).then((b) => { n = b.byteLength; })");
  (void)turn_requests(host());
  deliver_in_entry(host(), 1, messages::FetchEvent{head(200)});
  // Taken after the head, so the response and the pending read are not counted. The subtraction in
  // the loop is unsigned and needs the account to stay at or above this value.
  const uint64_t before = in_use();
  uint64_t most_over = 0;
  for (size_t i = 1; i <= 48; ++i) {
    deliver_in_entry(host(), 1, messages::FetchEvent{messages::Chunk{std::vector<uint8_t>(kMiB, 1)}});
    // The block doubles as it grows: at most twice what it holds.
    const uint64_t held = in_use() - before;
    // The allowance after `i` chunks is `2 * i` MiB. At 33 chunks a doubling block of 64 MiB is
    // within 66; if the 33 MiB of chunks were also still held, the sum of 97 would be over.
    most_over = std::max<uint64_t>(most_over, held > 2 * i * kMiB ? held - 2 * i * kMiB : 0);
  }
  deliver_in_entry(host(), 1, messages::FetchEvent{messages::End{}});
  EXPECT_EQ(eval_string("String(n)"), std::to_string(48 * kMiB));
  EXPECT_EQ(most_over, 0u);
}

// A body read whole fits as long as the script's heap limit leaves room for
// it, whatever its chunks' sizes; past that it is a RangeError the script
// catches (announced by its Content-Length, at once), its fetch cancelled,
// and the script goes on. The chunks fall just short of 1 MiB, so a block
// doubling from the first stands just short of 16 MiB as the body passes
// it, and doubling again would ask for twice the body.
TEST_F(FetchNetworkTest, ABodyReadWholeIsRefusedOnlyPastTheRoomTheHeapLimitLeaves) {
  constexpr size_t kMiB = 1 << 20;
  constexpr size_t kChunk = kMiB - 7;
  const std::string refused = fmt::format("RangeError: {}", body::kBodyTooLarge);
  // One body read under a 32 MiB limit. `announced` sends its length in the head, so the refusal
  // can come before the first byte.
  struct Row {
    const char* name;
    size_t chunks;
    bool announced;
    std::string result;
    // The fetch is cancelled before this many chunks have come; none: never.
    std::optional<size_t> cancelled_by;
  };
  // 17 chunks are 17825673 bytes and fit in 32 MiB. 40 chunks are 41942760 and do not; 32 of them
  // already reach 33554208, just 224 bytes below the limit with nothing else in the heap, so the
  // refusal must have come by then. With the length announced the bound is 0, before any chunk.
  const Row rows[] = {
      {"fits", 17, false, fmt::format("read {}", 17 * kChunk), std::nullopt},
      {"fits, announced", 17, true, fmt::format("read {}", 17 * kChunk), std::nullopt},
      {"past the room", 40, false, refused, 32},
      {"past the room, announced", 40, true, refused, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_host();
    host::HostOptions options;
    options.heap_limit = 32 * kMiB;
    start(options);
    run(testing::kHarness);
    // Handles the refusal as a second argument to `then`, which puts the error's name and message
    // in `n`, where a finished read puts its length.
    run("globalThis.n = ''; fetch('http://h/a').then((r) => r.arrayBuffer())"
        ".then((b) => { n = 'read ' + b.byteLength; }, (e) => { n = e.name + ': ' + e.message; })");
    (void)turn_requests(host());
    messages::HeaderList headers;
    if (row.announced) headers.emplace_back("Content-Length", std::to_string(row.chunks * kChunk));
    deliver_in_entry(host(), 1, messages::FetchEvent{head(200, headers)});
    // Stands for no Cancel seen, and therefore also fails the upper bound of the rows that expect
    // one.
    size_t cancelled_after = SIZE_MAX;
    // At the top of a pass `i` chunks have been delivered. The loop makes one pass more than there
    // are chunks, so a Cancel caused by the last one is still collected before the break.
    for (size_t i = 0; i <= row.chunks; ++i) {
      for (const auto& entry : turn_requests(host()))
        if (describe(entry) == "1 Cancel") cancelled_after = std::min(cancelled_after, i);
      if (i == row.chunks) break;
      // Goes on after a Cancel as well: chunks that arrive late must neither disturb the settled
      // result nor stop the script.
      deliver_in_entry(host(), 1, messages::FetchEvent{messages::Chunk{std::vector<uint8_t>(kChunk, 1)}});
    }
    deliver_in_entry(host(), 1, messages::FetchEvent{messages::End{}});
    EXPECT_FALSE(host().oom->load());
    // The result is read by running script, which needs a live context, so the test ends here
    // without one.
    ASSERT_TRUE(host().context.borrow()->has_value()) << "the script was stopped";
    EXPECT_EQ(eval_string("n"), row.result);
    if (row.cancelled_by)
      EXPECT_LE(cancelled_after, *row.cancelled_by);
    else
      EXPECT_EQ(cancelled_after, SIZE_MAX);
  }
}

}  // namespace
}  // namespace qel_js::web::fetch
