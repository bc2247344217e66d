// Text, selection, notifications and undo after message sequences.
#include <gtest/gtest.h>

#include "os/textedit/test_support.h"

namespace os::textedit {
namespace {

using namespace test_support;
using window::VK_BACK;
using window::VK_RETURN;
using window::WM_CHAR;
using window::WM_KEYDOWN;

// Drives a text service through a fake host and checks what comes out: the text, the selection,
// the notifications the host received and the undo state. A test sets fields on host_, calls
// make() to build the service, sends messages or calls services_ directly, then compares. The
// host's notification list keeps growing across steps, so tests empty it before the step they
// measure. Changing a host_ field later has no effect until property_bits_change names it.
// Positions and limits count UTF-16 units, so a surrogate pair takes two.
class FieldEditing : public EditFixture {};

TEST_F(FieldEditing, MessageSequencesGiveTextSelectionNotificationsAndUndo) {
  struct Case {
    const char* name;
    // Property bits the service is made with; they decide between single-line and multi-line and
    // whether the user may edit.
    uint32_t bits;
    // In UTF-16 units, without the final CR. 0x7FFFFFFF is far beyond any text here, so those
    // cases run as if unlimited.
    uint32_t max_length;
    std::u16string initial;                              // set with set_text, caret at 0
    // Receives the fixture as a parameter, so the table's lambdas capture nothing and run later,
    // once the loop has built the service for their case.
    std::function<void(FieldEditing&)> steps;
    std::u16string text;                                 // without the final CR
    CharRange selection;
    // The exact order from just after set_text to the last step. A caret placed by the steps
    // themselves counts too, which is why many lists begin with an extra EN_SELCHANGE.
    std::vector<uint32_t> notifications;
    // Whether EM_CANUNDO answers nonzero after the steps.
    bool can_undo;
  };
  // One edit reports the change first and the moved caret second; typing several characters
  // repeats the pair for each of them.
  const std::vector<uint32_t> change_sel{EN_CHANGE, EN_SELCHANGE};
  const std::vector<uint32_t> sel{EN_SELCHANGE};
  const Case cases[] = {
      {"typing a", kMultiLine, 0x7FFFFFFF, u"", [](FieldEditing& t) { t.type(u"a"); }, u"a", {1, 1}, change_sel, true},
      {"select all", kMultiLine, 0x7FFFFFFF, u"abc", [](FieldEditing& t) { t.send(EM_SETSEL, 0, -1); }, u"abc", {0, 3},
       sel, false},
      {"a start past the end with -1", kMultiLine, 0x7FFFFFFF, u"abc",
       [](FieldEditing& t) { t.send(EM_SETSEL, 10, -1); }, u"abc", {3, 3}, sel, false},
      {"the program's caret to the end", kMultiLine, 0x7FFFFFFF, u"abc",
       [](FieldEditing& t) { t.send(EM_SETSEL, 0x7FFF'FFFF'FFFF'FFFFull, -1); }, u"abc", {3, 3}, sel, false},
      {"ends clamped and ordered", kMultiLine, 0x7FFFFFFF, u"abc", [](FieldEditing& t) { t.send(EM_SETSEL, 9, 1); },
       u"abc", {1, 3}, sel, false},
      {"the final CR cannot be selected", kMultiLine, 0x7FFFFFFF, u"abc", [](FieldEditing& t) { t.select(0, 100); },
       u"abc", {0, 3}, sel, false},
      {"EM_EXSETSEL 0, -1 selects all", kMultiLine, 0x7FFFFFFF, u"abc", [](FieldEditing& t) { t.select(0, -1); },
       u"abc", {0, 3}, sel, false},
      {"the same selection again says nothing", kMultiLine, 0x7FFFFFFF, u"abc", [](FieldEditing& t) { t.select(0, 0); },
       u"abc", {0, 0}, {}, false},
      {"CR LF and LF become CR", kMultiLine, 0x7FFFFFFF, u"", [](FieldEditing& t) { t.replace(u"x\r\ny\nz\r"); },
       u"x\ry\rz\r", {6, 6}, change_sel, true},
      {"a single-line paste keeps the first line", kSingleLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) { t.replace(u"a\nb"); }, u"a", {1, 1}, change_sel, true},
      {"a limit of 5 with a pair at the edge", kMultiLine, 5, u"abcd",
       [](FieldEditing& t) {
         // The caret move accounts for the single EN_SELCHANGE. Four of five units are used, and
         // the pair needs two, so it is refused whole instead of being split to fill the last
         // unit.
         t.send(EM_SETSEL, 4, 4);
         t.replace(u"\U0001F600");
       },
       u"abcd", {4, 4}, sel, false},
      {"a limit of 5 takes a whole pair", kMultiLine, 5, u"abc",
       [](FieldEditing& t) {
         // Three of five units are used, so the pair fits exactly and the x after it is cut off: 3
         // + 2 = 5.
         t.send(EM_SETSEL, 3, 3);
         t.replace(u"\U0001F600x");
       },
       u"abc\U0001F600", {5, 5}, {EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"a selection replaced frees its room", kMultiLine, 3, u"abc",
       [](FieldEditing& t) {
         // The text is already at its limit of 3. The selected b is counted out before x is
         // counted in, 3 - 1 + 1 = 3, so the typing is accepted.
         t.send(EM_SETSEL, 1, 2);
         t.type(u"x");
       },
       u"axc", {2, 2}, {EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"a longer text stays", kMultiLine, 0x7FFFFFFF, u"abcd",
       [](FieldEditing& t) {
         // Lowering the limit below the current length does not cut the text: four units stay
         // under a limit of 2. It only stops growth, so the e typed next is refused without a
         // notification.
         t.host_->max_length = 2;
         (void)t.services_->property_bits_change(TXTBIT_MAXLENGTHCHANGE, kMultiLine | TXTBIT_MAXLENGTHCHANGE);
         t.type(u"e");
       },
       u"abcd", {0, 0}, {}, false},
      {"a pair typed as two characters", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) { t.type(u"\U0001F600"); }, u"\U0001F600", {2, 2}, change_sel, true},
      {"a lone half is dropped", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         // A low half with no high half before it has nothing to join and is dropped.
         t.send(WM_CHAR, 0xDC00, 1);
         // A high half waits for its partner. The a that follows is not one, so the half is
         // discarded and a is typed alone, giving a single change pair.
         t.send(WM_CHAR, 0xD83D, 1);
         t.type(u"a");
       },
       u"a", {1, 1}, change_sel, true},
      {"control characters are ignored", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) { t.type(u"\x01\x1B\x7F"); }, u"", {0, 0}, {}, false},
      {"tab and CR are typed", kMultiLine, 0x7FFFFFFF, u"", [](FieldEditing& t) { t.type(u"\t\r"); }, u"\t\r", {2, 2},
       {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"a single-line field types no CR", kSingleLine, 0x7FFFFFFF, u"", [](FieldEditing& t) { t.type(u"\r"); }, u"",
       {0, 0}, {}, false},
      {"WM_UNICHAR above the basic plane", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) { t.send(WM_UNICHAR, 0x1F600, 0); }, u"\U0001F600", {2, 2}, change_sel, true},
      {"a Backspace key and its character delete once", kMultiLine, 0x7FFFFFFF, u"abc",
       [](FieldEditing& t) {
         t.send(EM_SETSEL, 3, 3);
         // The key press does the deleting, and the 0x08 character that follows it must be
         // swallowed. If both acted, abc would end as a instead of ab.
         t.send(WM_KEYDOWN, VK_BACK, 1);
         t.send(WM_CHAR, 0x08, 1);
       },
       u"ab", {2, 2}, {EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"a backspace character alone deletes", kMultiLine, 0x7FFFFFFF, u"ab",
       [](FieldEditing& t) {
         t.send(EM_SETSEL, 2, 2);
         // With no key press before it, the same character has to delete by itself; the service
         // therefore cannot simply ignore every 0x08.
         t.send(WM_CHAR, 0x08, 1);
       },
       u"a", {1, 1}, {EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"Enter in a multi-line field", kMultiLine, 0x7FFFFFFF, u"ab",
       [](FieldEditing& t) {
         t.send(EM_SETSEL, 1, 1);
         // As with Backspace, key and character together make one edit: a single CR goes in at 1
         // and the caret ends at 2.
         t.send(WM_KEYDOWN, VK_RETURN, 1);
         t.send(WM_CHAR, u'\r', 1);
       },
       u"a\rb", {2, 2}, {EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
      {"Enter in a single-line field", kSingleLine, 0x7FFFFFFF, u"ab",
       [](FieldEditing& t) {
         t.send(WM_KEYDOWN, VK_RETURN, 1);
         t.send(WM_CHAR, u'\r', 1);
       },
       u"ab", {0, 0}, {}, false},
      {"read-only refuses typing", kMultiLine | TXTBIT_READONLY, 0x7FFFFFFF, u"ab",
       [](FieldEditing& t) {
         // In an editable field this x, or Delete at caret 0, would alter ab. The empty
         // notification list shows that refused input is also silent.
         t.type(u"x");
         t.send(WM_KEYDOWN, VK_BACK, 1);
         t.send(WM_KEYDOWN, window::VK_DELETE, 1);
         t.send(WM_CLEAR);
       },
       u"ab", {0, 0}, {}, false},
      {"read-only takes the program's replacement", kMultiLine | TXTBIT_READONLY, 0x7FFFFFFF, u"ab",
       [](FieldEditing& t) { t.replace(u"x"); }, u"xab", {1, 1}, change_sel, true},
      {"abc then undo", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         // Characters typed in a row join one undo group, so a single EM_UNDO removes all three.
         // The four change pairs are three for the typing and one for the undo.
         t.type(u"abc");
         t.send(EM_UNDO);
       },
       u"", {0, 0}, {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE},
       false},
      {"a group stopped between b and c", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         t.type(u"ab");
         // Closes the group without moving the caret. The c then starts a step of its own, and one
         // undo leaves ab with a step still to take back.
         t.send(EM_STOPGROUPTYPING);
         t.type(u"c");
         t.send(EM_UNDO);
       },
       u"ab", {2, 2}, {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE},
       true},
      {"a caret move ends the group", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         t.type(u"ab");
         // Left and Right bring the caret back to 2, yet the group is over: it is the move that
         // ends it, not the final position. Each move adds a lone EN_SELCHANGE, and two undos are
         // needed to empty the text.
         t.key(window::VK_LEFT);
         t.key(window::VK_RIGHT);
         t.type(u"c");
         t.send(EM_UNDO);
         t.send(EM_UNDO);
       },
       u"", {0, 0},
       {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_SELCHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE,
        EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE},
       false},
      {"an unrecorded replacement drops the steps", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         t.type(u"ab");
         // The false keeps this replacement out of the undo history. The recorded typing no longer
         // describes the text around it, so it is discarded and EM_CANUNDO answers 0 although the
         // text is not empty.
         t.replace(u"c", false);
       },
       u"abc", {3, 3}, {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, false},
      {"redo with Ctrl+Y", kMultiLine, 0x7FFFFFFF, u"",
       [](FieldEditing& t) {
         t.type(u"ab");
         t.send(EM_UNDO);
         // Control must be held before the Y key arrives for it to count as a shortcut; the empty
         // set afterwards releases it. Redo puts the caret back at 2 and makes the step undoable
         // again.
         t.hold({window::VK_CONTROL});
         t.key('Y');
         t.hold({});
       },
       u"ab", {2, 2},
       {EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE, EN_CHANGE, EN_SELCHANGE}, true},
  };
  for (const Case& c : cases) {
    // Goes before make() so that the new service starts with this limit. It also overwrites the 2
    // that one of the cases leaves on the shared host.
    host_->max_length = c.max_length;
    make(c.bits);
    ASSERT_TRUE(services_->set_text(c.initial));
    // Setting the initial text reports a change of its own, which must not be counted among the
    // steps' notifications.
    host_->notifications.clear();
    c.steps(*this);
    // The service's text ends with a CR that the table leaves out, so even an empty field reads
    // back as one CR.
    EXPECT_EQ(text(), c.text + u"\r") << c.name;
    EXPECT_EQ(selection(), c.selection) << c.name;
    EXPECT_EQ(host_->notifications, c.notifications) << c.name;
    EXPECT_EQ(send(EM_CANUNDO) != 0, c.can_undo) << c.name;
  }
}

TEST_F(FieldEditing, NotificationsNeedTheirMaskBit) {
  make();
  // The mask lets through the selection half of the pair that typing normally produces.
  send(EM_SETEVENTMASK, 0, ENM_SELCHANGE);
  type(u"a");
  EXPECT_EQ(host_->notifications, std::vector<uint32_t>{EN_SELCHANGE});
  // Setting a mask answers the previous one, here the one set above.
  EXPECT_EQ(send(EM_SETEVENTMASK, 0, ENM_NONE), static_cast<LResult>(ENM_SELCHANGE));
  EXPECT_EQ(send(EM_GETEVENTMASK), ENM_NONE);
  host_->notifications.clear();
  type(u"b");
  EXPECT_TRUE(host_->notifications.empty());
  // set_text reports a change even without a difference.
  send(EM_SETEVENTMASK, 0, ENM_CHANGE);
  // The text is already ab from the two typed characters. The selection bit is off in this mask,
  // so at most EN_CHANGE can arrive.
  ASSERT_TRUE(services_->set_text(u"ab"));
  EXPECT_EQ(host_->notifications, std::vector<uint32_t>{EN_CHANGE});
  // A host call that asks for the selection inside a notification sees the
  // new one.
  EXPECT_EQ(text(), u"ab\r");
}

TEST_F(FieldEditing, PlainTextHasNoFinalMark) {
  // Without TXTBIT_RICHTEXT the text is exactly what was typed: the CR read back below is the
  // typed one, where a rich field would add another after it.
  make(TXTBIT_MULTILINE);
  type(u"ab\r");
  EXPECT_EQ(text(), u"ab\r");
  // That CR is ordinary text, so selecting everything covers 3 positions. In a rich field the
  // final CR stays outside the selection.
  select(0, -1);
  EXPECT_EQ(selection(), (CharRange{0, 3}));
  EXPECT_EQ(send(EM_GETTEXTMODE) & (TM_PLAINTEXT | TM_RICHTEXT), TM_PLAINTEXT);
  // The mode changes only while the text is empty.
  EXPECT_NE(send(EM_SETTEXTMODE, TM_RICHTEXT), 0);
  // Emptying the field is what makes the next mode change acceptable; EM_SETTEXTMODE answers 0 for
  // success and nonzero for a refusal.
  ASSERT_TRUE(services_->set_text(u""));
  EXPECT_EQ(send(EM_SETTEXTMODE, TM_RICHTEXT | TM_MULTILEVELUNDO), 0);
  // Switching to rich text brings the final CR into a field that holds nothing else.
  EXPECT_EQ(text(), u"\r");
}

TEST_F(FieldEditing, UnknownMessagesAnswerSFalseAndAreRecorded) {
  make();
  // Calls the service directly, since the test needs the error result and not just a message's
  // answer.
  auto r = services_->send_message(0x7777, 1, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().hr, S_FALSE);
  // A timer that is not the service's.
  EXPECT_FALSE(services_->send_message(window::WM_TIMER, 99, 0).has_value());
  // Both messages are listed in the order sent, with their two parameters.
  EXPECT_EQ(testing::ignored_messages(),
            (std::vector<testing::IgnoredMessage>{{0x7777, 1, 2}, {window::WM_TIMER, 99, 0}}));
  // UNICODE_NOCHAR asks whether WM_UNICHAR is supported; the answer 1 means yes.
  EXPECT_EQ(send(WM_UNICHAR, UNICODE_NOCHAR, 0), 1);
}

TEST_F(FieldEditing, ConfigurationMessagesAreKept) {
  make();
  // What a field sends after creating its service.
  EXPECT_EQ(send(EM_SETTEXTMODE, TM_RICHTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE), 0);
  EXPECT_EQ(send(EM_GETTEXTMODE), static_cast<LResult>(TM_RICHTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE));
  // The first parameter holds the values and the second says which bits to touch, so other style
  // bits keep their state.
  send(EM_SETEDITSTYLE, SES_USECTF, SES_USECTF);
  EXPECT_EQ(send(EM_GETEDITSTYLE), static_cast<LResult>(SES_USECTF));
  // These options have no mask, so the current ones are read first and sent back with the two
  // additions; sending the additions alone would clear the rest.
  const auto options = static_cast<uint32_t>(send(EM_GETLANGOPTIONS));
  send(EM_SETLANGOPTIONS, 0, options | IMF_IMEALWAYSSENDNOTIFY | IMF_SPELLCHECKING);
  EXPECT_EQ(send(EM_GETLANGOPTIONS), static_cast<LResult>(options | IMF_IMEALWAYSSENDNOTIFY | IMF_SPELLCHECKING));
  send(EM_SETTYPOGRAPHYOPTIONS, TO_ADVANCEDTYPOGRAPHY, TO_ADVANCEDTYPOGRAPHY);
  EXPECT_EQ(send(EM_GETTYPOGRAPHYOPTIONS), static_cast<LResult>(TO_ADVANCEDTYPOGRAPHY));
  send(EM_SETEDITSTYLEEX, SES_EX_NOACETATESELECTION, SES_EX_NOACETATESELECTION);
  EXPECT_EQ(send(EM_GETEDITSTYLEEX), static_cast<LResult>(SES_EX_NOACETATESELECTION));
  // A zero value under the same mask clears the bit that was just set.
  send(EM_SETEDITSTYLEEX, 0, SES_EX_NOACETATESELECTION);
  EXPECT_EQ(send(EM_GETEDITSTYLEEX), 0);
  // None of it is a change of the text.
  EXPECT_TRUE(host_->notifications.empty());
  EXPECT_TRUE(testing::ignored_messages().empty());
}

TEST_F(FieldEditing, LanguagesAndUndoSuspensionChangeNoText) {
  make();
  type(u"hello world");
  host_->notifications.clear();
  // While suspended, the language changes below add no undo steps, so the typed sentence stays the
  // latest one.
  ASSERT_TRUE(services_->document().undo(tomSuspend));
  CharFormat lcid;
  lcid.mask = CFM_LCID;
  lcid.lcid = 0x407;
  // The first call addresses the default format and the second all existing text.
  send(EM_SETCHARFORMAT, SCF_NOKBUPDATE | SCF_DEFAULT, reinterpret_cast<LParam>(&lcid));
  send(EM_SETCHARFORMAT, SCF_NOKBUPDATE | SCF_ALL, reinterpret_cast<LParam>(&lcid));
  // Positions 6 to 11 are "world", which gets a different language from the rest of the text.
  ASSERT_TRUE(services_->document().range(6, 11).font().set_language_id(0x409));
  ASSERT_TRUE(services_->document().undo(tomResume));
  EXPECT_TRUE(host_->notifications.empty());
  // The typing is still one step.
  EXPECT_EQ(send(EM_CANUNDO), 1);
  // The answer is the number of steps really undone: five are asked for and one exists.
  EXPECT_EQ(*services_->document().undo(5), 1);
  EXPECT_EQ(text(), u"\r");
  // Edits while suspended are not recorded, and drop the steps they would
  // make wrong.
  type(u"ab");
  ASSERT_TRUE(services_->document().undo(tomSuspend));
  type(u"c");
  ASSERT_TRUE(services_->document().undo(tomResume));
  EXPECT_EQ(send(EM_CANUNDO), 0);
  EXPECT_EQ(text(), u"abc\r");
  // Ends outside the text are clamped and then put in order: 9 becomes 3, -3 becomes 0, and the
  // range runs from 0 to 3.
  const TextRange r = services_->document().range(9, -3);
  EXPECT_EQ(r.start(), 0u);
  EXPECT_EQ(r.end(), 3u);
}

// EM_REDO takes back the last undo; an edit after the undo drops the step,
// and a read-only field refuses it as it refuses undo.
TEST_F(FieldEditing, RedoRedoesTheLastUndoUntilAnEditDropsIt) {
  make();
  type(u"ab");
  EXPECT_EQ(send(EM_CANREDO), 0);
  EXPECT_EQ(send(EM_REDO), 0) << "nothing undone yet";
  send(EM_UNDO);
  EXPECT_EQ(text(), u"\r");
  EXPECT_EQ(send(EM_CANREDO), 1);
  EXPECT_EQ(send(EM_REDO), 1);
  EXPECT_EQ(text(), u"ab\r");
  // The caret returns to the end of the restored text, where it stood after the typing.
  EXPECT_EQ(selection(), (CharRange{2, 2}));
  EXPECT_EQ(send(EM_CANREDO), 0);
  EXPECT_EQ(send(EM_CANUNDO), 1) << "the redone step can be undone again";

  // Builds a redo step again so that the typing after it has something to drop.
  send(EM_UNDO);
  type(u"c");
  EXPECT_EQ(send(EM_CANREDO), 0) << "a new edit drops what was undone";
  EXPECT_EQ(send(EM_REDO), 0);
  EXPECT_EQ(text(), u"c\r");

  // Takes back the c, leaving a redo step for the read-only check.
  send(EM_UNDO);
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_READONLY, TXTBIT_READONLY));
  // The refusal answers 0 but keeps the step, unlike an edit, which discards it.
  EXPECT_EQ(send(EM_REDO), 0);
  EXPECT_EQ(text(), u"\r");
  EXPECT_EQ(send(EM_CANREDO), 1) << "the step waits for the field to be editable";
}

TEST_F(FieldEditing, TheLimitAndFormatsComeBackWithTheirChangeBits) {
  make();
  type(u"abcdef");
  // Changes the host's value without telling the service.
  host_->max_length = 3;
  type(u"g");  // the service has not read the new limit yet
  EXPECT_EQ(text(), u"abcdefg\r");
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_MAXLENGTHCHANGE, host_->property_bits | TXTBIT_MAXLENGTHCHANGE));
  type(u"h");
  EXPECT_EQ(text(), u"abcdefg\r");  // kept, not grown
  host_->notifications.clear();
  // An unchanged format is no change; a changed one is.
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_CHARFORMATCHANGE, host_->property_bits | TXTBIT_CHARFORMATCHANGE));
  EXPECT_TRUE(host_->notifications.empty());
  // The first call repeated the format already in use and stayed silent; this one differs in face
  // and size, so it reports EN_CHANGE with no change of selection.
  host_->char_format = face(u"DejaVu Serif", 24);
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_CHARFORMATCHANGE, host_->property_bits | TXTBIT_CHARFORMATCHANGE));
  EXPECT_EQ(host_->notifications, std::vector<uint32_t>{EN_CHANGE});
  // State bits come from the call: read-only from now on.
  ASSERT_TRUE(services_->property_bits_change(TXTBIT_READONLY, TXTBIT_READONLY));
  // The host's own property_bits were not touched, so the refusal comes from the bits passed in
  // the call.
  type(u"x");
  EXPECT_EQ(text(), u"abcdefg\r");
}

