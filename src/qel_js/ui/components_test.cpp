/*
 * Checks the settling of native calls from both ends: settle_call with outcomes made by hand, and
 * answer_core_call with results as the core gives them. Most promise checks file a call, settle
 * it, then read what the script's handlers stored in globals named after the call id. The deadline
 * and memory checks file a native resolve function instead, which records what it sees while it is
 * being called. The library walk and the touch dispatch have short tests of their own.
 */
#include "qel_js/ui/components.h"

#include <gtest/gtest.h>

#include "qel_js/context/native_functions.h"
#include "qel_js/test_support.h"
#include "qel_util/clock.h"

namespace qel_js::inline ui::components {
namespace {

using qel_js::testing::HostFixture;

// Each call is filed and settled in separate script entries, as when the work finishes later.
class SettleCallTest : public HostFixture {
 protected:
  void file(uint32_t id) {
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value promise(ctx, new_call_promise(ctx, id));
      ASSERT_FALSE(promise.is_exception());
      handles::Value global = handles::global_object(ctx);
      // Each filing overwrites the global `p`. That does no harm, because the handlers are
      // attached to the promise in the same entry, and they write to a global of their own, such
      // as out2 for call 2.
      JS_SetPropertyStr(ctx, global.get(), "p", promise.release());
      auto r = host::evaluate(ctx,
                              "p.then(v => { globalThis.out" + std::to_string(id) + " = 'ok:' + v; }, e => {"
                              " globalThis.out" + std::to_string(id) + " = e.constructor.name + ':' + e.message; });",
                              "t.js", 0);
    });
  }
  // False covers a settled promise, a rejected one and an unknown id alike; true means that the
  // settling function itself threw.
  bool settle(uint32_t id, CallOutcome outcome) {
    bool threw = false;
    host::enter_js(host(), [&](JSContext* ctx) { threw = settle_call(ctx, id, std::move(outcome)); });
    return threw;
  }
};

// Sets just the name and the nested libraries, which is what the walk and its checks use.
modules::loader::LibraryRecord library(std::string name, std::vector<modules::loader::LibraryRecord> nested = {}) {
  modules::loader::LibraryRecord r;
  r.module_name = std::move(name);
  r.nested = std::move(nested);
  return r;
}

TEST(FlattenLibraries, PreOrder) {
  // The tree has to be a named variable: the walk returns pointers into it. Here d, nested in b,
  // must come before b's sibling c.
  modules::loader::LibraryRecord a = library("a", {library("b", {library("d")}), library("c")});
  std::vector<std::string> names;
  for (const modules::loader::LibraryRecord* l : flatten_libraries(a)) names.push_back(l->module_name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d", "c"}));
  modules::loader::LibraryRecord alone = library("alone");
  auto flat = flatten_libraries(alone);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0], &alone);
}

// Three ways through settle_call: a maker that succeeds, an error given directly, whose class
// picks the script constructor, and a maker that fails, which becomes a plain Error with the
// maker's message.
TEST_F(SettleCallTest, ValueResolvesAndErrorsReject) {
  file(1);
  file(2);
  file(3);
  EXPECT_FALSE(settle(1, ValueMaker([](JSContext* ctx) -> qel_util::Result<JSValue> { return JS_NewInt32(ctx, 5); })));
  EXPECT_FALSE(settle(2, binding_error::BindingError{binding_error::ErrorClass::RangeError, "too far", {}}));
  EXPECT_FALSE(settle(3, ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return qel_util::fail("no value"); })));
  EXPECT_EQ(eval_string("[out1, out2, out3].join()"), "ok:5,RangeError:too far,Error:no value");
}

TEST_F(SettleCallTest, UnknownIdDropsTheOutcomeQuietly) {
  bool made = false;
  EXPECT_FALSE(settle(9, ValueMaker([&](JSContext* ctx) -> qel_util::Result<JSValue> {
    made = true;
    return JS_NewInt32(ctx, 1);
  })));
  // The maker must not have run at all: without an entry, settle_call returns before it makes a
  // value.
  EXPECT_FALSE(made);
  file(4);
  settle(4, binding_error::BindingError{});
  // A second settle of the same id finds nothing.
  EXPECT_FALSE(settle(4, binding_error::BindingError{}));
  EXPECT_TRUE(errors.empty());
}

class TouchDispatchTest : public HostFixture {};

TEST_F(TouchDispatchTest, RunsInAFullEntryAndRefusesNesting) {
  std::vector<std::pair<uint32_t, uint8_t>> seen;
  context_state().touch_dispatcher = [&](JSContext*, uint32_t node, uint8_t kind, const std::shared_ptr<const void>&) {
    seen.emplace_back(node, kind);
    // Depth 1 shows that the dispatcher runs inside one script entry, not outside of it and not in
    // a nested one.
    EXPECT_EQ(host().depth, 1u);
  };
  host::run_touch_dispatch(host(), 4, 17, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint8_t>{4, 17}));
  // The death check runs its statement in a child process, so the aborted entry leaves this test's
  // host untouched.
  EXPECT_DEATH(host::enter_js(host(), [&](JSContext*) { host::run_touch_dispatch(host(), 1, 1, nullptr); }),
               "nested asynchronous JS runtime entry");
}


// --- Answers of the calls the core ran ---------------------------------------

namespace cc = qel_core::records;

