/*
 * Checks the alert dialogs and action sheets from both ends: requests and view commands go in
 * through the open and close functions, and the answers come back as the Dialog events that reach
 * the engine's end. Pointer input is handed straight to the dialog's content, while keys and
 * characters go through the window's dialog list, so they reach the newest dialog that is not
 * closing. Answers are posted, so a test pumps messages before it reads them, and reading takes
 * them, so each read sees only what came since the last. Injected faults cover a text that cannot
 * be laid out and an answer that cannot be posted.
 */
#include "qel_platform_windows/dialogs/system_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/dialogs/open_dialog.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text/dialog_layout.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::dialogs {
namespace {

namespace w = os::window;
namespace ot = os::text;
namespace msg = qel_core::messages;
using qel_core::records::EventKind;
using qel_core::records::FieldList;

// The order of the buttons matters to the tests: cancel is index 0, the default one index 1 and
// the destructive one index 2, so the first focus falls on 1. The id is left out, since show() or
// the test sets it.
const qel_core::records::AlertDialogRequest kThreeButtons{.title = "Delete?",
                                            .message = "It cannot be undone.",
                                            .buttons = {{"Cancel", qel_core::records::DialogButtonStyle::Cancel},
                                                        {"Keep", qel_core::records::DialogButtonStyle::Default},
                                                        {"Delete", qel_core::records::DialogButtonStyle::Destructive}},
                                            .cancelable = true};

// A dialog with one OK button.
qel_core::records::AlertDialogRequest ok_dialog(bool cancelable, std::optional<std::string> title = std::nullopt) {
  // There is no cancel button, so Escape and a click outside depend on the cancelable flag alone.
  // Without a title the first text laid out is the button's label, which the layout fault test
  // relies on.
  return {.title = std::move(title), .buttons = {{"OK"}}, .cancelable = cancelable};
}

// Gives each test a shown window with its own engine end, and helpers that open a dialog, act on
// it and collect its answers. The dialogs open in window 1, and key() addresses that same window.
class SystemDialogTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    ot::testing::pin_system_fonts(ot::testing::test_font_files(QEL_SOURCE_DIR));
    surface_ = shown_surface_with_window();
    // Shown at once, so the tests need no frames.
    surface_->environment.reduce_motion = true;
    engine_ = std::make_unique<testing::EngineEnd>(*surface_);
  }
  void TearDown() override {
    // A fault that was armed but not used up would otherwise strike in the next test.
    os::testing::clear_faults();
    // The engine end was made from the surface, so it goes before the surface does.
    engine_.reset();
    surface_.reset();
    UiFixture::TearDown();
  }

  // Opens the request under `id` and lays it out. The result is null when the dialog could not be
  // opened, so callers check it before use.
  qel_util::Rc<SystemDialog> show(qel_core::records::AlertDialogRequest description, std::uint32_t id = 9) {
    description.id = id;
    qel_util::Rc<SystemDialog> dialog = open_dialog(*surface_, 1, dialog_request_of(description));
    // The geometry a frame of the window draws it at.
    const w::Hwnd hwnd = surface_->window_cell->get();
    const w::Rect client = w::get_client_rect(hwnd);
    // Client pixels become DIPs: at 144 DPI the scale is 1.5, and a client area 1200 pixels wide
    // is laid out as 800.
    const float scale = static_cast<float>(w::get_dpi_for_window(hwnd)) / 96.0f;
    // Called for its effect: it fills cached_layout(), from which the tests take the boxes they
    // press. No frame is drawn here, so nothing else would have filled it.
    if (dialog) (void)dialog->layout_for(static_cast<float>(client.width()) / scale,
                                         static_cast<float>(client.height()) / scale);
    return dialog;
  }
  // The answers sent so far, as (id, index).
  std::vector<std::pair<double, double>> answers() {
    // finish() posts its answer to the dispatcher, so without pumping the list would still lack
    // it.
    w::testing::pump_until_idle();
    std::vector<std::pair<double, double>> out;
    for (const auto& event : engine_->element_events()) {
      if (event.kind != EventKind::Dialog) continue;
      const auto& fields = std::get<FieldList>(event.payload);
      EXPECT_EQ(event.target, 1u);
      // Both fields are read as doubles and dereferenced unchecked, so an answer must carry them
      // as numbers.
      out.emplace_back(*fields.find<double>("id"), *fields.find<double>("index"));
    }
    return out;
  }
  static void pointer(SystemDialog& dialog, std::uint8_t phase, const Box& at) {
    // Aims at the middle of the box: one at x 10 with width 40 is hit at x 30. Phase 0 presses and
    // phase 2 releases; phase 3 ends a press without choosing anything.
    dialog.pointer_event(view::LayerPointerInput{.x = at.x + at.width / 2, .y = at.y + at.height / 2, .phase = phase});
  }
  static void pointer(SystemDialog& dialog, std::uint8_t phase, float x, float y) {
    dialog.pointer_event(view::LayerPointerInput{.x = x, .y = y, .phase = phase});
  }
  // The answer tells whether an open dialog took the key, not whether the key did something.
  bool key(std::uint32_t vk, bool shift = false) {
    keys::KeyRecord record;
    record.down = true;
    record.virtual_key = static_cast<std::int32_t>(vk);
    record.modifiers = shift ? keys::kShiftBit : 0;
    return dialog_key_down(*surface_, 1, record);
  }

  surface::SurfaceRef surface_;
  std::unique_ptr<testing::EngineEnd> engine_;
};

