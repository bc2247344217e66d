// Input-method compositions through a window whose procedure hands the
// composition messages to the field's service, as a text field does.
#include <gtest/gtest.h>

#include "os/ime/ime.h"
#include "os/textedit/test_support.h"
#include "os/window/window.h"

namespace os::textedit {
namespace {

using namespace test_support;
using namespace os::window;

TextServices* g_field = nullptr;
// The text and selection the service held at each WM_IME_COMPOSITION.
std::vector<std::u16string> g_texts_seen;

LResult field_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
      if (g_field) {
        (void)g_field->send_message(message, wparam, lparam);
        if (message == WM_IME_COMPOSITION) g_texts_seen.push_back(*g_field->get_text());
        return 0;
      }
      break;
    default:
      break;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

class FieldComposition : public EditFixture {
 public:
  void SetUp() override {
    EditFixture::SetUp();
    g_texts_seen.clear();
    ASSERT_TRUE(register_class(WindowClass{u"FieldWindow", 0, field_proc}));
    auto hwnd = create_window(CreateParams{0, u"FieldWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200});
    ASSERT_TRUE(hwnd);
    hwnd_ = *hwnd;
    show_window(hwnd_, SW_SHOW);
    set_focus(hwnd_);
    host_->hwnd = hwnd_;
    host_->himc = ime::get_context(hwnd_);
    make();
    g_field = services_.get();
  }
  void TearDown() override {
    g_field = nullptr;
    EditFixture::TearDown();
  }
  Hwnd hwnd_;
  ime::testing::ScriptedIme ime_;
};

TEST_F(FieldComposition, UpdatesShowInTheTextAndTheResultIsOneStep) {
  type(u"ab");
  send(EM_SETSEL, 1, 1);
  send(EM_STOPGROUPTYPING);
  host_->notifications.clear();
  ime_.start();
  ime_.update(u"n", 1);
  ime_.update(u"ni", 1);
  EXPECT_EQ(selection(), (CharRange{2, 2}));  // the composition's cursor
  ime_.commit(u"\u4F60");
  EXPECT_EQ(g_texts_seen, (std::vector<std::u16string>{u"anb\r", u"anib\r", u"a\u4F60b\r"}));
  EXPECT_EQ(text(), u"a\u4F60b\r");
  EXPECT_EQ(selection(), (CharRange{2, 2}));
  // The caret stays at 2 from the first update on.
  EXPECT_EQ(host_->notifications, (std::vector<uint32_t>{EN_STARTCOMPOSITION, EN_CHANGE, EN_SELCHANGE, EN_CHANGE,
                                                         EN_CHANGE, EN_ENDCOMPOSITION}));
  // One undo takes the result out, the next the typing.
  send(EM_UNDO);
  EXPECT_EQ(text(), u"ab\r");
  EXPECT_EQ(selection(), (CharRange{1, 1}));
  send(EM_UNDO);
  EXPECT_EQ(text(), u"\r");
}

TEST_F(FieldComposition, ACancelLeavesTheTextAsBefore) {
  struct Case {
    const char* name;
    std::vector<std::u16string> updates;
    std::vector<uint32_t> notifications;
  };
  const Case cases[] = {
      {"start then cancel", {}, {EN_STARTCOMPOSITION, EN_ENDCOMPOSITION}},
      // Each update moves the caret; the cancel empties the composition,
      // the end puts "bc" and its selection back.
      {"updates then cancel", {u"k", u"ka"},
       {EN_STARTCOMPOSITION, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE,
        EN_SELCHANGE, EN_ENDCOMPOSITION}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(services_->set_text(u"abcd"));
    select(1, 3);  // the composition stands for "bc"
    host_->notifications.clear();
    ime_.start();
    for (const auto& u : c.updates) ime_.update(u, static_cast<uint32_t>(u.size()));
    ime_.cancel();
    EXPECT_EQ(text(), u"abcd\r") << c.name;
    EXPECT_EQ(selection(), (CharRange{1, 3})) << c.name;
    EXPECT_EQ(host_->notifications, c.notifications) << c.name;
    EXPECT_EQ(send(EM_CANUNDO), 0) << c.name;
  }
}

TEST_F(FieldComposition, ResultsAreTypedTextUnderTheFieldsRules) {
  struct Case {
    const char* name;
    uint32_t bits;
    uint32_t max_length;
    std::u16string result;
    std::u16string text;
  };
  const Case cases[] = {
      {"a limit cuts the result", kMultiLine, 3, u"\u65E5\u672C\u8A9E\u3067", u"x\u65E5\u672C"},
      {"a single line keeps its first", kSingleLine, 0x7FFFFFFF, u"a\nb", u"xa"},
      {"read-only takes none", kMultiLine | TXTBIT_READONLY, 0x7FFFFFFF, u"z", u"x"},
  };
  for (const Case& c : cases) {
    host_->max_length = c.max_length;
    make(c.bits);
    g_field = services_.get();
    replace(u"x");
    ime_.start();
    ime_.update(c.result, 1);
    ime_.commit(c.result);
    EXPECT_EQ(text(), c.text + u"\r") << c.name;
  }
  // A result without a start is typed as it comes: the context still
  // holds the last one.
  make();
  g_field = services_.get();
  send(window::WM_IME_COMPOSITION, 0, ime::GCS_RESULTSTR);
  EXPECT_EQ(text(), u"z\r");
  EXPECT_EQ(send(EM_CANUNDO), 1);
}

TEST_F(FieldComposition, AClickCompletesTheComposition) {
  ime_.start();
  ime_.update(u"ka", 2);
  send(WM_LBUTTONDOWN, MK_LBUTTON, 0);
  send(WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(ime::composing());
  EXPECT_EQ(text(), u"ka\r");
  EXPECT_EQ(send(EM_CANUNDO), 1);
}

}  // namespace
}  // namespace os::textedit
