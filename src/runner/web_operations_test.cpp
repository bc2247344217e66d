// The web classes under a page that replaces the globals they are built
// on, through the runner headless: a library that redefines
// `ArrayBuffer.prototype.detached`, or replaces `Promise`,
// `queueMicrotask`, `DataView`, `JSON`, `setTimeout`, `AbortController`,
// `AbortSignal`, `DOMException` or `WeakRef`, changes what its own code
// sees and nothing of what the streams, abort signals and fetch classes
// do; a URL refused for a NUL in it says so with the NUL escaped; and a
// time zone the runner does not know names where zones come from.
// Each case is its own application, which logs one line and quits (a
// guard timer quits it with "ops: hung" when a promise never settles).
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

// `body` is the body of an async function that answers the line to log.
constexpr std::string_view kFrame = R"(
import {{ mount }} from "qel";
import {{ Application }} from "qel/desktop";
import {{ element, prop }} from "qel:rt";
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#e2e8f0" }});
  return page;
}});
const quitLater = setTimeout;
quitLater(() => {{ console.log("ops: hung"); Application.quit(); }}, 4000);
(async () => {{
{}
}})().then((line) => console.log("ops: " + line), (e) => console.log("ops: failed " + e))
  .finally(() => Application.quit());
)";

TEST(WebOperationsScenario, TheWebClassesKeepTheEngineOperationsTheyWereSetUpWith) {
  struct Case {
    const char* what;
    const char* body;
    const char* line;
  };
  const Case cases[] = {
      {"a detached accessor of the page's runs at no byte-stream step",
       R"(
  let calls = 0;
  Object.defineProperty(ArrayBuffer.prototype, "detached",
                        { get() { calls++; return true; }, configurable: true });
  let controller;
  const stream = new ReadableStream({ type: "bytes", start(c) { controller = c; } });
  const reader = stream.getReader();
  controller.enqueue(new Uint8Array([1, 2, 3]));
  const first = await reader.read();
  reader.releaseLock();
  const byob = stream.getReader({ mode: "byob" });
  const pending = byob.read(new Uint8Array(4));
  controller.byobRequest.view[0] = 9;
  controller.byobRequest.respond(1);
  const second = await pending;
  return `read ${first.value.length} then ${second.value.length} bytes; the page's getter ran ${calls} times`;
)",
       "ops: read 3 then 1 bytes; the page's getter ran 0 times"},
      {"the classes are built after the page replaced Promise, queueMicrotask, DataView and JSON",
       R"(
  globalThis.Promise = function () { throw new Error("the page's Promise"); };
  globalThis.queueMicrotask = undefined;
  globalThis.DataView = function () { throw new Error("the page's DataView"); };
  globalThis.JSON = undefined;
  const [a, b] = new ReadableStream({ start(c) { c.enqueue("x"); c.close(); } }).tee();
  const one = await a.getReader().read();
  const two = await b.getReader().read();
  const written = [];
  await new ReadableStream({ start(c) { c.enqueue("p"); c.close(); } })
    .pipeTo(new WritableStream({ write(chunk) { written.push(chunk); } }));
  const text = await Response.json({ a: 1 }).text();
  const bytes = new ReadableStream({ type: "bytes",
    pull(c) { c.byobRequest.view[0] = 7; c.byobRequest.respond(1); } });
  const got = await bytes.getReader({ mode: "byob" }).read(new Uint8Array(new ArrayBuffer(2)).subarray(0, 1));
  return `tee ${one.value}${two.value} piped ${written.join("")} json ${text} byob ${got.value[0]}`;
)",
       "ops: tee xx piped p json {\"a\":1} byob 7"},
      {"signals and writable streams after the page replaced the timer and the abort classes",
       R"(
  const RealPromise = Promise;
  const Signal = AbortSignal;
  const controller = new AbortController();
  globalThis.setTimeout = undefined;
  globalThis.AbortController = undefined;
  globalThis.AbortSignal = undefined;
  globalThis.DOMException = function () { throw new Error("the page's DOMException"); };
  globalThis.WeakRef = undefined;
  const written = [];
  await new WritableStream({ write(chunk) { written.push(chunk); } }).getWriter().write("w");
  const timed = Signal.timeout(5);
  const any = Signal.any([controller.signal]);
  const request = new Request("https://x.example/", { signal: controller.signal });
  controller.abort();
  await new RealPromise((resolve) => quitLater(resolve, 100));
  return `wrote ${written} timed ${timed.reason.name} any ${any.reason.name} request ${request.signal.aborted}`;
)",
       "ops: wrote w timed TimeoutError any AbortError request true"},
      {"a URL refused for a NUL in it",
       R"(
  try { new URL("a\0b"); } catch (e) { return e.constructor.name + " " + e.message; }
  return "parsed";
)",
       "ops: TypeError Invalid URL: a\\u0000b"},
      {"a time zone the runner has no record of",
       R"(
  try { new Intl.DateTimeFormat("en", { timeZone: "Mars/Olympus" }); } catch (e) { return e.constructor.name + " " + e.message; }
  return "made";
)",
       "ops: RangeError Invalid time zone specified: Mars/Olympus (qel knows the device's zone, UTC, offsets such as "
       "+08:00 and the zones that the `zones` of qel:rt's i18n bundle lists)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(fmt::format(kFrame, c.body), "Operations");
    ASSERT_TRUE(app.compiled());
    const RunResult run = run_app(app);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("INFO js: ") + c.line + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("uncaught"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace runner