TEST_F(SystemDialogTest, TheEnginesDescriptionBecomesADialogOverTheWindow) {
  qel_core::records::AlertDialogRequest record = kThreeButtons;
  record.id = 5;
  // The engine's button styles must map to the role constants, which button_indices works from,
  // and the order of the buttons must stay, because an answer names a button by its index.
  EXPECT_EQ(dialog_request_of(record),
            (DialogRequest{5, "Delete?", "It cannot be undone.",
                           {{"Cancel", kRoleCancel}, {"Keep", kRoleDefault}, {"Delete", kRoleDestructive}}, true, false}));

  qel_core::records::ViewCommand command;
  command.code = static_cast<std::uint8_t>(msg::ViewCommandKind::Dialog);
  command.args = qel_core::records::ViewCommand::Boxed(std::make_shared<const qel_core::records::AlertDialogRequest>(record));
  open_dialog_command(*surface_, command);
  ASSERT_EQ(open_dialogs().size(), 1u);
  // This refers into the list of open dialogs, so it is not to be used after the close command
  // below takes the entry out.
  const Dialog& dialog = open_dialogs()[0];
  EXPECT_EQ(dialog.dialog_id, 5u);
  EXPECT_EQ(dialog.window_id, 1u);
  EXPECT_EQ(dialog.opacity, 1.0f) << "reduced motion shows it at once";
  ASSERT_EQ(surface_->root_view->side->hosted.size(), 1u);
  // The list entry and the root view's hosted layer must share one content object; with two, input
  // would change a dialog that is not the one drawn.
  EXPECT_EQ(surface_->root_view->side->hosted[0].content.get(), dialog.content.get());
  const auto* system = dynamic_cast<const SystemDialog*>(dialog.content.get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->key(), dialog.key);
  // Cancel is 0. The primary button is the last one with the default role, which is Keep at 1,
  // since Delete is destructive; the focus starts there too.
  EXPECT_EQ(system->indices(), (ButtonIndices{0, 1, 1}));
  EXPECT_EQ(system->labels(), (std::vector<std::string>{"Cancel", "Keep", "Delete"}));

  // The script closes it: it goes without an answer.
  qel_core::records::ViewCommand close;
  // The operand 5 is the id the script gave, not the key the dialog list uses. With reduced motion
  // the dialog leaves the list during the call, so the checks need no frame.
  close.code = static_cast<std::uint8_t>(msg::ViewCommandKind::CloseDialog);
  close.args = qel_core::records::ViewCommand::Boxed(std::make_shared<const msg::ViewOperand>(msg::ViewOperand{5}));
  close_dialog_command(*surface_, close);
  EXPECT_TRUE(open_dialogs().empty());
  EXPECT_TRUE(surface_->root_view->side->hosted.empty());
  EXPECT_TRUE(answers().empty());
}

