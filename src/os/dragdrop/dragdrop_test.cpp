/*
 * Checks registration, drag sessions and desktop drops against windows made by the fixture.
 * Recording targets append their calls to one shared log, and a test takes that log after a step
 * or a whole drag, which also empties it, so each check sees just the calls since the last one.
 * Many tests are tables whose rows run in order on the same windows and session, so a row can
 * depend on the state the rows before it left.
 */
#include "os/dragdrop/dragdrop.h"

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/desktop.h"
#include "os/dragdrop/detail.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/dragdrop/test_target.h"
#include "os/dragdrop/testing.h"
#include "os/utf.h"
#include "os/window/testing.h"
#include "os/window/window_test_support.h"
#include "testing/capturing_logger.h"

namespace os::dragdrop {
namespace {

using test_support::CallLog;
using test_support::RecordingTarget;
using test_support::TargetCall;
using window::Hwnd;
using window::MK_CONTROL;
using window::MK_LBUTTON;
using window::MK_SHIFT;
using window::Point;

// The two windows do not overlap: x 150 falls in the left one, x 650 in the right one, and (1500,
// 900) lies outside both.
constexpr window::Rect kLeft{100, 100, 500, 400};
constexpr window::Rect kRight{600, 100, 1000, 400};

std::vector<uint8_t> file_list(std::vector<std::u16string> paths) { return clipboard::encode_file_list(paths); }

class DragDropTest : public window::test_support::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    testing::reset_for_testing();
    // S_OK, not S_FALSE, also proves that this thread's count was zero: a test that left an
    // ole_initialize undone would make the next SetUp on the thread fail here.
    ASSERT_EQ(ole_initialize(), S_OK);
  }
  void TearDown() override {
    // Empties the table while log_ still exists, since registered targets refer to it.
    testing::reset_for_testing();
    ole_uninitialize();
    WindowFixture::TearDown();
  }

  Hwnd shown(window::Rect rect) { return create(window::WS_OVERLAPPEDWINDOW | window::WS_VISIBLE, Hwnd{}, rect); }
  Ref<RecordingTarget> target(const char* name) { return make_ref<RecordingTarget>(name, log_); }
  // Returns a second reference besides the one in the table, so a test can read what the target
  // recorded after its registration has ended. EXPECT is used because ASSERT cannot return from a
  // function with a result.
  Ref<RecordingTarget> registered(Hwnd hwnd, const char* name) {
    Ref<RecordingTarget> t = target(name);
    EXPECT_EQ(register_drag_drop(hwnd, t), S_OK);
    return t;
  }

  // Targets hold this by reference, so it must outlive them all: the tests' own references end
  // with the test body, the table's in TearDown.
  CallLog log_;
};

TEST_F(DragDropTest, RegistrationCodesAndTheirTexts) {
  const Hwnd w = shown(kLeft);
  const Hwnd gone = shown(kRight);
  // Leaves a handle that once named a window, for the rows that expect it to be refused.
  ASSERT_TRUE(window::destroy_window(gone).has_value());
  struct Step {
    const char* name;
    std::function<HResult()> call;
    HResult code;
    const char* text;
  };
  // The order matters: the second registration fails because the first row's target is still
  // there, and the last row succeeds because the revoke row removed it. Revoking the destroyed
  // window answers DRAGDROP_E_NOTREGISTERED, not an invalid handle, since revoking looks at the
  // table alone.
  const Step steps[] = {
      {"register", [&] { return register_drag_drop(w, target("a")); }, S_OK, "The operation completed successfully."},
      {"a second registration", [&] { return register_drag_drop(w, target("b")); }, DRAGDROP_E_ALREADYREGISTERED,
       "This window has already been registered as a drop target"},
      {"no target", [&] { return register_drag_drop(shown(kRight), nullptr); }, E_INVALIDARG,
       "The parameter is incorrect."},
      {"a window that is gone", [&] { return register_drag_drop(gone, target("c")); }, DRAGDROP_E_INVALIDHWND,
       "Invalid window handle"},
      {"revoke", [&] { return revoke_drag_drop(w); }, S_OK, "The operation completed successfully."},
      {"revoke again", [&] { return revoke_drag_drop(w); }, DRAGDROP_E_NOTREGISTERED,
       "Trying to revoke a drop target that has not been registered"},
      {"revoke a window that is gone", [&] { return revoke_drag_drop(gone); }, DRAGDROP_E_NOTREGISTERED,
       "Trying to revoke a drop target that has not been registered"},
      {"the window is free again", [&] { return register_drag_drop(w, target("d")); }, S_OK,
       "The operation completed successfully."},
  };
  for (const Step& s : steps) {
    const HResult got = s.call();
    EXPECT_EQ(static_cast<uint32_t>(got.value), static_cast<uint32_t>(s.code.value)) << s.name;
    EXPECT_EQ(system_message(got), s.text) << s.name;
  }
  // No row above produces these two codes, so just their texts are checked.
  EXPECT_EQ(system_message(E_OUTOFMEMORY), "Not enough memory resources are available to complete this operation.");
  EXPECT_EQ(system_message(DV_E_FORMATETC), "Invalid FORMATETC structure");
}

