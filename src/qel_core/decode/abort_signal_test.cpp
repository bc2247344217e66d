#include "qel_core/decode/abort_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::decode {
namespace {

using element::HostResult;
using element::HostValue;

// A JSON host whose signal objects answer `addEventListener` by keeping the
// listener, so that a test can fire it as the script's controller would;
// `refuse` makes the call fail as a throwing method does.
class ListeningHost final : public element::JsonHost {
 public:
  HostResult<HostValue> call_method(HostValue v, std::string_view name, std::span<const HostValue> args) override {
    calls.push_back(std::string(name) + " " + describe(args[0]) + " " + describe(args[2]));
    if (refuse) return std::unexpected(std::string("a JS exception was thrown"));
    listener = args[1];
    (void)v;
    return make_undefined();
  }
  // Runs the listener kept from the last call.
  void fire() { function_of(listener)(*this); }

  std::vector<std::string> calls;
  HostValue listener;
  bool refuse = false;

 private:
  element::NativeClosure function_of(HostValue v) { return closures_.at(v.word0); }
  HostResult<HostValue> make_function(element::NativeClosure closure) override {
    auto made = JsonHost::make_function(closure);
    if (made) closures_[made->word0] = std::move(closure);
    return made;
  }
  std::map<uint64_t, element::NativeClosure> closures_;
};

DecodeResult<FieldState<SharedAbortState>> signal_of(element::JsonHost& host, std::string_view json) {
  return field_opt_signal(Input{host, element::push_node(host, *qel_util::json::parse(json))});
}

TEST(AbortSignalOption, PresenceAndRefusals) {
  element::JsonHost host;
  EXPECT_EQ(signal_of(host, "{}")->presence, Presence::NotGiven);
  EXPECT_EQ(signal_of(host, R"({"signal": null})")->presence, Presence::Null);
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"signal": {}})", "`signal`: expected an AbortSignal, got {}"},
      {R"({"signal": 5})", "`signal`: expected an AbortSignal, got 5"},
      {R"({"signal": {"aborted": "no"}})", R"(`signal`: expected an AbortSignal, got {"aborted":"no"})"},
      // Not aborted and nothing to listen on.
      {R"({"signal": {"aborted": false}})", R"(`signal`: expected an AbortSignal, got {"aborted":false})"},
      {R"({"signal": {"aborted": false, "addEventListener": null}})",
       R"(`signal`: expected an AbortSignal, got {"aborted":false,"addEventListener":null})"},
      // It has `addEventListener`, but the listener cannot be installed: the
      // operation must not run with a state that can never abort.
      {R"({"signal": {"aborted": false, "addEventListener": 1}})", "`signal`: `addEventListener` cannot be called here"},
  };
  for (const auto& [json, error] : refusals) {
    SCOPED_TRACE(json);
    auto decoded = signal_of(host, json);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), error);
  }
}

TEST(AbortSignalOption, AnAbortedSignalNeedsNoListener) {
  ListeningHost host;
  auto decoded = signal_of(host, R"({"signal": {"aborted": true, "addEventListener": 1}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->presence, Presence::Given);
  EXPECT_TRUE((*decoded->value)->is_aborted());
  EXPECT_TRUE(host.calls.empty());
}

TEST(AbortSignalOption, TheListenerAbortsOnceAndWakesEachWaiterOnce) {
  ListeningHost host;
  auto decoded = signal_of(host, R"({"signal": {"aborted": false, "addEventListener": 1}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(host.calls, std::vector<std::string>{R"(addEventListener "abort" {"once":true})"});
  SharedAbortState state = *decoded->value;
  EXPECT_FALSE(state->is_aborted());
  // The listener holds references of its own.
  EXPECT_GT(state.use_count(), 1);

  std::vector<int> woken;
  state->wait([&] { woken.push_back(1); });
  state->wait([&] { woken.push_back(2); });
  host.fire();
  EXPECT_TRUE(state->is_aborted());
  host.fire();
  EXPECT_EQ(woken, (std::vector<int>{1, 2}));
  // A waiter that comes after the abort is woken at once.
  state->wait([&] { woken.push_back(3); });
  EXPECT_EQ(woken, (std::vector<int>{1, 2, 3}));
}

TEST(AbortSignalOption, AFailedInstallOnARealMethodFailsTheDecode) {
  ListeningHost host;
  host.refuse = true;
  auto decoded = signal_of(host, R"({"signal": {"aborted": false, "addEventListener": 1}})");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), "`signal`: a JS exception was thrown");
}

TEST(AbortState, AbortFromAnotherThreadWakesTheWaiter) {
  auto state = std::make_shared<AbortState>();
  std::atomic<int> woken{0};
  state->wait([&] { woken.fetch_add(1); });
  std::thread other([state] { abort(*state); });
  other.join();
  abort(*state);
  EXPECT_EQ(woken.load(), 1);
  EXPECT_TRUE(state->is_aborted());
}

}  // namespace
}  // namespace qel_core::decode