// Each row gives the expected title size after scaling: an alert's 20 becomes 30 at 1.5. Alert and
// sheet differ in size, weight and alignment, and only a sheet makes the cancel label semi-bold.
TEST_F(SystemDialogTest, TextsFollowThePresentationAndTheTextScale) {
  struct Case {
    const char* name;
    bool sheet;
    float scale;
    float title_size;
    ot::FontWeight title_weight;
    ot::TextAlignment alignment;
    ot::FontWeight cancel_weight;
  };
  const Case cases[] = {
      {"alert", false, 1, 20, ot::FontWeight::semi_bold, ot::TextAlignment::leading, ot::FontWeight::normal},
      {"alert at 1.5", false, 1.5f, 30, ot::FontWeight::semi_bold, ot::TextAlignment::leading, ot::FontWeight::normal},
      {"sheet", true, 1, 13, ot::FontWeight::normal, ot::TextAlignment::center, ot::FontWeight::semi_bold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogRequest request = dialog_request_of(kThreeButtons);
    request.sheet = c.sheet;
    const std::optional<DialogTextLayouts> texts = lay_out_texts(request, c.scale);
    ASSERT_TRUE(texts);
    EXPECT_FLOAT_EQ(texts->title->character().size, c.title_size);
    EXPECT_EQ(texts->title->character().weight, c.title_weight);
    EXPECT_EQ(texts->title->paragraph().text_alignment, c.alignment);
    // The base size is 14 in an alert and 13 in a sheet, so the alert at 1.5 expects 21.
    EXPECT_FLOAT_EQ(texts->message->character().size, (c.sheet ? 13 : 14) * c.scale);
    ASSERT_EQ(texts->buttons.size(), 3u);
    EXPECT_EQ(texts->buttons[0]->character().weight, c.cancel_weight);
    EXPECT_EQ(texts->buttons[1]->character().weight, ot::FontWeight::normal);
    EXPECT_EQ(texts->buttons[1]->paragraph().word_wrapping, ot::WordWrapping::no_wrap);
  }
}

TEST_F(SystemDialogTest, ALabelThatCannotBeLaidOutDismissesTheDialogAtOnce) {
  qel_testing::CapturingLogger log;
  // The fault fails one layout only. This request has neither title nor message, so it hits the
  // label of the OK button, without which the dialog cannot be shown.
  os::testing::fail_next(ot::kFaultCreateTextLayout, 1, 0x80004005u);
  EXPECT_FALSE(show(ok_dialog(false), 11));
  EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR qel_platform_windows::system: " +
                                                std::string(text::kCannotLayOutDialogText)});
  EXPECT_TRUE(open_dialogs().empty());
  // The script still gets its answer, -1, even though the dialog was not cancelable and never
  // appeared; otherwise it would wait forever.
  EXPECT_EQ(answers(), (std::vector<std::pair<double, double>>{{11, -1}}));
  // A title that cannot be laid out is only left out.
  os::testing::fail_next(ot::kFaultCreateTextLayout, 1, 0x80004005u);
  // With a title the one fault is used up by the title, which is laid out before the label, so the
  // button survives and the dialog opens.
  const qel_util::Rc<SystemDialog> untitled = show(ok_dialog(false, "T"));
  ASSERT_TRUE(untitled);
  EXPECT_FALSE(untitled->texts().title);
  EXPECT_FALSE(untitled->cached_layout()->title);
}

