// The text host's answers to the editable-text service and its pending
// change record, on a real service with no window.
#include "qel_platform_windows/richedit/text_host.h"

#include <gtest/gtest.h>

#include <chrono>

#include "os/testing/available.h"
#include "os/textedit/textedit_values.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::richedit {
namespace {

namespace te = os::textedit;
using namespace std::chrono_literals;

// Builds a configured pair for each test and counts the two callbacks, so tests can tell a request
// to redraw from a flush of changes. One-shot timers and the cached library outlive a single test,
// so both are reset around it.
class TextHostTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    auto made = create_text_services({}, 6, [this] { ++repaints; }, [this] { ++flushes; }, kFieldPropertyBits);
    ASSERT_TRUE(made);
    pair = std::move(*made);
  }
  void TearDown() override {
    // The pair goes first, while its timers are still known. Availability must be restored before
    // the library is loaded again, or the next test would inherit the failed load.
    destroy_host(pair);
    timer::reset_for_testing();
    os::testing::reset_availability();
    reset_text_services_for_testing();
    UiFixture::TearDown();
  }
  TextHost& host() { return *pair.host; }
  // Sends WM_CHAR with a repeat count of 1 through `pre_edit_selection`, so a typed character
  // exercises both the range tracking and the service's notifications.
  void type(char16_t c) { (void)pre_edit_selection(*pair.services, host(), 0x0102, c, 1); }
  // Pumps messages until no one-shot timer is waiting, for up to 500 ms.
  void settle() { run_loop::pump_until([] { return timer::pending_for_testing() == 0; }, 500ms); }

  HostPair pair;
  int repaints = 0;
  int flushes = 0;
};

TEST_F(TextHostTest, TheConfigurationLeavesNoPendingChangeAndNoFlush) {
  EXPECT_FALSE(host().pending.any());
  EXPECT_FALSE(host().pending.edit_range_set);
  // A timer left over from the configuration would get its chance to fire here.
  settle();
  EXPECT_EQ(flushes, 0);
}

TEST_F(TextHostTest, ChangesOfOneTurnArmOneDeferredNotification) {
  type(u'a');
  type(u'b');
  EXPECT_TRUE(host().pending.text_changed);
  EXPECT_TRUE(host().pending.selection_changed);
  EXPECT_EQ(timer::pending_for_testing(), 1u);
  // The typed range is kept for the language of new text.
  EXPECT_TRUE(host().pending.edit_range_set);
  EXPECT_EQ(host().pending.edit_start, 0u);
  // The two characters add [0, 1) and [1, 2), which merge into [0, 2).
  EXPECT_EQ(host().pending.edit_end, 2u);
  settle();
  EXPECT_EQ(flushes, 1);
}

TEST_F(TextHostTest, ACompositionThatStartsAndEndsBeforeAFlushEndsEarly) {
  // Leaves one character with the caret after it, so the composition below starts at 1 in a text
  // of length 1. Taking the record removes the typing from the later checks.
  type(u'x');
  (void)host().take_pending();
  // Notifications are sent to the host directly, so no text is composed and only the
  // record-keeping is tested.
  EXPECT_EQ(host().notify(te::EN_STARTCOMPOSITION, nullptr), os::S_OK);
  EXPECT_TRUE(host().composition_open);
  EXPECT_EQ(host().pending.composition_state, 1u);
  EXPECT_EQ(host().pending.composition_start, 1u);
  EXPECT_EQ(host().pending.composition_text_end, 1u);
  (void)host().notify(te::EN_ENDCOMPOSITION, nullptr);
  EXPECT_FALSE(host().composition_open);
  EXPECT_TRUE(host().pending.composition_ended_early);
  EXPECT_FALSE(host().pending.composition_ended);
  EXPECT_EQ(host().pending.composition_state, 0u);
  // A flushed start makes the end an ordinary one.
  (void)host().notify(te::EN_STARTCOMPOSITION, nullptr);
  (void)host().take_pending();
  (void)host().notify(te::EN_ENDCOMPOSITION, nullptr);
  EXPECT_TRUE(host().pending.composition_ended);
  EXPECT_FALSE(host().pending.composition_ended_early);
}

