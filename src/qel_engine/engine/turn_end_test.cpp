// The end of the turn through the running engine: size reports and the
// event count, chunk imports that this host cannot load (and chunks that
// arrive), the frame request, animation-frame callbacks and the completion
// callbacks of finished animations.
#include "qel_engine/engine/turn_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/executor/task.h"
#include "qel_engine/engine/script_fetches.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/frames.h"
#include "qel_js/context/state.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace ee = qel_core::messages;
namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_engine::testing::RecordingSink;
using ::testing::ElementsAre;

// Spelled out again instead of taken from `kNoChunkLoading`, so a change of the header's text
// fails the cases that quote it.
constexpr std::string_view kRefused = "this host does not load chunks (the app was built split)";

// Runs each case against its own engine, on the test's thread. A case sets up `sink`, calls
// `start`, feeds events with `dispatch` or script with `run`, then ends a turn with `run_turn` or
// `finish_turn` and reads what reached the sink, the script's log or the channel. Neither
// `dispatch` nor `run` ends the turn, which is what lets a case gather several changes into one
// report.
class TurnEnd : public ::testing::Test {
 protected:
  // Start-up ends with a turn end of its own, so chunks the source imports are offered to the sink
  // before this returns. `accept_chunk` has to be set before the call.
  void start(std::string_view source) {
    engine.start_with(source, sink);
    ASSERT_TRUE(engine.state);
  }
  // GoogleTest runs this even when an ASSERT ended the case early, so the engine is stopped before
  // the fixture's members are destroyed.
  void TearDown() override { engine.stop(); }