TEST_F(DragDropTest, RegisteringNeedsTheThreadsOleFlag) {
  const Hwnd w = shown(kLeft);
  // Filled by the other thread and read after the join, so it needs no lock. That thread starts
  // with its own count at zero, whatever SetUp did on this one.
  std::vector<uint32_t> codes;
  // Registration works from any thread, but only from one that set its flag.
  std::thread other([&] {
    auto code = [&](HResult hr) { codes.push_back(static_cast<uint32_t>(hr.value)); };
    code(register_drag_drop(w, target("early")));
    code(ole_initialize());
    code(ole_initialize());
    code(register_drag_drop(w, target("a")));
    code(revoke_drag_drop(w));
    ole_uninitialize();
    code(register_drag_drop(w, target("b")));  // one call is still not undone
    (void)revoke_drag_drop(w);
    ole_uninitialize();
    ole_uninitialize();  // one too many: nothing
    code(register_drag_drop(w, target("late")));
    code(ole_initialize());
    ole_uninitialize();
  });
  other.join();
  // In order: refused at count 0; S_OK and S_FALSE from the two initializations; register, revoke
  // and register again, the last at count 1; refused once the count is back at 0; and S_OK at the
  // end, which shows that the surplus uninitialize did not push the count below zero.
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x8007000E, 0, 1, 0, 0, 0, 0x8007000E, 0}));
}