// A choice is a press and a release on one button; it answers once.
TEST_F(SystemDialogTest, PressAndReleaseOnOneButtonChooseItOnce) {
  const qel_util::Rc<SystemDialog> dialog = show(kThreeButtons);
  ASSERT_TRUE(dialog);
  const DialogLayout layout = *dialog->cached_layout();
  ASSERT_EQ(layout.buttons.size(), 3u);
  // The text limits follow the buttons.
  EXPECT_FLOAT_EQ(dialog->texts().buttons[0]->max_width(), layout.buttons[0].width - 24);
  // The label's width limit is the button's width less 24, so a button 200 wide leaves 176 for its
  // text.
  EXPECT_FLOAT_EQ(dialog->texts().buttons[0]->max_height(), 32);

  pointer(*dialog, 0, layout.buttons[0]);
  pointer(*dialog, 2, layout.buttons[1]);
  EXPECT_TRUE(answers().empty()) << "pressed on one, released on another";
  // The request is cancelable, so a press and release outside would dismiss it. Here only the
  // release is outside, and the press inside the card must keep that from counting.
  pointer(*dialog, 0, layout.cards[0].x + 2, layout.cards[0].y + 2);
  pointer(*dialog, 2, 1, 1);
  EXPECT_TRUE(answers().empty()) << "pressed inside the card";

  pointer(*dialog, 0, layout.buttons[2]);
  EXPECT_EQ(dialog->hovered(), 2u);
  pointer(*dialog, 2, layout.buttons[2]);
  // No messages were pumped since button 2 was released, so this second click meets a dialog that
  // is already closing and must add no answer.
  pointer(*dialog, 0, layout.buttons[1]);
  pointer(*dialog, 2, layout.buttons[1]);
  EXPECT_FALSE(dialog->hit_test(0, 0, 800, 600)) << "a closing dialog takes no pointer";
  EXPECT_FALSE(key(w::VK_RETURN)) << "nor keys";
  EXPECT_EQ(answers(), (std::vector<std::pair<double, double>>{{9, 2}}));
}

TEST_F(SystemDialogTest, AClickOutsideDismissesOnlyACancelableDialog) {
  for (const bool cancelable : {false, true}) {
    SCOPED_TRACE(cancelable);
    const qel_util::Rc<SystemDialog> dialog = show(ok_dialog(cancelable));
    ASSERT_TRUE(dialog);
    // The two points differ on purpose: outside the card, press and release need not be at one
    // place.
    pointer(*dialog, 0, 1, 1);
    pointer(*dialog, 2, 2, 2);
    using Answers = std::vector<std::pair<double, double>>;
    EXPECT_EQ(answers(), (cancelable ? Answers{{9, -1}} : Answers{}));
    // The dialog that was not dismissed is still open and would lie under the next round's.
    // Finishing it sends an answer of its own, which has to be read away before that round begins.
    if (!cancelable) finish(*surface_, dialog->key(), 0);
    (void)answers();
  }
}

