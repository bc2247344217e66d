#include "qel_js/context/host_channel.h"

#include <gtest/gtest.h>

#include "qel_core/ambient/ambient.h"
#include "qel_js/dom/test_support.h"
#include "qel_js/protocol/json.h"
#include "qel_js/ui/environment.h"

namespace qel_js::inline context::host_channel {
namespace {

using qel_js::testing::HostFixture;
using deadline::Instant;
using namespace std::chrono_literals;

class HostChannelTest : public HostFixture {
 protected:
  // Files call `id` and keeps its outcome in globalThis.outcome<id>.
  void call(uint64_t id, const char* name, double timeout_ms, deadline::Instant now) {
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value promise(ctx, add_pending_call(ctx, id, name, timeout_ms, now));
      ASSERT_FALSE(promise.is_exception());
      handles::Value global = handles::global_object(ctx);
      JS_SetPropertyStr(ctx, global.get(), "pending", promise.release());
      auto r = host::evaluate(ctx,
                              "pending.then(v => { globalThis.outcome" + std::to_string(id) +
                                  " = 'ok:' + JSON.stringify(v); }, e => { globalThis.outcome" +
                                  std::to_string(id) + " = 'err:' + e.message + ':' + e.code; });",
                              "t.js", 0);
    });
  }
  void deliver(uint64_t id, Reply reply) {
    host::enter_js(host(), [&](JSContext* ctx) { deliver_reply(ctx, id, std::move(reply)); });
  }
  void sweep(deadline::Instant now) {
    host::enter_js(host(), [&](JSContext* ctx) { sweep_expired_calls(ctx, now); });
  }
  size_t pending() { return context_state().pending_host_calls.borrow()->size(); }
};