TEST_F(DragDropTest, ASessionAcrossTwoWindowsEntersMovesLeavesAndDropsInOrder) {
  const Hwnd left = shown(kLeft);
  const Hwnd right = shown(kRight);
  Ref<RecordingTarget> first = registered(left, "first");
  Ref<RecordingTarget> second = registered(right, "second");
  first->answer_effect = DROPEFFECT_LINK;
  // The session masks the answer with the allowed effects: 3 (copy and move) & 5 (copy and link)
  // gives 1, a copy. The log still shows the 3 that the target wrote.
  second->answer_effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;  // the move is not the source's to give
  const std::vector<std::u16string> paths{u"/home/\u00E9milie/notes.txt", u"/tmp/b"};
  testing::DragSession session({Entry{clipboard::CF_HDROP, file_list(paths)}}, DROPEFFECT_COPY | DROPEFFECT_LINK);
  // Each call except leave must come in with this full set, not with what the target answered last
  // time.
  constexpr uint32_t kAllowed = DROPEFFECT_COPY | DROPEFFECT_LINK;

  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<TargetCall> calls;
    uint32_t effect;
  };
  // Crossing over logs the first target's leave before the second's enter, because the drag leaves
  // the old window before it enters the new one. A leave carries no keys, point or effect, hence
  // the zeros. The drop lands in the window already entered, so no further enter or over precedes
  // it.
  const Step steps[] = {
      {"into the first", [&] { session.move({150, 150}, MK_LBUTTON); },
       {{"first", "enter", MK_LBUTTON, {150, 150}, kAllowed, DROPEFFECT_LINK}}, DROPEFFECT_LINK},
      {"inside it", [&] { session.move({160, 170}, MK_LBUTTON | MK_SHIFT); },
       {{"first", "over", MK_LBUTTON | MK_SHIFT, {160, 170}, kAllowed, DROPEFFECT_LINK}}, DROPEFFECT_LINK},
      {"into the second", [&] { session.move({650, 150}, MK_LBUTTON); },
       {{"first", "leave", 0, {}, 0, 0}, {"second", "enter", MK_LBUTTON, {650, 150}, kAllowed, 3}}, DROPEFFECT_COPY},
      {"inside it", [&] { session.move({660, 160}, MK_LBUTTON | MK_CONTROL); },
       {{"second", "over", MK_LBUTTON | MK_CONTROL, {660, 160}, kAllowed, 3}}, DROPEFFECT_COPY},
      {"the drop", [&] { session.drop({660, 160}, MK_CONTROL); },
       {{"second", "drop", MK_CONTROL, {660, 160}, kAllowed, 3}}, DROPEFFECT_COPY},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(log_.take(), s.calls) << s.name;
    EXPECT_EQ(session.effect(), s.effect) << s.name;
  }
  // Counted before the move below, which enters again and would add a third offer. drag_over is
  // given no data object, so it adds none.
  ASSERT_EQ(second->offers.size(), 2u) << "at drag_enter and at the drop";
  for (const auto& offered : second->offers) {
    EXPECT_EQ(offered.paths, paths);
    EXPECT_FALSE(offered.link.has_value());
  }
  // The drop made the session forget its window, so a move within the same window is an enter and
  // not an over.
  session.move({670, 170}, MK_LBUTTON);
  EXPECT_EQ(log_.take(), (std::vector<TargetCall>{{"second", "enter", MK_LBUTTON, {670, 170}, kAllowed, 3}}))
      << "after the drop a move starts again";
}

TEST_F(DragDropTest, WindowsWithoutATargetAndTargetsThatRefuseHearNothingMore) {
  const Hwnd plain = shown(kLeft);
  const Hwnd refusing = shown(kRight);
  Ref<RecordingTarget> t = registered(refusing, "refusing");
  // The target still writes a copy as its effect; the failing code must outweigh it, so the
  // session's effect stays at none.
  t->enter_answer = E_FAIL;
  testing::DragSession session({Entry{clipboard::CF_HDROP, file_list({u"/a"})}}, DROPEFFECT_COPY);
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> steps;  // of the refusing target
  };
  // After the refusal the drag remembers the window but no target. Moves inside and the way out
  // are therefore silent, and coming back in from the other window asks again. The drop right
  // after that second refusal reaches nobody either.
  const Step steps[] = {
      {"over a window without a target", [&] { session.move({150, 150}, 0); }, {}},
      {"inside it", [&] { session.move({160, 150}, 0); }, {}},
      {"over the desktop", [&] { session.move({1500, 900}, 0); }, {}},
      {"into the refusing target's window", [&] { session.move({650, 150}, 0); }, {"enter"}},
      {"inside it", [&] { session.move({660, 150}, 0); }, {}},
      {"out", [&] { session.move({150, 150}, 0); }, {}},
      {"in again", [&] { session.move({650, 150}, 0); }, {"enter"}},
      {"the drop", [&] { session.drop({650, 150}, 0); }, {}},
      {"a drop on the desktop", [&] { session.drop({1500, 900}, 0); }, {}},
  };
  (void)plain;
  for (const Step& s : steps) {
    s.act();
    std::vector<std::string> got;
    for (const TargetCall& c : log_.take()) got.push_back(c.step);
    EXPECT_EQ(got, s.steps) << s.name;
    EXPECT_EQ(session.effect(), DROPEFFECT_NONE) << s.name;
  }
}