// Time moves here just when a test advances the manual clock, so deadlines can be compared
// exactly.
class CoreAnswerTest : public qel_js::testing::ClockedHostFixture<qel_util::ManualClock> {
 protected:
  // Files call `id` with a resolve function that records, in order, the
  // entry's deadline and what it was given, then advances the clock by a
  // second (the work the call's continuation does).
  void file_recording(uint32_t id) {
    host::enter_js(host(), [&](JSContext* ctx) {
      // This function stands in the table directly, with no promise behind it. settle_call
      // therefore runs it at once, inside the entry, where the entry's deadline can be read.
      JSValue resolve = native_functions::new_native_function(
          ctx, {"resolve", 1}, [this](JSContext* c, JSValueConst, int argc, JSValueConst* argv, bool, std::span<const JSValue>) {
            // Read before the clock advances below, though the deadline is fixed when the entry
            // begins.
            deadlines.push_back(host().cells->deadline);
            handles::Value text(c, JS_JSONStringify(c, argc > 0 ? argv[0] : JS_UNDEFINED, JS_UNDEFINED, JS_UNDEFINED));
            handles::CString shown(c, text.get());
            // JSON.stringify gives undefined, not a text, for undefined, so that case is written
            // out by name.
            given.push_back(JS_IsUndefined(argc > 0 ? argv[0] : JS_UNDEFINED) ? "undefined" : shown.str());
            clock.advance(std::chrono::seconds(1));
            return JS_UNDEFINED;
          });
      // One function serves as both resolve and reject. Each HeldValue owns a reference, hence the
      // duplicate for the second.
      auto table = context_state().promise_table.borrow_mut();
      (*table)[id] = state::PromiseFunctions{handles::HeldValue(ctx, resolve), handles::HeldValue(ctx, JS_DupValue(ctx, resolve))};
    });
  }
  std::vector<std::optional<deadline::Instant>> deadlines;
  std::vector<std::string> given;
};

// If the first entry begins at t with a budget B, its deadline is t + B. Its resolve function
// advances the clock by one second, so the second deadline is t + 1 s + B. A deadline shared by
// both answers would give a difference of zero.
TEST_F(CoreAnswerTest, EachAnswerIsAnEntryWithItsOwnDeadline) {
  file_recording(1);
  file_recording(2);
  components::answer_core_call(host(), 1, cc::CallResult(cc::AnswerValue(qel_util::JsonValue(3))));
  components::answer_core_call(host(), 2, cc::CallResult(cc::AnswerValue{}));
  ASSERT_EQ(deadlines.size(), 2u);
  ASSERT_TRUE(deadlines[0] && deadlines[1]);
  // The second entry began a second later and got the whole budget again.
  EXPECT_EQ(*deadlines[1] - *deadlines[0], std::chrono::seconds(1));
  EXPECT_EQ(given, (std::vector<std::string>{"3", "undefined"}));
  // Between entries no deadline is set and the depth is back at zero.
  EXPECT_FALSE(host().cells->deadline);
  EXPECT_EQ(host().depth, 0u);
}

// Call 3 gets an image, call 4 an error and call 5 a JSON object. The shared handler tells an
// image by its `bytes` property and prints any other value as JSON.
TEST_F(CoreAnswerTest, ValuesImagesAndErrorsReachTheScript) {
  for (uint32_t id : {3u, 4u, 5u}) {
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "p", new_call_promise(ctx, id));
      const std::string out = "globalThis.out" + std::to_string(id);
      auto r = host::evaluate(ctx,
                              "p.then(v => { " + out + " = v && v.bytes ? v.type + ' ' + new Uint8Array(v.bytes).join() :"
                              " JSON.stringify(v); }, e => { " + out + " = e.constructor.name + ':' + e.message; });",
                              "t.js", 0);
      ASSERT_TRUE(r.has_value());
    });
  }
  // The type is not set here, so the expected text also pins the record's default, image/png.
  cc::ImageAnswer image;
  image.bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  components::answer_core_call(host(), 3, cc::CallResult(cc::AnswerValue(std::move(image))));
  // The error's code does not reach the script: the expected text has the class Error and the
  // message.
  components::answer_core_call(host(), 4, std::unexpected(cc::CallError{cc::kPanicked, "a panic"}));
  qel_util::json::JsonObject object;
  object.emplace("value", qel_util::JsonValue(3));
  components::answer_core_call(host(), 5, cc::CallResult(cc::AnswerValue(qel_util::JsonValue(std::move(object)))));
  EXPECT_EQ(eval_string("[out3, out4, out5].join('|')"), "image/png 1,2,3|Error:a panic|{\"value\":3}");
}

TEST_F(CoreAnswerTest, OutOfMemoryIsReportedOnceAndStopsLaterAnswers) {
  file_recording(6);
  file_recording(7);
  // Sets the flag by hand instead of exhausting the memory. The answer to call 6 still runs its
  // resolve function, and the error is reported once for that entry.
  host().oom->store(true);
  components::answer_core_call(host(), 6, cc::CallResult(cc::AnswerValue{}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.ends_with(host::kOutOfMemory)) << errors[0].text;
  // The stop is recorded: the next answer runs nothing and reports nothing.
  components::answer_core_call(host(), 7, cc::CallResult(cc::AnswerValue{}));
  EXPECT_EQ(errors.size(), 1u);
  // The one recorded value is from call 6; the function filed for call 7 was not called.
  EXPECT_EQ(given.size(), 1u);
}

// No call 7 is filed in this test: the stop comes from entering the script again, not from the id.
TEST_F(CoreAnswerTest, AnAnswerInsideAnEntryStops) {
  EXPECT_DEATH(host::enter_js(host(), [&](JSContext*) { components::answer_core_call(host(), 7, cc::CallResult()); }),
               "nested asynchronous JS runtime entry");
}

}  // namespace
}  // namespace qel_js::ui::components