  bool dispatch(EngineEvent event) { return dispatch_event(*engine.state, std::move(event), engine.record->receiver); }
  void run(std::string_view code) {
    qel_js::host::enter_js(*engine.state->host, [&](JSContext* ctx) {
      // QuickJS expects a zero byte right behind the given length, which a `string_view` does not
      // promise. The string literals the cases pass have one; a cut-out part of a longer string
      // would not.
      JSValue result = JS_Eval(ctx, code.data(), code.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
      // A non-fatal failure, so that the lambda still reaches the `JS_FreeValue` below.
      if (JS_IsException(result)) ADD_FAILURE() << "the case threw";
      JS_FreeValue(ctx, result);
    });
  }
  // The engine's own messages of that tag, taken out of its channel; the
  // others are dispatched.
  std::vector<EngineEvent> take_posted(ee::EngineEventTag tag) {
    std::vector<EngineEvent> taken;
    std::vector<EngineEvent> others;
    // `try_recv` does not block, so the loop ends as soon as the channel is empty. Both groups
    // keep the order in which they were posted.
    while (auto event = engine.record->receiver.try_recv()) {
      (event->tag() == tag ? taken : others).push_back(std::move(*event));
    }
    // Dispatched only after the channel was drained: a message that one of these posts stays in
    // the channel for the next call and is not part of `taken`.
    for (EngineEvent& other : others) EXPECT_TRUE(dispatch(std::move(other)));
    return taken;
  }
  std::string global_string(std::string_view expression) {
    std::string out;
    qel_js::host::enter_js(*engine.state->host, [&](JSContext* ctx) {
      JSValue result = JS_Eval(ctx, expression.data(), expression.size(), "case.js", JS_EVAL_TYPE_GLOBAL);
      // Null when the conversion to a string throws; `out` then stays empty. `JS_FreeCString`
      // accepts null, so the clean-up needs no branch.
      const char* text = JS_ToCString(ctx, result);
      if (text != nullptr) out = text;
      JS_FreeCString(ctx, text);
      JS_FreeValue(ctx, result);
    });
    return out;
  }
  // Moves the engine's clock on by hand, so frames do not depend on real time. The cases use steps
  // of 20ms, each long enough for the animation-frame callbacks waiting at its start to run.
  bool advance(std::chrono::milliseconds by) {
    return advance_clock(*engine.state, by, engine.record->receiver, true);
  }

  qel_engine::testing::ScriptEngine engine;
  // Shared with the engine: the case keeps this handle to set `accept_chunk` and to read the
  // recorded calls. `take_calls` empties the record, so each expectation covers just what happened
  // since the previous one.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// A request host that keeps every request in flight and records which
// ones the core cancels.
class KeepingRequests final : public qel_core::net::RequestLink {
 public:
  // The call is recorded before the refusal is decided, so a refused request shows up in `calls`
  // as well. Returning nothing means accepted: the request then stays open until the case delivers
  // its answer.
  std::optional<qel_core::net::Refusal> submit_request(std::uint32_t queue, std::uint32_t id, ee::UrlRequest request) override {
    calls.push_back(fmt::format("submit {} {} {} {}", queue, id, request.method, request.url));
    if (request.url == refused_url) return qel_core::net::Refusal{"not granted here", request.url};
    return std::nullopt;
  }
  std::optional<qel_core::net::Delivery> complete(ee::AssetResponse&) override { return std::nullopt; }
  void finish_asset_load(ee::AssetRequest) override {}
  // Kept apart from `calls`, so a case can compare cancellations as (queue, id) pairs or check
  // that there were none.
  void cancel_request(std::uint32_t queue, std::uint32_t id) override { cancelled.emplace_back(queue, id); }
  // Just the size of the piece is noted: a body piece of two bytes for request 1 on queue 1 reads
  // "piece 1 1 2".
  void write_body(std::uint32_t queue, std::uint32_t id, std::vector<std::uint8_t> piece) override {
    calls.push_back(fmt::format("piece {} {} {}", queue, id, piece.size()));
  }
  void end_body(std::uint32_t queue, std::uint32_t id) override { calls.push_back(fmt::format("end {} {}", queue, id)); }
  void set_paused(std::uint32_t queue, std::uint32_t id, bool paused) override {
    calls.push_back(fmt::format("paused {} {} {}", queue, id, paused));
  }
  bool requests_pending() const override { return true; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cancelled;
  std::vector<std::string> calls;
  std::string refused_url;
};

TEST_F(TurnEnd, TheCoresRequestsThatNobodyWaitsForAreCancelledOnce) {
  start("");
  auto requests = std::make_shared<KeepingRequests>();
  qel_core::state::CoreState& core = *engine.state->core_state;
  // Has to be in place before the turn ends, because the sweep in `finish_turn` reports
  // cancellations to the core's current request host.
  core.request_host = requests;
  // The slot stands for the waiting task. It must live to the end of the case, or request 4 would
  // be swept like request 6, whose slot dies at the closing brace of the next statement.
  std::optional<qel_core::net::Slot> kept = core.core_requests.add(4);
  { std::optional<qel_core::net::Slot> dropped = core.core_requests.add(6); }
  // The sweep finds 6 released and cancels it as {0, 6}, the core's requests being on queue 0. It
  // also forgets the entry, so the second `finish_turn` has nothing left to cancel.
  finish_turn(*engine.state);
  EXPECT_EQ(requests->cancelled, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 6}}));
  EXPECT_TRUE(core.core_requests.contains(4));
  finish_turn(*engine.state);
  EXPECT_EQ(requests->cancelled.size(), 1u);
}

