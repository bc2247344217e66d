/*
 * Runs the `Clipboard` service from script calls to settled promises, with the test playing the
 * platform. A call is started, the record it queued is taken out and inspected, its reply is
 * completed by hand, and the outcome is compared as text. Calls that need no answer go through
 * `settled` in one step. Tests end by checking that `records` is empty where a call must not have
 * asked the core, or where each request must have been taken.
 */
#include "qel_js/services/clipboard.h"

#include <string>
#include <vector>

#include "qel_js/services/service_fixture.h"

namespace qel_js::services::clipboard {
namespace {

namespace op = qel_core::messages;
using qel_core::records::ClipboardReadAnswer;
using testing_support::TaskKind;
namespace task = qel_core::executor;

// The outcome text joins the message with the error code, the grant's name and an empty resource,
// so all of them are compared at once.
constexpr const char* kRefused =
    "Error: the clipboard is not granted: add `\"clipboard\": true` to capabilities in qel.json "
    "[ERR_ACCESS_DENIED clipboard \"\"]";

class ClipboardTest : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Installed after the base set-up, with the default platform, which holds images. Tests that
    // need a clipboard of text only install a second service under another name.
    install("Clipboard", clipboard_service());
  }

  // The view command a write record carries to node 1.
  op::ViewCommand written_command(task::TaskRecord& record) {
    auto& status = std::get<task::StatusCommandTask>(record.payload);
    // Returns a copy, so the command can still be used after the record is gone. A payload of
    // another type makes `std::get` above throw, which fails the test.
    return *qel_core::reactive::value_as<op::ViewCommand>(status.command.payload);
  }

  // Answers the waiting read of `kind` with `answer`.
  void answer_read(std::uint8_t kind, ClipboardReadAnswer answer) {
    std::optional<task::TaskRecord> record = take(TaskKind::ReadClipboard);
    // A failed assertion leaves only this helper, not the test that called it; the outcome check
    // that follows there still runs.
    ASSERT_TRUE(record) << "no clipboard read waits";
    auto& read = std::get<task::ClipboardReadTask>(record->payload);
    EXPECT_EQ(read.read_kind, kind);
    task::complete_reply(read.reply, std::move(answer));
  }
};