// The focus goes from 1 to 2 with Tab, wraps to 0 with Right, returns to 2 with Shift+Tab and to 1
// with Up, so Space at the end must answer 1.
TEST_F(SystemDialogTest, KeysMoveTheFocusAndChoose) {
  const qel_util::Rc<SystemDialog> dialog = show(kThreeButtons);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->focus(), 1u);
  EXPECT_FALSE(dialog->focus_visible());
  EXPECT_TRUE(key(w::VK_TAB));
  EXPECT_EQ(dialog->focus(), 2u);
  EXPECT_TRUE(dialog->focus_visible());
  EXPECT_TRUE(key(w::VK_RIGHT));
  EXPECT_EQ(dialog->focus(), 0u) << "wraps around";
  EXPECT_TRUE(key(w::VK_TAB, true));
  EXPECT_EQ(dialog->focus(), 2u);
  EXPECT_TRUE(key(w::VK_UP));
  EXPECT_EQ(dialog->focus(), 1u);
  EXPECT_TRUE(key('A')) << "the open dialog takes other keys too";
  EXPECT_EQ(dialog->focus(), 1u) << "and they move nothing";
  // A press hides the focus ring again.
  pointer(*dialog, 0, 1, 1);
  EXPECT_FALSE(dialog->focus_visible());
  // A release here would dismiss this cancelable dialog, as the press was outside the card; phase
  // 3 drops the press and leaves it open for the Space below.
  pointer(*dialog, 3, 1, 1);
  EXPECT_TRUE(key(w::VK_SPACE));
  EXPECT_EQ(answers(), (std::vector<std::pair<double, double>>{{9, 1}}));

  // Escape: the cancel button, else -1 when cancelable, else nothing.
  struct Case {
    std::string name;
    qel_core::records::AlertDialogRequest description;
    std::optional<double> index;
  };
  // The first request is cancelable as well, so its 0 also shows that a cancel button comes before
  // a plain dismissal.
  const Case cases[] = {
      {"a cancel button", kThreeButtons, 0},
      {"cancelable", ok_dialog(true), -1},
      {"neither", ok_dialog(false), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qel_util::Rc<SystemDialog> next = show(c.description, 12);
    EXPECT_TRUE(key(w::VK_ESCAPE));
    const auto sent = answers();
    if (c.index) {
      EXPECT_EQ(sent, (std::vector<std::pair<double, double>>{{12, *c.index}}));
    } else {
      EXPECT_TRUE(sent.empty());
      // Escape left this dialog open, so it is closed by hand.
      finish(*surface_, next->key(), -1);
      (void)answers();
    }
  }
}