// The script's fetches leave at the turn's end on the request host's queue
// 1; a refused one is answered at once with the refusal's code; a streamed
// body's pieces go out as the answers ask for them.
TEST_F(TurnEnd, TheScriptsFetchesGoToTheRequestHostAtTheTurnsEnd) {
  start("");
  auto requests = std::make_shared<KeepingRequests>();
  requests->refused_url = "http://far/";
  engine.state->core_state->request_host = requests;
  // The streamed body gives one piece of two bytes and closes in the same `pull`. That is where
  // "piece 1 1 2" and "end 1 1" further down come from. `duplex: 'half'` is what the fetch
  // standard demands for a stream as body.
  run("globalThis.seen = [];"
      " const body = new ReadableStream({ pull(c) { c.enqueue(new Uint8Array(2)); c.close(); } });"
      " fetch('http://h/a', { method: 'POST', body, duplex: 'half' }).then((r) => seen.push(r.status));"
      " fetch('http://far/').catch((e) => seen.push(e.code + ' ' + e.message));");
  // Both fetches leave in this one turn end, with ids in the order of the `fetch` calls. The
  // refusal of the second is answered within it, so its `catch` has already run when `seen` is
  // read below.
  finish_turn(*engine.state);
  EXPECT_THAT(requests->calls, ElementsAre("submit 1 1 POST http://h/a", "submit 1 2 GET http://far/"));
  EXPECT_EQ(global_string("seen.join('|')"), "ERR_ACCESS_DENIED Network request failed: not granted here");
  // The host asks for body data twice before the head arrives, enough for the single piece and for
  // the end of the body.
  deliver_fetch_events(*engine.state, 1, ee::FetchEvent{ee::BodyWanted{}});
  deliver_fetch_events(*engine.state, 1, ee::FetchEvent{ee::BodyWanted{}});
  deliver_fetch_events(*engine.state, 1, ee::FetchEvent{ee::Head{200, "OK", "http://h/a", {}, false}});
  finish_turn(*engine.state);
  EXPECT_THAT(requests->calls,
              ElementsAre("submit 1 1 POST http://h/a", "submit 1 2 GET http://far/", "piece 1 1 2", "end 1 1"));
  EXPECT_EQ(global_string("seen.join('|')"), "ERR_ACCESS_DENIED Network request failed: not granted here|200");
  // Neither the refused fetch nor the answered one may be cancelled at the host.
  EXPECT_TRUE(requests->cancelled.empty());
}

TEST_F(TurnEnd, SizesAndTheEventCountAreReportedOnceEach) {
  start("");
  (void)sink->take_calls();
  // The main window's size comes through the event path and is recorded under window number 1. The
  // two other windows' reports are put into the core by hand.
  ASSERT_TRUE(dispatch(ee::RootSize{{640, 480}}));
  engine.state->core_state->node_points.push_back({5, 300, 200});
  // Window 3 is queued after window 5 and is expected after it: reports keep the order of the list
  // and are not sorted by window.
  engine.state->core_state->node_points.push_back({3, 10, 20});
  ASSERT_TRUE(dispatch(ev::ElementEvent{ev::NoPayload{}, 1, EventKind::PressDown}));
  ASSERT_TRUE(dispatch(ev::ElementEvent{ev::NoPayload{}, 1, EventKind::PressUp}));
  // Two element events in one turn give a single report with the running total, "count 2". One
  // more event later gives "count 3", not "count 1".
  run_turn(*engine.state);
  EXPECT_THAT(sink->take_calls(), ElementsAre("resize 1 640x480", "resize 5 300x200", "resize 3 10x20", "count 2"));
  // The turn before moved the sizes out of the core and remembered the count 2, so this one finds
  // nothing to tell.
  run_turn(*engine.state);
  EXPECT_TRUE(sink->take_calls().empty()) << "nothing changed since the last report";
  ASSERT_TRUE(dispatch(ev::ElementEvent{ev::NoPayload{}, 1, EventKind::PressDown}));
  run_turn(*engine.state);
  EXPECT_THAT(sink->take_calls(), ElementsAre("count 3"));
}