// The checks at the call name their method and argument; nothing is queued.
TEST_F(ClipboardTest, BadArgumentsRejectWithTheirTypeErrorsAndQueueNothing) {
  struct Case {
    const char* call;
    const char* outcome;
  };
  // Null is treated in two ways: as the `src` of `writeImage` it has the wrong type, while as the
  // `text` of an item it counts as missing.
  const Case cases[] = {
      {"Clipboard.writeText(5)", "TypeError: Clipboard.writeText: `text`: expected a string, got 5"},
      {"Clipboard.writeImage(null)", "TypeError: Clipboard.writeImage: `src`: expected a string, got null"},
      {"Clipboard.write('a')", "TypeError: Clipboard.write: `item`: expected an object, got \"a\""},
      {"Clipboard.write({text: 'a', extra: 1})", "TypeError: Clipboard.write: `item`: unknown field `extra`"},
      // The keys are examined before the text.
      {"Clipboard.write({extra: 1})", "TypeError: Clipboard.write: `item`: unknown field `extra`"},
      {"Clipboard.write({html: '<b>x</b>'})", "TypeError: Clipboard.write: `item`: `text` is missing"},
      {"Clipboard.write({text: null})", "TypeError: Clipboard.write: `item`: `text` is missing"},
      {"Clipboard.write({text: 2})", "TypeError: Clipboard.write: `item`: `text`: expected a string, got 2"},
      {"Clipboard.write({text: 'a', html: 3})", "TypeError: Clipboard.write: `item`: `html`: expected a string, got 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(settled(c.call), c.outcome) << c.call;
  EXPECT_TRUE(records.empty());
}

// Without the grant every method is refused first, before anything else is
// looked at; nothing reaches the core.
TEST_F(ClipboardTest, WithoutTheGrantEveryMethodIsRefused) {
  // On this service `hasImage` would answer false and `readImage` would name the platform. Getting
  // the grant's refusal from both proves that the grant is judged before the platform.
  install("TextOnly", clipboard_service({false, "windows"}));
  grant(qel_core::access::deny_all_capabilities());
  // The arguments are all valid on purpose: they are checked before the grant, so a bad one would
  // give a TypeError instead of the refusal.
  for (const char* call : {"Clipboard.writeText('a')", "Clipboard.write({text: 'a'})", "Clipboard.readText()",
                           "Clipboard.hasText()", "Clipboard.writeImage('data:,')", "Clipboard.readImage()",
                           "Clipboard.hasImage()", "Clipboard.readFiles()", "TextOnly.hasImage()",
                           "TextOnly.readImage()"}) {
    EXPECT_EQ(settled(call), kRefused) << call;
  }
  EXPECT_TRUE(records.empty());
}

TEST_F(ClipboardTest, WritesGoToNodeOneAndResolveWithTheirStatus) {
  const std::pair<std::uint8_t, const char*> statuses[] = {{0, "written"}, {1, "failed"}, {2, "requested"}};
  for (const auto& [status, text] : statuses) {
    start("Clipboard.writeText('hi')");
    std::optional<task::TaskRecord> record = take(TaskKind::ElementCommandWithStatus);
    ASSERT_TRUE(record);
    const op::ViewCommand command = written_command(*record);
    EXPECT_EQ(command.kind, op::ViewCommandKind::SetClipboard);
    EXPECT_EQ(command.node, qel_core::records::kRootNode);
    EXPECT_EQ(std::get<op::TextCommand>(command.data).text, "hi");
    // The promise must still wait here, since the reply is completed only on the next line; a
    // write that settled by itself would fail this check.
    EXPECT_EQ(outcome(), "pending");
    task::complete_reply(std::get<task::StatusCommandTask>(record->payload).reply, status);
    EXPECT_EQ(outcome(), std::string("ok: \"") + text + "\"");
  }
  // An item's HTML goes along; an undefined one writes the text alone.
  for (const auto& [call, html] : {std::pair<const char*, std::optional<std::string>>{
                                       "Clipboard.write({text: 'a', html: '<i>a</i>'})", "<i>a</i>"},
                                   {"Clipboard.write({text: 'a', html: undefined})", std::nullopt}}) {
    start(call);
    std::optional<task::TaskRecord> record = take(TaskKind::ElementCommandWithStatus);
    ASSERT_TRUE(record) << call;
    const op::ViewCommand command = written_command(*record);
    EXPECT_EQ(command.kind, op::ViewCommandKind::SetClipboardItem);
    EXPECT_EQ(std::get<op::TextCommand>(command.data).text, "a");
    // Compares the optionals themselves, so an undefined `html` must arrive as no value and not as
    // an empty string.
    EXPECT_EQ(std::get<op::TextCommand>(command.data).second, html) << call;
  }
}

TEST_F(ClipboardTest, ReadsAskTheirKindAndConvertTheAnswer) {
  ClipboardReadAnswer text;
  text.text = "pasted";
  ClipboardReadAnswer has;
  has.has_text = true;
  ClipboardReadAnswer image;
  image.image_url = "data:image/png;base64,AA";
  image.width = 3;
  image.height = 2;
  ClipboardReadAnswer huge;
  // One byte more than 48 mebibytes (48 × 1,048,576 = 50,331,648), so the message must round up to
  // 49 MB.
  huge.too_large = 50'331'649;
  ClipboardReadAnswer exact;
  exact.too_large = 100ull * 1'048'576;
  ClipboardReadAnswer files;
  files.files = {"/tmp/a.txt", "/tmp/b c.png"};
  ClipboardReadAnswer image_here;
  image_here.flag = true;
  struct Case {
    const char* call;
    std::uint8_t kind;
    ClipboardReadAnswer answer;
    const char* outcome;
  };
  // An empty answer `{}` means something else for each kind: a refused paste for `readText`, false
  // for the two questions, null for `readImage` and an empty list for `readFiles`.
  const Case cases[] = {
      {"Clipboard.readText()", kReadText, text, "ok: \"pasted\""},
      {"Clipboard.readText()", kReadText, {},
       "Error: Clipboard.readText: the person did not allow the paste [ERR_ACCESS_DENIED clipboard \"\"]"},
      {"Clipboard.hasText()", kHasText, has, "ok: true"},
      {"Clipboard.hasText()", kHasText, {}, "ok: false"},
      {"Clipboard.readImage()", kReadImage, image,
       R"(ok: {"url":"data:image/png;base64,AA","size":{"width":3,"height":2}})"},
      {"Clipboard.readImage()", kReadImage, {}, "ok: null"},
      {"Clipboard.readImage()", kReadImage, huge,
       "Error: Clipboard.readImage: the clipboard's image is 50331649 bytes (49 MB), over the 48 MB an app reads "
       "[ERR_QEL_QUOTA_EXCEEDED]"},
      // A whole number of mebibytes is not rounded up.
      {"Clipboard.readImage()", kReadImage, exact,
       "Error: Clipboard.readImage: the clipboard's image is 104857600 bytes (100 MB), over the 48 MB an app reads "
       "[ERR_QEL_QUOTA_EXCEEDED]"},
      {"Clipboard.hasImage()", kHasImage, image_here, "ok: true"},
      {"Clipboard.hasImage()", kHasImage, {}, "ok: false"},
      {"Clipboard.readFiles()", kReadFiles, files, R"(ok: ["/tmp/a.txt","/tmp/b c.png"])"},
      {"Clipboard.readFiles()", kReadFiles, {}, "ok: []"},
  };
  for (const Case& c : cases) {
    // The call must start first, because `answer_read` takes the record that it queued. The
    // outcome is read last, once the reply has settled the promise.
    start(c.call);
    answer_read(c.kind, c.answer);
    EXPECT_EQ(outcome(), c.outcome) << c.call;
  }
  EXPECT_TRUE(records.empty());
}

// An image is handed over without waiting; on a clipboard of text only the
// image members refuse, and `hasImage` answers false without asking.
TEST_F(ClipboardTest, ImagesGoWithoutAnswerAndAClipboardOfTextOnlyRefusesThem) {
  EXPECT_EQ(settled("Clipboard.writeImage('data:image/png;base64,AA')"), "ok: undefined");
  // The call above has already settled while its record still waits here, which shows that no
  // answer was needed.
  std::optional<task::TaskRecord> record = take(TaskKind::ElementCommand);
  ASSERT_TRUE(record);
  // This record has no reply; the node stands in the record's own id.
  EXPECT_EQ(record->id, qel_core::records::kRootNode);
  auto& element = std::get<task::ElementCommand>(record->payload);
  const op::ViewCommand command = *qel_core::reactive::value_as<op::ViewCommand>(element.payload);
  EXPECT_EQ(command.kind, op::ViewCommandKind::SetClipboardImage);
  EXPECT_EQ(std::get<op::TextCommand>(command.data).text, "data:image/png;base64,AA");

  install("TextOnly", clipboard_service({false, "windows"}));
  EXPECT_EQ(settled("TextOnly.hasImage()"), "ok: false");
  // The message says `Clipboard` although the script used `TextOnly`, because the service fixes
  // that name in its text and does not take it from the global.
  EXPECT_EQ(settled("TextOnly.readImage()"),
            "Error: Clipboard.readImage: the clipboard holds text only on windows [ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
  EXPECT_EQ(settled("TextOnly.writeImage('data:,')"),
            "Error: Clipboard.writeImage: the clipboard holds text only on windows [ERR_FEATURE_UNAVAILABLE_ON_PLATFORM]");
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace qel_js::services::clipboard