// An alert with a required field: what is typed in its window goes into
// the field, not to the page; Space types; Save waits for some text while
// Cancel does not; a chosen button answers with the text, a dismissal
// without; a sheet likewise.
TEST_F(SystemDialogTest, ARequiredFieldTakesTheTypingAndGoesWithTheAnswer) {
  // Cancel is 0 and Save, given no style, is the default button 1.
  qel_core::records::AlertDialogRequest rename{
      .title = "Rename",
      .buttons = {{"Cancel", qel_core::records::DialogButtonStyle::Cancel}, {"Save"}},
      .cancelable = true,
      .input = qel_core::records::DialogInput{.text = "", .placeholder = "Name", .required = true}};
  // The (index, value) of each answer sent so far.
  auto sent = [&] {
    w::testing::pump_until_idle();
    std::vector<std::pair<double, std::optional<std::string>>> out;
    for (const auto& event : engine_->element_events()) {
      if (event.kind != EventKind::Dialog) continue;
      const auto& fields = std::get<FieldList>(event.payload);
      // A missing value and an empty one mean different things: a dismissal carries no value at
      // all, while a button chosen with an empty field carries "".
      const std::string* value = fields.find<std::string>("value");
      out.emplace_back(*fields.find<double>("index"), value ? std::optional<std::string>(*value) : std::nullopt);
    }
    return out;
  };
  using Sent = std::vector<std::pair<double, std::optional<std::string>>>;
  {
    const qel_util::Rc<SystemDialog> dialog = show(rename);
    ASSERT_TRUE(dialog && dialog->field());
    ASSERT_TRUE(dialog->cached_layout() && dialog->cached_layout()->field);
    EXPECT_EQ(dialog->focus(), 1u) << "Save has the focus";
    EXPECT_TRUE(key(w::VK_RETURN));
    EXPECT_TRUE(sent().empty()) << "Save is not chosen while the field is empty";
    EXPECT_TRUE(dialog_character(*surface_, 1, "A"));
    // The key-down of Space is taken but adds no text; the space comes with the character that
    // follows. If both typed, the text below would hold two spaces.
    EXPECT_TRUE(key(w::VK_SPACE));
    EXPECT_TRUE(sent().empty()) << "Space chooses nothing in a dialog with a field";
    EXPECT_TRUE(dialog_character(*surface_, 1, " "));
    EXPECT_TRUE(dialog_character(*surface_, 1, "b"));
    EXPECT_EQ(dialog->field()->text, "A b");
    EXPECT_TRUE(key(w::VK_RETURN));
    EXPECT_EQ(sent(), (Sent{{1, "A b"}}));
    EXPECT_FALSE(dialog_character(*surface_, 1, "c")) << "no dialog open any more: the page gets the typing";
  }
  {
    const qel_util::Rc<SystemDialog> dialog = show(rename, 10);
    EXPECT_TRUE(key(w::VK_ESCAPE));
    EXPECT_EQ(sent(), (Sent{{0, ""}})) << "Cancel needs no text and answers the empty field";
  }
  {
    const qel_util::Rc<SystemDialog> dialog = show(rename, 11);
    // Finishes through the dialog list rather than by a key, since Escape would choose the Cancel
    // button here and answer 0 instead of -1.
    finish(*surface_, dialog->key(), -1);
    EXPECT_EQ(sent(), (Sent{{-1, std::nullopt}})) << "a dismissal answers no text";
  }
  // A sheet takes the typing and answers with it the same way.
  rename.sheet = true;
  const qel_util::Rc<SystemDialog> sheet = show(rename, 12);
  ASSERT_TRUE(sheet && sheet->field());
  ASSERT_TRUE(sheet->cached_layout() && sheet->cached_layout()->field) << "the sheet shows its field";
  EXPECT_EQ(sheet->focus(), 0u) << "a sheet's first focus is button 0, here its cancel one";
  EXPECT_TRUE(key(w::VK_TAB));
  // The sheet's order is Save, then Cancel, or 1 then 0. The focus began on 0, the end of that
  // order, so one step forward lands on 1.
  EXPECT_EQ(sheet->focus(), 1u) << "Save: Tab from the cancel button, last in the sheet's order, wraps to Save";
  EXPECT_TRUE(key(w::VK_RETURN));
  EXPECT_TRUE(sent().empty()) << "Save is not chosen while the sheet's field is empty";
  EXPECT_TRUE(dialog_character(*surface_, 1, "x"));
  EXPECT_TRUE(key(w::VK_SPACE));
  EXPECT_EQ(sheet->field()->text, "x");
  EXPECT_TRUE(key(w::VK_RETURN));
  EXPECT_EQ(sent(), (Sent{{1, "x"}}));
}

// An answer that cannot be posted to the dispatcher still settles the
// script's dialog: dismissed, at once.
TEST_F(SystemDialogTest, AnAnswerThatCannotBePostedIsSentAtOnceAsDismissed) {
  const qel_util::Rc<SystemDialog> dialog = show(kThreeButtons, 21);
  ASSERT_TRUE(dialog);
  os::testing::fail_next(w::kFaultPostMessage, 1, 1816);
  // Only the next post fails. The chosen index 1 must then give way to -1, sent within the call
  // itself.
  finish(*surface_, dialog->key(), 1);
  // Reads the events directly, because answers() would pump messages first and hide whether the
  // answer had to wait for them.
  const auto sent = engine_->element_events();
  ASSERT_EQ(sent.size(), 1u) << "sent before any message is pumped";
  EXPECT_EQ(*std::get<FieldList>(sent[0].payload).find<double>("id"), 21);
  EXPECT_EQ(*std::get<FieldList>(sent[0].payload).find<double>("index"), -1);
  EXPECT_TRUE(open_dialogs().empty()) << "and closed";
  // The key no longer names an open dialog, so this call must find nothing to finish. The first
  // answer was already taken by the read above.
  finish(*surface_, dialog->key(), 1);
  EXPECT_TRUE(answers().empty()) << "a second finish sends nothing";
}

}  // namespace
}  // namespace qel_platform_windows::dialogs