TEST_F(TurnEnd, ChunksThisHostCannotLoadFailTheImportsThatWaitForThem) {
  // The platform would load b.js itself; a.js and c.js it refuses.
  sink->accept_chunk = [](const std::string& name) { return name == "b.js"; };
  start(R"(
    const told = (label) => [() => console.log(label + ' loaded'), e => console.log(label + ' ' + e.name + ': ' + e.message)];
    __qel_import('a.js').then(...told('a'));
    __qel_import('b.js', ['c.js']).then(...told('b'));
  )");
  // Start-up's own turn end offered each name once, in request order.
  EXPECT_THAT(sink->take_calls(), ElementsAre("chunk a.js", "chunk b.js", "chunk c.js"));
  // Holding the failures back here lets the case look at the script while the imports are still
  // pending, and then deliver them itself.
  std::vector<EngineEvent> posted = take_posted(ee::EngineEventTag::ChunkLoaded);
  ASSERT_EQ(posted.size(), 2u) << "one message per refused name";
  std::vector<std::string> names;
  for (EngineEvent& event : posted) {
    const auto* chunk = event.get_if<ee::ChunkLoaded>();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->kind, ee::ChunkLoaded::Kind::Failed);
    EXPECT_EQ(chunk->failure, kRefused);
    names.push_back(chunk->name);
  }
  // b.js is missing because the sink accepted it; no outcome for it is ever delivered in this
  // case.
  EXPECT_THAT(names, ElementsAre("a.js", "c.js"));
  EXPECT_TRUE(engine.js_lines().empty()) << "nothing settles before the failures arrive";

  for (EngineEvent& event : posted) ASSERT_TRUE(dispatch(std::move(event)));
  // The import of b.js lists c.js as a chunk it also needs. The failure of c.js alone rejects it,
  // with both names in the message, although b.js itself is still loading.
  EXPECT_THAT(engine.js_lines(),
              ElementsAre(fmt::format("a TypeError: could not load chunk 'a.js': {}", kRefused),
                          fmt::format("b TypeError: could not load chunk 'c.js' (for 'b.js'): {}", kRefused)));
  // A second failure of the same chunk finds no import waiting.
  ASSERT_TRUE(dispatch(ee::ChunkLoaded{.kind = ee::ChunkLoaded::Kind::Failed, .name = "a.js", .failure = "again"}));
  EXPECT_EQ(engine.js_lines().size(), 2u);
  run_turn(*engine.state);
  // `take_requested` empties the script's list of wanted names, so a later turn end does not offer
  // a.js or c.js to the sink again.
  EXPECT_TRUE(take_posted(ee::EngineEventTag::ChunkLoaded).empty()) << "each name is asked for once";
}

TEST_F(TurnEnd, ALoadedChunkResumesItsImportAndFilesItsSourceMap) {
  sink->accept_chunk = [](const std::string&) { return true; };
  start(R"(
    __qel_import('d.js').then(ns => console.log('d ' + ns.v), e => console.log('failed ' + e.message));
  )");
  EXPECT_THAT(sink->take_calls(), ElementsAre("chunk d.js"));
  EXPECT_TRUE(take_posted(ee::EngineEventTag::ChunkLoaded).empty()) << "the platform posts it";
  auto map = std::make_shared<const std::string>(R"({"version":3})");
  // The case plays the platform here: since the sink accepted d.js, the outcome has to come from
  // outside the engine.
  ASSERT_TRUE(dispatch(ee::ChunkLoaded{
      .kind = ee::ChunkLoaded::Kind::Source, .name = "d.js", .code = "export const v = 42;", .source_map = map}));
  EXPECT_THAT(engine.js_lines(), ElementsAre("d 42"));
  ASSERT_FALSE(engine.state->reporter->source_maps.empty());
  // The name is filed with a colon behind it, the form in which a stack frame writes it before the
  // line number.
  EXPECT_EQ(engine.state->reporter->source_maps.back().name, "d.js:");
  const auto* text = std::get_if<symbolicate::MapText>(&engine.state->reporter->source_maps.back().map);
  ASSERT_NE(text, nullptr) << "not read before an error names the chunk";
  // Comparing two `shared_ptr`s compares addresses, so equal text in a second string would not
  // pass.
  EXPECT_EQ(text->owner, map) << "shared, not copied";
}