TEST_F(HostChannelTest, JsonReplyResolvesThePromise) {
  call(1, "greet", 0, {});
  auto reply = qel_util::json::parse(R"({"a": [1, 2.5, "x", true, null, -3, 18446744073709551615]})");
  ASSERT_TRUE(reply.has_value());
  deliver(1, std::move(*reply));
  EXPECT_EQ(eval_string("outcome1"), R"(ok:{"a":[1,2.5,"x",true,null,-3,18446744073709552000]})");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(HostChannelTest, ErrorReplyRejectsWithItsFields) {
  call(2, "save", 0, {});
  deliver(2, binding_error::BindingError{binding_error::ErrorClass::Error, "denied", {{"code", "ERR_QEL_HOST_ERROR"}}});
  EXPECT_EQ(eval_string("outcome2"), "err:denied:ERR_QEL_HOST_ERROR");
}

TEST_F(HostChannelTest, ExpiredCallRejectsWithTimedOutAndALateReplyIsDropped) {
  call(3, "slow", 1500, Instant{10s});
  sweep(Instant{11s + 499'999'999ns});
  EXPECT_EQ(eval_string("typeof outcome3"), "undefined");
  sweep(Instant{11500ms});  // a deadline equal to now is expired
  EXPECT_EQ(eval_string("outcome3"), "err:qel/host: slow timed out after 1500 ms:ETIMEDOUT");
  deliver(3, qel_util::JsonValue("late"));
  EXPECT_EQ(eval_string("outcome3"), "err:qel/host: slow timed out after 1500 ms:ETIMEDOUT");
  EXPECT_TRUE(errors.empty());
}

TEST_F(HostChannelTest, CallWithoutTimeOutIsNeverSwept) {
  call(4, "forever", 0, Instant{});
  sweep(Instant::max());
  EXPECT_EQ(pending(), 1u);
  deliver(99, qel_util::JsonValue(1));  // unknown id
  EXPECT_EQ(pending(), 1u);
}

TEST(TimeoutErrorTest, MessagePrintsWholeMillisecondsOrZero) {
  const std::pair<double, const char*> cases[] = {
      {1500, "qel/host: f timed out after 1500 ms"}, {1500.9, "qel/host: f timed out after 1500 ms"},
      {-1, "qel/host: f timed out after 0 ms"},      {INFINITY, "qel/host: f timed out after 0 ms"},
      {NAN, "qel/host: f timed out after 0 ms"},     {1e30, "qel/host: f timed out after 0 ms"},
  };
  for (const auto& [ms, text] : cases) {
    PendingHostCall call;
    call.name = "f";
    call.timeout_ms = ms;
    binding_error::BindingError e = timeout_error(call);
    EXPECT_EQ(e.message, text) << ms;
    ASSERT_EQ(e.fields.size(), 1u);
    EXPECT_EQ(e.fields[0], (std::pair<std::string, qel_util::JsonValue>{"code", "ETIMEDOUT"}));
  }
}


namespace op = qel_core::messages;

// `qel/host` in a context with a root element, whose handlers the script
// reaches with rootHandler(kind) and fireRoot(kind, event).
class HostModuleTest : public qel_js::testing::ModuleFixture {
 protected:
  void SetUp() override {
    dom::install_class_hooks();
    ModuleFixture::SetUp();
    host::enter_lock_only(host(), [](JSContext* ctx) { qel_js::testing::install_root_event_calls(ctx); });
  }
  std::string run(const std::string& body) { return run_module("import { host } from 'qel';\n" + body); }
  // The root's kind-62 listening changes since the last call: 1 on, 0 off.
  std::vector<uint8_t> host_listening() {
    std::vector<uint8_t> out;
    for (const auto& r : host().shared->pending_ops.take())
      if (const auto* l = r.get_if<op::SetEventListening>(); l && l->node == 1 && l->event == 62)
        out.push_back(l->listening);
    return out;
  }
};

TEST_F(HostModuleTest, AvailableWithTheEnvironmentsHostFlagAlone) {
  EXPECT_EQ(run("globalThis.out = host.available();"), "ok: false");
  qel_core::ambient::AmbientEnvironment env;
  env.native_host = true;
  host::environment_snapshot(host(), env, 1);
  EXPECT_EQ(run("globalThis.out = host.available();"), "ok: true");
  env.native_host = false;
  host::environment_snapshot(host(), env, 2);
  EXPECT_EQ(run("globalThis.out = host.available();"), "ok: false");
}

TEST_F(HostModuleTest, AHostEventOnTheRootReachesTheListenersOfItsName) {
  EXPECT_EQ(run(R"(
    const heard = [];
    host.on('ping', p => heard.push('a' + JSON.stringify(p)));
    host.on('ping', p => heard.push('b' + JSON.stringify(p)));
    host.on('pong', p => heard.push('c'));
    fireRoot(62, { type: 'event', event: 'ping', payload: { n: 1 } });
    fireRoot(62, { type: 'answer', event: 'ping', payload: 2 });
    fireRoot(62, { type: 'event', event: 'nobody', payload: 3 });
    fireRoot(62, 'not an object');
    globalThis.out = rootHandler(62) + ' ' + heard.join(',');
  )"),
            R"(ok: onHost a{"n":1},b{"n":1})");
  // The platform is told once, when the first listener came.
  EXPECT_EQ(host_listening(), std::vector<uint8_t>{1});
}

TEST_F(HostModuleTest, TheLastUnsubscribeClearsTheRootsHandlerAndAgainDoesNothing) {
  EXPECT_EQ(run(R"(
    const first = host.on('ping', () => {});
    const second = host.on('pong', () => {});
    const seen = [rootHandler(62)];
    first();
    seen.push(rootHandler(62));
    second();
    seen.push(rootHandler(62));
    second();
    first();
    globalThis.out = seen.join('|');
  )"),
            "ok: onHost|onHost|");
  EXPECT_EQ(host_listening(), (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(context_state().host_channel.borrow()->listeners.empty());
  EXPECT_TRUE(context_state().host_channel.borrow()->element_listeners.empty());
  // A new first listener sets it again.
  EXPECT_EQ(run("host.on('ping', () => {}); globalThis.out = rootHandler(62);"), "ok: onHost");
  EXPECT_EQ(host_listening(), std::vector<uint8_t>{1});
}

TEST_F(HostModuleTest, AThrowingListenerLetsTheOthersRunAndItsErrorComesAfterThem) {
  EXPECT_EQ(run(R"(
    const heard = [];
    host.on('ping', () => { throw new Error('first'); });
    host.on('ping', p => heard.push(p));
    host.on('ping', () => { throw new Error('second'); });
    host.on('ping', p => heard.push(p + 1));
    try { fireRoot(62, { type: 'event', event: 'ping', payload: 1 }); } catch (e) { heard.push(e.message); }
    globalThis.out = heard.join(',');
  )"),
            "ok: 1,2,first");
}

// A payload there and back: the converter the host channel sends with, then
// the one it delivers with.
JSValue round_trip(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  dom::JsResult<qel_util::JsonValue> json = protocol::js_to_native_value(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
  if (!json) return JS_EXCEPTION;
  return protocol::json_to_js(ctx, *json);
}

// Plain values come through as an outside runtime's JSON text round trip
// gives them (recorded once in the fixture's folder).
TEST_F(HostModuleTest, PlainPayloadsRoundTripAsJsonTextDoes) {
  const auto [fixture, expected] =
      qel_js::testing::read_recorded_run(std::string(QEL_SOURCE_DIR) + "/src/qel_js/context/testdata/host_payloads");
  ASSERT_FALSE(fixture.empty());
  ASSERT_FALSE(expected.empty());
  host::enter_lock_only(host(), [](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "roundTrip", JS_NewCFunction(ctx, round_trip, "roundTrip", 1));
  });
  EXPECT_EQ(run("globalThis.out = (" + fixture + ")(roundTrip);"), "ok: " + expected);
}

TEST_F(HostModuleTest, PayloadsLeaveOutFunctionsAndStopAtTheLimits) {
  host::enter_lock_only(host(), [](JSContext* ctx) {
    handles::Value global = handles::global_object(ctx);
    JS_SetPropertyStr(ctx, global.get(), "roundTrip", JS_NewCFunction(ctx, round_trip, "roundTrip", 1));
  });
  EXPECT_EQ(run(R"(
    class Shape {}
    const tried = [JSON.stringify(roundTrip({ f: () => 1, k: Shape, u: undefined, n: 1 })), JSON.stringify(roundTrip(undefined))];
    let deep = 0;
    // The innermost value at level 64 passes; one more level does not.
    for (let i = 0; i < 64; ++i) deep = [deep];
    tried.push(JSON.stringify(roundTrip(deep)).length);
    deep = [deep];
    try { roundTrip(deep); } catch (e) { tried.push(e.name + ': ' + e.message); }
    try { roundTrip([new Array(1048576).fill(0)]); } catch (e) { tried.push(e.name); }
    globalThis.out = tried.join(' | ');
  )"),
            "ok: {\"k\":null,\"n\":1} | null | 129 | RangeError: a native component value is nested deeper than 64 or "
            "has more than 1048576 entries | RangeError");
}

TEST(HostNames, MessageNamesAreOneTo256Bytes) {
  EXPECT_EQ(check_message_name("host.post", "")->message, "host.post: a message name is not empty");
  EXPECT_FALSE(check_message_name("host.post", std::string(256, 'a')));
  EXPECT_EQ(check_message_name("host.on", std::string(257, 'a'))->message,
            "host.on: a message name has at most 256 bytes (this one has 257)");
}

TEST(HostNames, FunctionNamesUseTheSafeSetWithoutTwoDots) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {{"save", true},           {"app.files:open-2_x", true}, {"", false},
                        {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"a..b", false},
                        {"a b", false},           {"a/b", false},               {"é", false}};
  for (const Case& c : cases) EXPECT_EQ(valid_function_name(c.name), c.valid) << c.name;
}

TEST(HostCallErrors, EachFailureHasItsMessageAndCode) {
  using Kind = HostCallError::Kind;
  struct Case {
    HostCallError error;
    const char* message;
    const char* code;
  };
  const Case cases[] = {
      {{Kind::AppFailure, "the printer is out of paper"}, "the printer is out of paper", "ERR_QEL_HOST_ERROR"},
      {{Kind::NotGranted, "files.open"},
       "qel/host: `files.open` is not granted: add it to capabilities.host in qel.json",
       "ERR_ACCESS_DENIED"},
      {{Kind::InvalidName, "a..b"},
       "qel/host: invalid function name \"a..b\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)", ""},
      {{Kind::NoHost}, "qel/host: this platform has no host", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"},
      {{Kind::TimedOut, "sum", 1500}, "qel/host: sum timed out after 1500 ms", "ETIMEDOUT"},
      {{Kind::TooManyCalls, "sum", 1024},
       "host.call(\"sum\"): 1024 calls already wait for the embedding app's answers", "ERR_QEL_QUOTA_EXCEEDED"},
  };
  for (const Case& c : cases) {
    const qel_core::executor::ServiceError converted = service_error_from(c.error);
    EXPECT_EQ(converted.message, c.message);
    EXPECT_EQ(converted.code(), c.code) << c.message;
    EXPECT_EQ(error_text(c.error), c.message);
  }
  const binding_error::BindingError refusal = binding_error_from({Kind::NotGranted, "files.open"});
  EXPECT_EQ(refusal.fields, (binding_error::Fields{
                                {"code", "ERR_ACCESS_DENIED"}, {"permission", "host"}, {"resource", "files.open"}}));
}

}  // namespace
}  // namespace qel_js::context::host_channel