TEST_F(TextHostTest, CaretWidthsBelowTwoBecomeOne) {
  // Covers both sides of the limit: 1 is the largest width that is raised or kept at 1, and 2 the
  // smallest stored as given.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}};
  for (const auto& [given, stored] : cases) {
    host().create_caret(given, 20);
    EXPECT_EQ(host().caret_width, stored) << given;
    EXPECT_EQ(host().caret_height, 20);
  }
}

TEST_F(TextHostTest, WhileSuppressedInvalidationsAreDroppedAndScrollsOnlyMarked) {
  // Setup may already have asked for repaints, and `needs_repaint` starts true, so both are
  // cleared to make the later checks mean something.
  repaints = 0;
  host().suppress = true;
  host().needs_repaint = false;
  host().invalidate_rect(nullptr, false);
  EXPECT_FALSE(host().needs_repaint);
  EXPECT_EQ(repaints, 0);
  host().set_scroll_pos(te::SB_VERT, 4, true);
  EXPECT_TRUE(host().needs_repaint);
  EXPECT_EQ(repaints, 0);
  // A notification while suppressed arms nothing.
  (void)host().notify(te::EN_CHANGE, nullptr);
  EXPECT_EQ(timer::pending_for_testing(), 0u);
  host().suppress = false;
  host().invalidate_rect(nullptr, false);
  EXPECT_EQ(repaints, 1);
}

TEST_F(TextHostTest, AServiceTimerSetTwiceIsOneEntryAndItsBeatFlushes) {
  // Counted as a difference because the service may already have set timers of its own.
  const size_t before = host_timers_for_testing();
  ASSERT_TRUE(host().set_timer(7, 10));
  ASSERT_TRUE(host().set_timer(7, 10));
  EXPECT_EQ(host_timers_for_testing(), before + 1);
  // Nothing was edited, so a flush here shows that a beat runs the change callback without a
  // pending change. The timer is periodic, so more than one may arrive.
  run_loop::pump_until([&] { return flushes > 0; }, 500ms);
  EXPECT_GE(flushes, 1);
  host().kill_timer(7);
  EXPECT_EQ(host_timers_for_testing(), before);
}

TEST_F(TextHostTest, TheHostAnswersForItsOwnInterfacesOnly) {
  EXPECT_TRUE(host().answers_interface(&kIidUnknown));
  EXPECT_TRUE(host().answers_interface(&te::IID_ITextHost));
  EXPECT_TRUE(host().answers_interface(&te::IID_ITextHost2));
  // A real text-service id, but one that belongs to the service and not to the host.
  EXPECT_FALSE(host().answers_interface(&te::IID_ITextServices2));
  EXPECT_FALSE(host().answers_interface(nullptr));
}

TEST_F(TextHostTest, ALibraryWithoutItsCreationExportGivesNoServicesAndLogsTheNode) {
  // The setup has already cached a working library, so the switch takes effect only with the
  // reload that follows.
  os::testing::set_available(te::kFeatureCreateExport, false);
  reset_text_services_for_testing();
  qel_testing::CapturingLogger log;
  EXPECT_FALSE(create_text_services({}, 12, nullptr, nullptr, kFieldPropertyBits));
  // The library check fails before a host is made, so the creation error is not logged and this is
  // the only line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR qel_platform_windows::text_input: no RichEdit for input 12"}));
  EXPECT_FALSE(load_text_services().loaded);
}

TEST_F(TextHostTest, DestroyingTheHostStopsItsTimersAndCallbacks) {
  // Sets up both kinds of timer: a periodic one here and, through the typing, the deferred
  // one-shot. Neither may flush after the teardown.
  ASSERT_TRUE(host().set_timer(3, 10));
  type(u'a');
  destroy_host(pair);
  // `TearDown` passes this emptied pair to `destroy_host` a second time, which the null checks
  // there allow.
  EXPECT_FALSE(pair);
  EXPECT_EQ(host_timers_for_testing(), 0u);
  settle();
  EXPECT_EQ(flushes, 0);
}

}  // namespace
}  // namespace qel_platform_windows::richedit