// Chunks that come with the bundle are in its chunk table before it runs:
// its imports of them need no load, and an import of any other chunk is
// still asked of the platform.
TEST_F(TurnEnd, TheSetupsChunksAreThereBeforeTheBundleRuns) {
  sink->accept_chunk = [](const std::string&) { return true; };
  EngineSetup setup = qel_engine::testing::script_setup(R"(
    __qel_import('given.js').then(ns => console.log('given ' + ns.v), e => console.log('failed ' + e.message));
    __qel_import('other.js');
  )");
  auto map = std::make_shared<const std::string>(R"({"version":3})");
  // Chunks have to be in the setup before `start_setup`, since the bundle's imports run during
  // start-up.
  setup.chunks.push_back(
      {.kind = ee::ChunkLoaded::Kind::Source, .name = "given.js", .code = "export const v = 7;", .source_map = map});
  engine.start_setup(std::move(setup), sink);
  ASSERT_TRUE(engine.state);
  EXPECT_THAT(engine.js_lines(), ElementsAre("given 7"));
  // `given.js` was found in the chunk table and never reaches the sink. The import of `other.js`
  // stays pending; the case needs just its request.
  EXPECT_THAT(sink->take_calls(), ElementsAre("chunk other.js")) << "only the chunk the setup lacks is asked for";
  ASSERT_FALSE(engine.state->reporter->source_maps.empty());
  EXPECT_EQ(engine.state->reporter->source_maps.back().name, "given.js:");
}

TEST_F(TurnEnd, AnErrorInALoadedChunkIsReportedAtItsSourcePosition) {
  sink->accept_chunk = [](const std::string&) { return true; };
  start(R"(
    __qel_import('e.js').then(ns => ns.fail());
  )");
  // Empties the sink's record and proves that the import is waiting, so the chunk dispatched below
  // resumes it and `ns.fail()` runs.
  EXPECT_THAT(sink->take_calls(), ElementsAre("chunk e.js"));
  // Line 2 of the chunk, from its first column on, comes from line 11 of
  // src/chunk.ts.
  auto map = std::make_shared<const std::string>(R"({"version":3,"sources":["./src/chunk.ts"],"mappings":";AAUA"})");
  ASSERT_TRUE(dispatch(ee::ChunkLoaded{.kind = ee::ChunkLoaded::Kind::Source,
                                       .name = "e.js",
                                       .code = "export function fail() {\n  throw new Error('chunk broke');\n}",
                                       .source_map = map}));
  std::vector<std::string> reported;
  for (const std::string& line : engine.logger.lines) {
    if (line.starts_with("ERROR js: ")) reported.push_back(line);
  }
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].starts_with("ERROR js: unhandled rejection: Error: chunk broke")) << reported[0];
  // The text searched for stops after the line number, so the case does not depend on the column.
  EXPECT_NE(reported[0].find("(src/chunk.ts:11:"), std::string::npos) << reported[0];
  EXPECT_EQ(reported[0].find("(e.js:"), std::string::npos) << reported[0];
  // The bundle's frame ends in the chunk's name, embedded: it stays.
  EXPECT_NE(reported[0].find("(bundle.js:2:"), std::string::npos) << reported[0];
}

