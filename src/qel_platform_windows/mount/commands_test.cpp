/*
 * Applies batches of view updates to a mounted tree and checks what the view commands in them
 * leave behind. Some commands act while the batch is applied, so the tests read the text field,
 * the focused field or the selection right afterwards. Others are put in the window tables for
 * later, so the tests check the queued entries, their order and that nothing has acted on them
 * yet. The selection owner and the selection gesture are reached through free functions rather
 * than the fixture, so tests that set an owner reset it themselves.
 */
#include "qel_platform_windows/mount/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qel_core/messages/op_record.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::mount {
namespace {

using namespace testing;  // NOLINT: the harness's builders
using qel_core::messages::to_byte;
using qel_core::messages::ViewCommandKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The arguments stay empty, which suits commands that need none. A Desktop command built this way
// carries no window command, so apply_command has nothing to queue for it.
vu::Command command(NodeId node, ViewCommandKind kind) { return {node, vu::ViewCommand{to_byte(kind), {}}}; }

// The offsets go in as given; a range past the end of the value is a valid input here.
// SetSelection is ignored unless its arguments hold a Range.
vu::Command select(NodeId node, std::uint32_t start, std::uint32_t end) {
  return {node, vu::ViewCommand{to_byte(ViewCommandKind::SetSelection), vu::ViewCommand::Range{start, end}}};
}

// Every test starts with input node 6 under the root, node 1, holding "hello world" set at
// revision 3. The revision numbers in the tests are chosen relative to that 3.
class CommandTest : public MountTest {
 protected:
  CommandTest() {
    apply({vu::CreateView{6, ViewKind::Input}, vu::InsertView{std::nullopt, 1, 6},
           vu::SetInputValue{6, "hello world", 3}});
    settle();
  }
  // Looks the field up on each call, so it needs node 6 to be findable still and to have a text
  // field.
  text_input::TextField& field() { return *view_of(6).text_field; }
};

TEST_F(CommandTest, AStaleValueBlocksTheSelectionInItsBatchOnly) {
  field().revision = 5;  // the user typed twice since the script's value
  // The value was made for revision 4, but the field is at 5, so it is refused and node 6 counts
  // as stale. The selection after it was meant for "hi", so it is skipped too and stays at 0, 0.
  apply({vu::SetInputValue{6, "hi", 4}, select(6, 0, 2)});
  EXPECT_EQ(field().value, "hello world");
  EXPECT_EQ(field().selection, (std::pair{0u, 0u}));
  // The same selection in a batch of its own takes effect, which holds only if the stale mark does
  // not outlive the batch that set it.
  apply({select(6, 0, 2)});
  EXPECT_EQ(field().selection, (std::pair{0u, 2u}));
}

TEST_F(CommandTest, ACurrentValueIsAppliedAndTheSelectionFollowsIt) {
  // Revision 3 matches the field, so "hey" replaces the value before the selection is applied. The
  // end, 9, is then cut to the new length, 3, not to the 11 of "hello world".
  apply({vu::SetInputValue{6, "hey", 3}, select(6, 1, 9)});
  EXPECT_EQ(field().value, "hey");
  EXPECT_EQ(field().selection, (std::pair{1u, 3u}));  // clamped to the value
  EXPECT_THAT(state.stale_values, IsEmpty());
}

TEST_F(CommandTest, FocusAndBlurOfATextInputMoveTheFieldFocus) {
  apply({command(6, ViewCommandKind::Focus)});
  EXPECT_EQ(tables.focused_field.get(), &view_of(6));
  EXPECT_TRUE(field().active);
  apply({command(6, ViewCommandKind::Blur)});
  EXPECT_FALSE(tables.focused_field);
  EXPECT_FALSE(field().active);
}

TEST_F(CommandTest, AFieldWithAutoFocusTakesTheFocusWithItsFirstPropsOnly) {
  auto asks = std::make_shared<qel_core::tree::InputProps>();
  asks->record.auto_focus = 1;
  auto plain = std::make_shared<qel_core::tree::InputProps>();
  apply({vu::CreateView{7, ViewKind::Input}, vu::InsertView{std::nullopt, 1, 7}, vu::SetInputProps{7, asks}});
  EXPECT_EQ(tables.focused_field.get(), &view_of(7));
  // The blur comes first so that a second automatic focus would show; without it the field would
  // simply still be focused.
  apply({command(7, ViewCommandKind::Blur), vu::SetInputProps{7, asks}});
  EXPECT_FALSE(tables.focused_field) << "later props do not focus it again";
  // A field whose first props do not ask stays unfocused even when later
  // ones do.
  apply({vu::SetInputProps{6, plain}, vu::SetInputProps{6, asks}});
  // The fixture gives node 6 no props, so the plain ones are its first and use up its one chance
  // to ask for focus.
  EXPECT_FALSE(tables.focused_field);
}

TEST_F(CommandTest, BlurOfTheRootMovesTheFocusToNoneWithOrWithoutItsView) {
  apply({command(6, ViewCommandKind::Focus), command(1, ViewCommandKind::Blur)});
  EXPECT_FALSE(tables.focused_field);
  // The root's blur is decided by node number before any view is looked at, so it still clears the
  // field focus after node 1 is released.
  apply({command(6, ViewCommandKind::Focus), vu::ReleaseView{1}, command(1, ViewCommandKind::Blur)});
  EXPECT_FALSE(tables.focused_field);
  EXPECT_FALSE(field().active);
}

TEST_F(CommandTest, RemovingTheFocusedFieldDropsItsFocus) {
  apply({command(6, ViewCommandKind::Focus), vu::RemoveView{6}});
  EXPECT_FALSE(tables.focused_field);
  // The node is removed but not released, so its field can still be read, and it must be inactive
  // as well as no longer focused.
  EXPECT_FALSE(field().active);
}

// Focus and Blur of views other than fields wait, in order, for the
// keyboard focus, which serves them once the batch is applied; the root
// takes no focus.
TEST_F(CommandTest, FocusAndBlurOfAnotherViewWaitForTheKeyboardFocus) {
  mount_plain({2, 4});
  apply({command(2, ViewCommandKind::Focus), command(4, ViewCommandKind::Blur), command(1, ViewCommandKind::Focus)});
  ASSERT_EQ(tables.focus_requests.size(), 2u);
  EXPECT_EQ(tables.focus_requests[0].view.get(), &view_of(2));
  EXPECT_EQ(tables.focus_requests[0].kind, WindowTables::FocusRequest::Kind::Focus);
  EXPECT_EQ(tables.focus_requests[1].view.get(), &view_of(4));
  EXPECT_EQ(tables.focus_requests[1].kind, WindowTables::FocusRequest::Kind::Blur);
  EXPECT_THAT(tables.focused_views, IsEmpty());
  EXPECT_EQ(view_of(2).state_flags & view::kStateFocused, 0);
}

TEST_F(CommandTest, SelectAllAndClearSelectionWorkOnASelectableText) {
  apply({vu::CreateView{8, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 8}, text_of(8, "h\xC3\xA9llo \xF0\x9F\x98\x80", true),
         command(8, ViewCommandKind::SelectAll)});
  // The text is 11 bytes of UTF-8 but 8 UTF-16 units: the accented letter counts as one and the
  // emoji, a surrogate pair, as two.
  EXPECT_EQ(view_of(8).text->selection->range, (std::pair{0u, 8u}));  // UTF-16 units
  EXPECT_TRUE(view_of(8).text->selection->active);
  settle();
  apply({command(8, ViewCommandKind::ClearSelection)});
  EXPECT_FALSE(view_of(8).text->selection->range);
  EXPECT_FALSE(view_of(8).text->selection->active);
  EXPECT_THAT(window.requests, ::testing::SizeIs(1));
}

// Selecting all is the thread's one selection: it takes the selection from
// the text that held it; an empty text has nothing to select.
TEST_F(CommandTest, SelectAllTakesTheSelectionFromAnotherText) {
  apply({vu::CreateView{8, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 8}, text_of(8, "first", true),
         vu::CreateView{10, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 10}, text_of(10, "second", true),
         vu::CreateView{12, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 12}, text_of(12, "", true),
         command(8, ViewCommandKind::SelectAll), command(10, ViewCommandKind::SelectAll)});
  EXPECT_FALSE(view_of(8).text->selection->active);
  EXPECT_EQ(view_of(10).text->selection->range, (std::pair{0u, 6u}));
  EXPECT_EQ(selectable_view::selection_owner().get(), &view_of(10));
  apply({command(12, ViewCommandKind::SelectAll)});
  EXPECT_FALSE(view_of(12).text->selection->active);
  EXPECT_EQ(selectable_view::selection_owner().get(), &view_of(10)) << "selecting nothing leaves the owner";
  // The owner would otherwise outlast this test and could disturb a later one that expects no
  // owner.
  selectable_view::set_selection_owner(nullptr);
}

// The thread's selection goes only for a clearSelection of a view it
// involves: the selected text itself, or a view that holds it; a view
// beside it leaves it. The same holds for a container's selection gesture.
TEST_F(CommandTest, ClearSelectionTakesOnlyASelectionTheViewInvolves) {
  struct Case {
    const char* name;
    NodeId cleared;
    bool goes;
  };
  const Case cases[] = {{"the selected text", 8, true}, {"the box that holds it", 20, true},
                        {"a text beside it", 10, false}, {"a box beside it", 22, false}};
  mount_plain({20, 22});
  apply({vu::CreateView{8, ViewKind::Text}, vu::InsertView{std::nullopt, 20, 8}, text_of(8, "first", true),
         vu::CreateView{10, ViewKind::Text}, vu::InsertView{std::nullopt, 1, 10}, text_of(10, "second", true)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case selects text 8 again, so its outcome does not depend on whether the case before
    // cleared the selection.
    apply({command(8, ViewCommandKind::SelectAll), command(c.cleared, ViewCommandKind::ClearSelection)});
    EXPECT_EQ(view_of(8).text->selection->active, !c.goes);
    EXPECT_EQ(selectable_view::selection_owner().get(), c.goes ? nullptr : &view_of(8));
  }
  // The last case leaves text 8 as the owner, so it is dropped before the gesture cases begin.
  selectable_view::set_selection_owner(nullptr);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("a gesture over box 20, cleared at ") + c.name);
    selectable_view::SelectionGesture gesture;
    // The gesture belongs to box 20, yet the same table fits: clearing at text 8, inside the box,
    // ends it just as clearing at the box does, while text 10 and box 22 lie outside it.
    gesture.container = view::ViewRef(&view_of(20));
    selectable_view::put_selection_gesture(std::move(gesture));
    apply({command(c.cleared, ViewCommandKind::ClearSelection)});
    std::optional<selectable_view::SelectionGesture> left = selectable_view::take_selection_gesture();
    EXPECT_EQ(left.has_value(), !c.goes);
  }
}