TEST_F(DragDropTest, ATargetWhoseRegistrationEndsDuringTheDragIsCalledNoMore) {
  struct Case {
    const char* name;
    std::function<void(Hwnd)> end;
  };
  const Case cases[] = {
      {"revoked", [](Hwnd w) { EXPECT_EQ(revoke_drag_drop(w), S_OK); }},
      {"its window destroyed", [](Hwnd w) { EXPECT_TRUE(window::destroy_window(w).has_value()); }},
  };
  for (const Case& c : cases) {
    const Hwnd w = shown(kLeft);
    Ref<RecordingTarget> t = registered(w, c.name);
    // One reference is the test's, the other the table's; no session exists yet.
    EXPECT_EQ(t->ref_count_for_testing(), 2u) << "the registration holds it";
    {
      testing::DragSession session({Entry{clipboard::CF_HDROP, file_list({u"/a"})}}, DROPEFFECT_COPY);
      session.move({150, 150}, 0);
      EXPECT_EQ(log_.take().size(), 1u) << c.name;
      // The session has entered the target and holds a reference of its own when the registration
      // ends, so the next step has to notice the change by looking the window up again.
      c.end(w);
      session.move({160, 160}, 0);
      session.drop({160, 160}, 0);
      EXPECT_EQ(session.effect(), DROPEFFECT_NONE) << c.name;
    }
    // Taken after the session's block, so that a leave sent by the session's destructor would show
    // up here too.
    EXPECT_EQ(log_.take(), std::vector<TargetCall>{}) << c.name << ": neither over, leave nor drop";
    EXPECT_EQ(t->ref_count_for_testing(), 1u) << c.name << ": nothing holds the target but the test";
    EXPECT_EQ(revoke_drag_drop(w), DRAGDROP_E_NOTREGISTERED) << c.name;
    // The revoked case leaves its window alive; it is destroyed so that the next case does not put
    // a second window on the same spot.
    if (window::is_window(w)) (void)window::destroy_window(w);
  }
}