TEST_F(TurnEnd, AFrameIsRequestedOnceWhileWorkWaitsForTheTick) {
  start("");
  (void)sink->take_calls();
  run_turn(*engine.state);
  EXPECT_TRUE(sink->take_calls().empty()) << "nothing waits for a frame";

  run("requestAnimationFrame(() => console.log('frame'))");
  run_turn(*engine.state);
  EXPECT_THAT(sink->take_calls(), ElementsAre("frame"));
  // The callback still waits, but `frame_requested` has stayed set since the last turn, and
  // `finish_turn` asks only while it is clear. The tick in the `advance` below clears it.
  run_turn(*engine.state);
  EXPECT_TRUE(sink->take_calls().empty()) << "no tick came: the request is still outstanding";
  ASSERT_TRUE(advance(20ms));
  EXPECT_THAT(engine.js_lines(), ElementsAre("frame"));
  ASSERT_TRUE(advance(20ms));
  EXPECT_TRUE(sink->take_calls().empty()) << "the callback ran; nothing waits any more";

  // A next-frame waiter counts while its task holds it.
  qel_core::executor::TaskCellRef cell = qel_core::executor::TaskCellRef::make();
  // The list and the local `cell` now both own the waiter. Its use count of 2 passes the `> 1`
  // check in `frame_work_waits`.
  engine.state->core_state->frame_waiters.push_back(cell);
  run_turn(*engine.state);
  EXPECT_THAT(sink->take_calls(), ElementsAre("frame"));
  ASSERT_TRUE(advance(20ms));
  (void)sink->take_calls();
  cell = qel_core::executor::TaskCellRef::make();
  engine.state->core_state->frame_waiters.push_back(cell);
  // Leaves the list as the sole owner, so the use count is 1 and the waiter no longer counts. The
  // cell from before lost its outside owner when `cell` was assigned anew above.
  cell = {};
  run_turn(*engine.state);
  EXPECT_TRUE(sink->take_calls().empty()) << "a waiter its task let go of waits for nothing";
}

TEST_F(TurnEnd, FrameCallbacksOfOneFrameShareItsTimeStamp) {
  start(R"(
    globalThis.seen = [];
    requestAnimationFrame(t => {
      seen.push(['a', t]);
      requestAnimationFrame(u => seen.push(['c', u]));
    });
    requestAnimationFrame(t => seen.push(['b', t]));
    globalThis.show = () => console.log(JSON.stringify(seen));
  )");
  // The first step runs a and b with one time stamp. c is registered while a runs and has to wait
  // for the second step, so `seen` ends up as a, b, c.
  ASSERT_TRUE(advance(20ms));
  run("show()");
  ASSERT_TRUE(advance(20ms));
  run("show(); console.log(String(seen[0][1] === seen[1][1] && seen[2][1] > seen[0][1]))");
  const std::vector<std::string> lines = engine.js_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex(R"(\[\["a",[0-9.]+\],\["b",[0-9.]+\]\])"));
  // The first output without its closing bracket must be the start of the second:
  // `[["a",t],["b",t]]` grows to `[["a",t],["b",t],["c",u]]`, with the earlier entries unchanged.
  EXPECT_THAT(lines[1], ::testing::StartsWith(lines[0].substr(0, lines[0].size() - 1) + ",[\"c\","))
      << "the callback registered during the frame ran at the next";
  EXPECT_EQ(lines[2], "true");
}