// Selecting all in a text of a selectable container selects the
// container's texts as one gesture (the outermost such container), not the
// text alone.
TEST_F(CommandTest, SelectAllInsideASelectableContainerSelectsTheOutermostOne) {
  mount_plain({20});
  // Box 22 sits inside box 20 and holds the text, so the nearest selectable container and the
  // outermost one differ, and the test can tell which is chosen.
  mount_plain({22}, 20);
  view_of(20).side.edit().semantics.edit().selectable = 1;
  view_of(22).side.edit().semantics.edit().selectable = 1;
  apply({vu::CreateView{8, ViewKind::Text}, vu::InsertView{std::nullopt, 22, 8}, text_of(8, "first", true),
         command(8, ViewCommandKind::SelectAll)});
  std::optional<selectable_view::SelectionGesture> gesture = selectable_view::take_selection_gesture();
  ASSERT_TRUE(gesture.has_value());
  EXPECT_EQ(gesture->container.get(), &view_of(20));
  EXPECT_EQ(selectable_view::selection_owner().get(), nullptr) << "the text alone is not the selection";
}

TEST_F(CommandTest, ARequestThePlatformDoesNotCarryOutIsWarnedOncePerName) {
  mount_plain({2, 4});
  qel_testing::CapturingLogger log;
  // Four commands give two lines. The second Haptic repeats a name already warned about. The
  // Desktop line comes from the root, since a Desktop command without a window command is dropped
  // silently for any other node.
  apply({command(2, ViewCommandKind::Haptic), command(4, ViewCommandKind::Haptic), command(1, ViewCommandKind::Desktop),
         command(4, ViewCommandKind::Desktop)});
  EXPECT_THAT(log.lines,
              ElementsAre("WARN qel_core::platform: windows: Haptic is not supported on this platform and is ignored",
                          "WARN qel_core::platform: windows: Desktop is not supported on this platform and is ignored"));
}