TEST_F(DragDropTest, GivingUpOrEndingTheSessionLeavesTheEnteredTarget) {
  const Hwnd w = shown(kLeft);
  Ref<RecordingTarget> t = registered(w, "t");
  auto steps = [&] {
    std::vector<std::string> got;
    for (const TargetCall& c : log_.take()) got.push_back(c.step);
    return got;
  };
  {
    // A drag that offers no formats still enters and leaves targets.
    testing::DragSession session({}, DROPEFFECT_COPY);
    session.move({150, 150}, 0);
    session.leave();
    EXPECT_EQ(steps(), (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(session.effect(), DROPEFFECT_NONE);
    // Enters once more and stays there, so that the destructor at the end of the block has a
    // target to leave.
    session.move({150, 150}, 0);
  }
  EXPECT_EQ(steps(), (std::vector<std::string>{"enter", "leave"})) << "the session ended over the window";
  {
    testing::DragSession session({}, DROPEFFECT_COPY);
    session.move({150, 150}, 0);
    session.drop({150, 150}, 0);
  }
  // The drop released the entered target, so the destructor's leave finds none to call.
  EXPECT_EQ(steps(), (std::vector<std::string>{"enter", "drop"})) << "nothing to leave after the drop";
}

TEST_F(DragDropTest, CallsRunOnTheWindowsThread) {
  // The owner thread's loop ends by this message: post_quit_message acts on the calling thread's
  // queue, so the window procedure has to call it there.
  constexpr uint32_t kStop = window::WM_APP + 7;
  struct Made {
    Hwnd hwnd;
    uint32_t thread;
  };
  // Fulfilled after the registration, so the drag below cannot start before the target is in the
  // table. It also carries the owner's thread id for the comparison at the end.
  std::promise<Made> made;
  Ref<RecordingTarget> t = target("elsewhere");
  std::thread owner([&] {
    (void)window::register_class(window::WindowClass{u"DropOwnerWindow", 0, [](Hwnd h, uint32_t m, window::WParam wp,
                                                                                 window::LParam lp) -> window::LResult {
      if (m == kStop) {
        window::post_quit_message(0);
        return 0;
      }
      return window::def_window_proc(h, m, wp, lp);
    }});
    auto hwnd = window::create_window(window::CreateParams{0, u"DropOwnerWindow", u"", window::WS_POPUP | window::WS_VISIBLE,
                                                           kLeft.left, kLeft.top, kLeft.width(), kLeft.height()});
    (void)ole_initialize();
    // If the window could not be made, a null handle goes through: this check fails, and the
    // promise is still kept, so the waiting thread goes on.
    EXPECT_EQ(register_drag_drop(hwnd.value_or(Hwnd{}), t), S_OK);
    made.set_value(Made{hwnd.value_or(Hwnd{}), window::current_thread_id()});
    window::Msg msg;
    while (window::get_message(msg, Hwnd{}, 0, 0) > 0) window::dispatch_message(msg);
  });
  const Made m = made.get_future().get();
  ASSERT_TRUE(m.hwnd);
  {
    testing::DragSession session({Entry{clipboard::CF_HDROP, file_list({u"/x"})}}, DROPEFFECT_COPY);
    session.move({150, 150}, MK_LBUTTON);
    session.move({151, 150}, MK_LBUTTON);
    session.drop({151, 150}, 0);
    EXPECT_EQ(session.effect(), DROPEFFECT_COPY);
  }
  (void)window::post_message(m.hwnd, kStop, 0, 0);
  // The target's thread list has no lock of its own; the join makes it readable here. It also lets
  // the owner's window go before the reference count is checked.
  owner.join();
  std::vector<std::string> got;
  for (const TargetCall& c : log_.take()) got.push_back(c.step);
  EXPECT_EQ(got, (std::vector<std::string>{"enter", "over", "drop"}));
  EXPECT_EQ(t->threads, (std::vector<uint32_t>(3, m.thread)));
  EXPECT_NE(m.thread, window::current_thread_id());
  EXPECT_EQ(t->ref_count_for_testing(), 1u) << "the window went with its thread, and its registration with it";
}

TEST_F(DragDropTest, TheDataObjectOffersItsFormatsOnAMemoryBlockOnly) {
  // The bit of a medium that the data object does not offer.
  constexpr uint32_t kIstream = 4;
  // The number of a registered format is given out at run time by name, so it is looked up rather
  // than written as a constant.
  const uint32_t link = clipboard::register_format(u"UniformResourceLocatorW");
  Ref<DataObject> data = detail::make_data_object(
      {Entry{clipboard::CF_HDROP, {1, 2, 3}}, Entry{link, clipboard::unicode_text_bytes(u"https://a.example/")}});
  struct Case {
    uint32_t format, tymed;
    HResult answer;
    std::vector<uint8_t> bytes;
  };
  // Asking for 1 | 4 succeeds because the memory block is among the media; 4 alone fails although
  // the format is there, and the last row fails on the format although the medium fits.
  const Case cases[] = {
      {clipboard::CF_HDROP, TYMED_HGLOBAL, S_OK, {1, 2, 3}},
      {clipboard::CF_HDROP, TYMED_HGLOBAL | kIstream, S_OK, {1, 2, 3}},
      {link, TYMED_HGLOBAL, S_OK, clipboard::unicode_text_bytes(u"https://a.example/")},
      {clipboard::CF_HDROP, kIstream, DV_E_FORMATETC, {}},
      {clipboard::CF_UNICODETEXT, TYMED_HGLOBAL, DV_E_FORMATETC, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data->query_get_data(c.format, c.tymed), c.answer) << c.format << " on " << c.tymed;
    auto got = data->get_data(c.format, c.tymed);
    // Both calls must agree: a format that the query refuses must give the same code from
    // get_data, not an empty block.
    if (c.answer == S_OK) {
      ASSERT_TRUE(got.has_value()) << c.format;
      EXPECT_EQ(*got, c.bytes) << c.format;
    } else {
      ASSERT_FALSE(got.has_value()) << c.format;
      EXPECT_EQ(got.error().hr, DV_E_FORMATETC) << c.format;
    }
  }
}

TEST_F(DragDropTest, ADesktopDropIsOneEnterOverAndDropWithItsPathsOrText) {
  const Hwnd w = shown(kLeft);
  Ref<RecordingTarget> t = registered(w, "desktop");
  // More than 600 characters, well past the 260 of Windows' MAX_PATH, and expected to arrive
  // uncut.
  const std::string long_path = "/data/" + std::string(600, 'x') + "/\xE6\x97\xA5\xE6\x9C\xAC.txt";
  struct Case {
    const char* name;
    std::vector<std::string> paths, texts;
    test_support::Offered offered;
    std::vector<std::string> warnings;
  };
  // A file drop offers paths and no link, a text drop the reverse; the format left out must be
  // absent, not empty. In the last row the good path still arrives, and the warning shows the bad
  // byte as a replacement character.
  const Case cases[] = {
      {"files", {"/tmp/a b.txt", "/home/\xC3\xBC/\xC3\x9F.png", long_path}, {},
       {std::vector<std::u16string>{u"/tmp/a b.txt", u"/home/\u00FC/\u00DF.png", *utf16_strict(long_path)}, {}}, {}},
      {"a text", {}, {"https://example.com/\xC3\xA4"}, {{}, u"https://example.com/\u00E4"}, {}},
      {"a path that is not UTF-8 among good ones", {"/ok", "/bad\xFF"}, {},
       {std::vector<std::u16string>{u"/ok"}, {}},
       {"WARN os::dragdrop: a dropped path that is not UTF-8 was left out: /bad\xEF\xBF\xBD"}},
  };
  // Held down through all the cases, so the key state read from the keyboard appears as MK_SHIFT
  // in each logged call.
  window::testing::Injector in;
  in.key_down(window::VK_SHIFT);
  for (const Case& c : cases) {
    // Made anew for each case, as the offers are cleared, so neither warnings nor offers of the
    // case before are counted.
    qel_testing::CapturingLogger logger;
    t->offers.clear();
    deliver_desktop_drop(w, {200, 210}, c.paths, c.texts);
    EXPECT_EQ(log_.take(), (std::vector<TargetCall>{{"desktop", "enter", MK_SHIFT, {200, 210}, DROPEFFECT_COPY, 1},
                                                    {"desktop", "over", MK_SHIFT, {200, 210}, DROPEFFECT_COPY, 1},
                                                    {"desktop", "drop", MK_SHIFT, {200, 210}, DROPEFFECT_COPY, 1}}))
        << c.name;
    // The first offer was read at the enter, the second at the drop; the checks below use the
    // drop's.
    ASSERT_EQ(t->offers.size(), 2u) << c.name;
    EXPECT_EQ(t->offers[1].paths, c.offered.paths) << c.name;
    EXPECT_EQ(t->offers[1].link, c.offered.link) << c.name;
    EXPECT_EQ(logger.lines, c.warnings) << c.name;
  }
  in.key_up(window::VK_SHIFT);

  // With its sole path left out nothing remains to offer, so the target is not even entered.
  const std::vector<std::string> bad{"\xFF"};
  deliver_desktop_drop(w, {200, 210}, bad, {});
  EXPECT_EQ(log_.take(), std::vector<TargetCall>{}) << "nothing left to drop";
  // This path is fine, but the right window has no target; the one still registered on the left
  // must not hear of the drop.
  const std::vector<std::string> file{"/a"};
  deliver_desktop_drop(shown(kRight), {650, 150}, file, {});
  EXPECT_EQ(log_.take(), std::vector<TargetCall>{}) << "a window without a target";
}

}  // namespace
}  // namespace os::dragdrop