TEST_F(TurnEnd, AnimationAnswersSettleTheirPendingEntriesByKind) {
  start(R"(
    globalThis.logged = (label) => (v) => console.log(label + ' ' + JSON.stringify(v));
    globalThis.thrower = () => { throw new Error('callback broke'); };
    globalThis.watch = (p, label) => { p.then(logged(label)); };
  )");
  namespace an = qel_js::animated;
  // Fills the pending table and the composite runs by hand, as if these animations had been
  // started, so the case controls each id, kind and composite.
  qel_js::host::enter_lock_only(*engine.state->host, [&](JSContext* ctx) {
    qel_js::handles::Value global = qel_js::handles::global_object(ctx);
    auto global_fn = [&](const char* name) { return qel_js::handles::property(ctx, global.get(), name); };
    // Registers one pending animation and hands its promise to the script's `watch`, which logs
    // the settled value under `label`. A composite of 0 is used for the entries that belong to
    // none.
    auto pend = [&](std::uint32_t id, JSValueConst callback, std::uint32_t composite, an::CompletionKind kind,
                    const char* label) {
      qel_js::handles::Value promise(ctx, an::register_pending(ctx, id, callback, composite, kind));
      ASSERT_FALSE(promise.is_exception());
      qel_js::handles::Value text = qel_js::handles::new_string(ctx, label);
      JSValue argv[2] = {promise.get(), text.get()};
      // `JS_Call` does not take over its arguments, so the two handles keep owning them; the
      // returned value is the caller's to free.
      JS_FreeValue(ctx, JS_Call(ctx, global_fn("watch").get(), JS_UNDEFINED, 2, argv));
    };
    qel_js::handles::Value cb4_label = qel_js::handles::new_string(ctx, "cb4");
    JSValue cb4_argv = cb4_label.get();
    // Calling `logged('cb4')` yields the function that does the logging, and that function is the
    // callback registered for id 4.
    qel_js::handles::Value cb4(ctx, JS_Call(ctx, global_fn("logged").get(), JS_UNDEFINED, 1, &cb4_argv));
    pend(4, cb4.get(), 0, an::CompletionKind::Finished, "p4");
    pend(6, JS_UNDEFINED, 0, an::CompletionKind::Stopped, "p6");
    pend(8, JS_UNDEFINED, 0, an::CompletionKind::Value, "p8");
    // The callback throws, yet p10 must still resolve. Its composite 20 names 10 as the current
    // run, so this answer also ends that run.
    pend(10, global_fn("thrower").get(), 20, an::CompletionKind::Finished, "p10");
    pend(12, JS_UNDEFINED, 22, an::CompletionKind::Finished, "p12");
    qel_js::state::JsContextState* st = qel_js::state::context_state(ctx);
    auto composites = st->animation.composites.borrow_mut();
    (*composites)[20] = {10};
    // Composite 22 started a newer run since 12 began.
    (*composites)[22] = {30};
  });
  ee::FrameResultList list;
  // The kind registered for an id picks the shape of its answer. 4 gives its finished flag, and 6
  // gives 1.5. 8 has `has_value` false, so it gives 0 and the 9 in `value` is ignored. 14 was
  // never registered, and the second answer for 4 finds its entry already gone; both leave no
  // trace. 10 and 12 give their finished flags.
  list.results = {{.has_value = false, .value = 0, .animation_id = 4, .finished = true},
                  {.has_value = true, .value = 1.5f, .animation_id = 6, .finished = false},
                  {.has_value = false, .value = 9, .animation_id = 8, .finished = true},
                  {.has_value = false, .value = 0, .animation_id = 14, .finished = true},
                  {.has_value = false, .value = 0, .animation_id = 10, .finished = true},
                  {.has_value = false, .value = 0, .animation_id = 12, .finished = false},
                  {.has_value = false, .value = 0, .animation_id = 4, .finished = false}};
  ASSERT_TRUE(dispatch(std::move(list)));
  // The log follows the order of the answers, and for id 4 the callback runs before the promise's
  // `then`.
  EXPECT_THAT(engine.js_lines(),
              ElementsAre(R"(cb4 {"finished":true})", R"(p4 {"finished":true})", R"(p6 {"value":1.5})", "p8 0",
                          R"(p10 {"finished":true})", R"(p12 {"finished":false})"));
  EXPECT_EQ(std::count_if(engine.logger.lines.begin(), engine.logger.lines.end(),
                          [](const std::string& l) { return l.find("callback broke") != std::string::npos; }),
            1)
      << "a throwing callback is reported and its promise still resolves";
  qel_js::host::enter_lock_only(*engine.state->host, [&](JSContext* ctx) {
    qel_js::state::JsContextState* st = qel_js::state::context_state(ctx);
    EXPECT_TRUE(st->animation.pending.borrow()->empty());
    auto composites = st->animation.composites.borrow();
    // Zero means that no run is current: the run of 10 matched and was cleared. The answer for 12
    // did not match the current run 30, so that one stays.
    EXPECT_EQ(composites->at(20).run_id, 0u) << "its own run ended";
    EXPECT_EQ(composites->at(22).run_id, 30u) << "an older run's answer leaves the newer run alone";
  });
}

}  // namespace
}  // namespace qel_engine::engine
