/*
 * These tests run script modules against `LayoutAnimation` and look at both of its effects: the
 * commands left in the host's pending operations and the timer set for the end callback. A test
 * first checks the text that the module run gives back, then drains the queue through the fixture.
 * Some tests replace the global `setTimeout` to record or count its calls, while another counts
 * the runtime's own timer table.
 */
#include "qel_js/animated/layout_animation.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "qel_js/test_support.h"

namespace qel_js::animated {
namespace {

namespace messages = qel_core::messages;

class LayoutAnimationTest : public testing::ModuleFixture {
 protected:
  std::string run_layout(const std::string& body) {
    return run_module("import { LayoutAnimation, motions } from 'qel';\n" + body);
  }
  // The layout-animation commands queued: their target node and the
  // duration of their first part (-1 without parts).
  std::vector<std::pair<uint32_t, float>> commands() {
    // Taking the pending operations empties the queue, so a second call sees only what was queued
    // since the first.
    std::vector<std::pair<uint32_t, float>> out;
    for (const messages::OpRecord& r : host().shared->pending_ops.take()) {
      const auto* command = r.get_if<messages::ViewCommand>();
      if (command == nullptr) continue;
      if (const auto* layout = std::get_if<messages::LayoutAnimationCommand>(&command->data)) {
        // The first part present is chosen in the order create, update, remove. A configuration of
        // `{duration: 120, update: {}}` is therefore reported through its update part as 120.
        const auto& part = layout->create ? layout->create : layout->update ? layout->update : layout->remove;
        out.emplace_back(command->node, part ? part->duration : -1.0f);
      }
    }
    return out;
  }
};

// Without a duration the command takes 300 ms and the end callback's timer
// is set with an undefined delay; with one, the timer takes it.
TEST_F(LayoutAnimationTest, ConfigureNextQueuesOnTheRootAndTimesTheCallback) {
  // The replaced `setTimeout` only records its delay. The third call passes no callback, so just
  // two delays are joined.
  ASSERT_EQ(run_layout(R"(
    const delays = [];
    globalThis.setTimeout = (fn, ms) => { delays.push(String(ms)); };
    LayoutAnimation.configureNext({create: {type: 'linear'}}, () => {});
    LayoutAnimation.configureNext({duration: 120, update: {}}, () => {});
    LayoutAnimation.configureNext({duration: 50});
    globalThis.out = delays.join();)"),
            "ok: undefined,120");
  // The third configuration has a duration but no parts, so its command is still queued and shows
  // as -1.
  EXPECT_EQ(commands(), (std::vector<std::pair<uint32_t, float>>{{1, 300.0f}, {1, 120.0f}, {1, -1.0f}}));
}

// With the runtime's own setTimeout, a configuration without a duration
// still sets the end callback's timer (with no delay) and throws nothing.
TEST_F(LayoutAnimationTest, ConfigureNextWithoutADurationSetsTheEndTimer) {
  ASSERT_EQ(run_layout("LayoutAnimation.configureNext({create: {type: 'linear'}}, () => {}); globalThis.out = 'set';"),
            "ok: set");
  EXPECT_EQ(commands(), (std::vector<std::pair<uint32_t, float>>{{1, 300.0f}}));
  EXPECT_EQ(host().shared->timers.timers.borrow()->table.size(), 1u);
}

// A getter that throws while the configuration is read must stop the call before either effect.
// The script catches the getter's own error, and the timer count stays at 0.
TEST_F(LayoutAnimationTest, AFailedDecodeQueuesNothingAndSetsNoTimer) {
  ASSERT_EQ(run_layout(R"(
    let timers = 0;
    globalThis.setTimeout = () => { timers += 1; };
    let message = 'no error';
    try {
      LayoutAnimation.configureNext({ get duration() { throw new Error('from getter'); } }, () => {});
    } catch (e) { message = e.message; }
    globalThis.out = message + ' ' + timers;)"),
            "ok: from getter 0");
  EXPECT_TRUE(commands().empty());
}

// Comparing the JSON text also pins the order of the members. With only a duration given, the type
// defaults to `easeInEaseOut` and the property to `opacity`, and the update part carries no
// property.
TEST_F(LayoutAnimationTest, CreateAndTheConstants) {
  EXPECT_EQ(run_layout("globalThis.out = JSON.stringify(LayoutAnimation.create(200));"),
            R"(ok: {"duration":200,"create":{"type":"easeInEaseOut","property":"opacity"},)"
            R"("update":{"type":"easeInEaseOut"},"delete":{"type":"easeInEaseOut","property":"opacity"}})");
  EXPECT_EQ(run_layout("globalThis.out = JSON.stringify(LayoutAnimation.create(5, 'linear', 'scaleXY').delete);"),
            R"(ok: {"type":"linear","property":"scaleXY"})");
  EXPECT_EQ(run_layout("globalThis.out = [LayoutAnimation.Types.spring, LayoutAnimation.Properties.opacity,"
                       " typeof LayoutAnimation.Presets.linear, Object.keys(LayoutAnimation).join(' '),"
                       " typeof motions.fadeInUp].join();"),
            "ok: spring,opacity,object,configureNext create Types Properties Presets easeInEaseOut linear spring,"
            "object");
}

// The shortcuts are called without arguments and the script sets no output, hence the `undefined`
// in the expected text.
TEST_F(LayoutAnimationTest, PresetShortcutsConfigureTheirPreset) {
  ASSERT_EQ(run_layout("LayoutAnimation.spring(); LayoutAnimation.linear();"), "ok: undefined");
  const auto queued = commands();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].first, 1u);
  EXPECT_GT(queued[0].second, 0.0f) << "the spring preset has its parts";
  EXPECT_GT(queued[1].second, 0.0f);
}

}  // namespace
}  // namespace qel_js::animated