// make() is not called here, so the fixture has no service of its own holding the host and the
// reference counts below can be exact.
TEST_F(FieldEditing, TheLibraryAndTheHostsLifetime) {
  struct Case {
    // The one feature switched off for the case; the other fields say which stages still succeed
    // without it.
    os::testing::Feature off;
    bool loads;
    bool creates;
    bool ids;
  };
  const Case cases[] = {
      {kFeatureLibrary, false, false, false},
      {kFeatureCreateExport, true, false, true},
      {kFeatureInterfaceIdExports, true, true, false},
  };
  for (const Case& c : cases) {
    // Restores everything first, so that each pass lacks a single feature and not those of earlier
    // passes too.
    os::testing::reset_availability();
    os::testing::set_available(c.off, false);
    auto library = load_library();
    ASSERT_EQ(library.has_value(), c.loads) << c.off.name;
    if (!library) {
      EXPECT_EQ(static_cast<uint32_t>(library.error().hr.value), 0x8007007Eu);
      continue;
    }
    // Missing interface identifiers do not fail the load or the creation; they are just left empty
    // in the library.
    EXPECT_EQ(library->iid_text_services2.has_value(), c.ids) << c.off.name;
    EXPECT_EQ(library->iid_text_host.has_value(), c.ids) << c.off.name;
    auto made = create_text_services(*library, *host_);
    EXPECT_EQ(made.has_value(), c.creates) << c.off.name;
    if (!made) {
      EXPECT_EQ(static_cast<uint32_t>(made.error().hr.value), 0x8007007Fu);
    }
  }
  os::testing::reset_availability();
  Library library = *load_library();
  EXPECT_EQ(library.iid_text_host, IID_ITextHost);
  // Makes the next creation fail with this code, which must reach the caller unchanged.
  os::testing::fail_next(kFaultCreateTextServices, 1, static_cast<uint32_t>(E_OUTOFMEMORY.value));
  auto failed = create_text_services(library, *host_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().hr, E_OUTOFMEMORY);
  // The service holds the host until its own last release.
  {
    auto made = create_text_services(library, *host_);
    ASSERT_TRUE(made);
    // One reference is the test's and one the new service's. The count also shows that the failed
    // creation and those in the loop left none behind.
    EXPECT_EQ(host_->ref_count_for_testing(), 2u);
  }
  EXPECT_EQ(host_->ref_count_for_testing(), 1u);
}

TEST_F(FieldEditing, ADeactivatedServiceCallsNoHost) {
  make();
  send(window::WM_SETFOCUS);
  ASSERT_TRUE(services_->in_place_deactivate());
  // Cleared after the deactivation, so that calls made while focusing or deactivating are not
  // counted.
  host_->calls.clear();
  host_->invalidations = 0;
  type(u"abc");
  send(window::WM_KILLFOCUS);
  EXPECT_TRUE(host_->calls.empty());
  EXPECT_EQ(host_->invalidations, 0);
  // The edits still took effect; what stops is the traffic to the host.
  EXPECT_EQ(text(), u"abc\r");
  ASSERT_TRUE(services_->in_place_activate(nullptr));
  type(u"d");
  // Only the d is reported: the notifications missed while inactive are not delivered afterwards.
  EXPECT_EQ(host_->notifications, (std::vector<uint32_t>{EN_CHANGE, EN_SELCHANGE}));
}

}  // namespace
}  // namespace os::textedit