TEST_F(CommandTest, TheMainWindowsAttributeRequestsWaitForTheWindowShell) {
  mount_plain({4});
  qel_testing::CapturingLogger log;
  // Returns the attributes together with the command that carries them, so the test can later
  // check that the very same objects were queued, not equal copies.
  const auto request = [](std::uint8_t form) {
    auto attributes = std::make_shared<const qel_core::style::WindowAttributes>();
    auto window = std::make_shared<const qel_core::messages::WindowCommand>(
        qel_core::messages::WindowCommand{.form = form, .attributes = attributes});
    return std::pair{attributes, vu::ViewCommand{to_byte(ViewCommandKind::Desktop), vu::ViewCommand::Boxed(window)}};
  };
  const auto [first, set_attributes] = request(qel_core::messages::kSetAttributesForm);
  const auto [second, again] = request(qel_core::messages::kSetAttributesForm);
  // Node 4 is not the root, so its request goes to the window requests instead. The second
  // attributes object therefore appears once in the main window's list, from node 1, although it
  // was sent twice.
  apply({vu::Command{1, set_attributes}, vu::Command{4, again}, vu::Command{1, again}});
  EXPECT_THAT(tables.main_window_attributes, ElementsAre(first, second)) << "node 1's, in order";
  EXPECT_THAT(log.lines, IsEmpty());
}

// The name depends on the code alone, not on whether the platform serves the command, so
// WebViewRequest has one too. Code 3 lies in the 0 to 9 range that shares one name, and 78 is no
// command, so its name is empty.
TEST(CommandNameTest, NamesFollowTheCodes) {
  EXPECT_EQ(command_name(3), "LayoutAnimation");
  EXPECT_EQ(command_name(to_byte(ViewCommandKind::Focus)), "Focus");
  EXPECT_EQ(command_name(to_byte(ViewCommandKind::PickScreenColor)), "PickScreenColor");
  EXPECT_EQ(command_name(to_byte(ViewCommandKind::WebViewRequest)), "WebViewRequest");
  EXPECT_EQ(command_name(78), "");
}

}  // namespace
}  // namespace qel_platform_windows::mount
