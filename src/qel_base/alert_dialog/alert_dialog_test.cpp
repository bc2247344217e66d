/*
 * Drives `show` from JSON options to a settled answer, with a real executor standing between the
 * test and any platform dialog. `call` decodes the options and hands back either a refusal or a
 * future; polling that future queues a dialog request, which `dialogs` takes off the executor. A
 * test then inspects the request, or completes its reply and polls again to read the result. Bad
 * shapes are refused by the call itself, while rules between well-formed options are refused by
 * the future. The runtime has to be current and hold the executor before the first poll.
 */
#include "qel_base/alert_dialog/alert_dialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "qel_core/element/json_host.h"
#include "qel_core/executor/task.h"
#include "qel_util/json.h"

namespace qel_base::alert_dialog {
namespace {

namespace ex = qel_core::executor;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;
using qel_core::element::JsonHost;

class AlertDialogTest : public ::testing::Test {
 protected:
  // The runtime pointer is global to the code under test, so each test installs its own and
  // `TearDown` clears it before `rt_` is destroyed.
  void SetUp() override {
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
  }
  void TearDown() override { r::set_current_runtime(nullptr); }

  // The call with the JSON argument: its refusal, or its work.
  std::expected<std::unique_ptr<qel_core::components::library::ModuleFuture>, std::string> call(std::string_view json) {
    // The host lives only for this call, while the returned work is polled later, so the options
    // have to be fully decoded before `show` returns. The text must be valid JSON, because the
    // parse result is dereferenced without a check.
    JsonHost host;
    std::vector<qel_core::decode::Input> arguments;
    arguments.push_back({host, qel_core::element::push_node(host, *qel_util::json::parse(json))});
    return show(arguments);
  }
  // The dialog requests queued so far.
  std::vector<ex::DialogTask> dialogs() {
    std::vector<ex::DialogTask> out;
    // Taking the records empties the queue, which lets the table-driven tests below expect exactly
    // one request per case on a shared executor. The kind check does not end the function, so a
    // record of another kind would also make `std::get` throw.
    for (ex::TaskRecord& record : executor_->take_all()) {
      EXPECT_EQ(record.kind, ex::TaskRecord::Kind::ShowDialog);
      out.push_back(std::get<ex::DialogTask>(std::move(record.payload)));
    }
    return out;
  }
  // The waker is an empty one: nothing wakes the test, so it polls again by hand after completing
  // a reply.
  ex::Poll poll(qel_core::components::library::ModuleFuture& work) { return work.poll(ex::Waker{}); }

  // The fixture keeps its own reference, so a test can drop the runtime's pointer without
  // destroying the executor.
  std::shared_ptr<ex::TaskExecutor> executor_ = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime rt_;
};

const std::string kPrefix = "AlertDialog.show: `options`: ";

// Errors name the path to the bad value from the outside in: for a second action without an id,
// the detail is "`actions`: [1]: `id` is missing". A null `actions` counts as missing, role names
// are case-sensitive, and `label` is reported before `id` when both are absent. The wrong `title`
// beside an empty list yields the title error, since emptiness is not a decoding matter.
TEST_F(AlertDialogTest, DecodingRefusesBeforeAnyRequest) {
  const struct {
    const char* json;
    std::string detail;
  } cases[] = {
      {"5", "expected an object, got 5"},
      {"[]", "expected an object, got []"},
      {R"({})", "`actions` is missing"},
      {R"({"actions": null})", "`actions` is missing"},
      {R"({"actions": {}})", "`actions`: expected an array, got {}"},
      {R"({"actions": [1]})", "`actions`: [0]: expected an object, got 1"},
      {R"({"actions": [{"label": "A", "id": "a"}, {"label": "B"}]})", "`actions`: [1]: `id` is missing"},
      {R"({"actions": [{}]})", "`actions`: [0]: `label` is missing"},
      {R"({"actions": [{"label": 3, "id": "a"}]})", "`actions`: [0]: `label`: expected a string, got 3"},
      {R"({"actions": [{"label": "A", "id": "a", "role": "Cancel"}]})",
       R"(`actions`: [0]: `role`: expected one of "default" | "cancel" | "destructive", got "Cancel")"},
      {R"({"title": 1, "actions": []})", "`title`: expected a string, got 1"},
      {R"({"actions": [], "presentation": "sheet"})",
       R"(`presentation`: expected one of "alert" | "actionSheet", got "sheet")"},
      {R"({"actions": [], "closeOnEscape": "yes"})", R"(`closeOnEscape`: expected a boolean, got "yes")"},
      {R"({"actions": [], "input": "x"})", R"(`input`: expected an object, got "x")"},
      {R"({"actions": [], "input": {"required": 1}})", "`input`: `required`: expected a boolean, got 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto work = call(c.json);
    ASSERT_FALSE(work);
    EXPECT_EQ(work.error(), kPrefix + c.detail);
    // The refusal has to come before anything is queued, not merely alongside a request.
    EXPECT_EQ(executor_->queued(), 0u);
  }
}

// Both inputs decode, so the call succeeds and the error appears only in the future's result. The
// first poll is already Ready because there is no user to wait for.
TEST_F(AlertDialogTest, TheCallRefusesAnEmptyListAndAnInputOnASheetWithoutARequest) {
  const struct {
    const char* json;
    std::string_view error;
  } cases[] = {
      {R"({"actions": []})", kEmptyActions},
      {R"({"actions": [{"label": "A", "id": "a"}], "presentation": "actionSheet", "input": {}})", kInputNeedsAlert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto work = call(c.json);
    ASSERT_TRUE(work) << work.error();
    EXPECT_EQ(poll(**work), ex::Poll::Ready);
    auto result = (*work)->take_result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(dialogs().empty());
  }
  // The counterpart of the second case: without `presentation` the dialog is an alert, where an
  // input is allowed, so the work waits for an answer.
  auto alert = call(R"({"actions": [{"label": "A", "id": "a"}], "input": {}})");
  ASSERT_TRUE(alert);
  EXPECT_EQ(poll(**alert), ex::Poll::Pending) << "the same input on an alert is asked";
}

// Two close options fold into one flag, which is true when either is on. Left out or null, they
// default to off for an alert and on for a sheet. In the third row the sheet turns Escape off but
// the backdrop keeps its default, so the flag stays true; the fourth row turns both off and gets
// false.
TEST_F(AlertDialogTest, TheRequestCarriesTheButtonsInOrderAndOneCancelableFlag) {
  const struct {
    const char* options;
    bool cancelable;
    bool sheet;
  } cases[] = {
      {"", false, false},
      {R"(, "presentation": "actionSheet")", true, true},
      {R"(, "presentation": "actionSheet", "closeOnEscape": false)", true, true},
      {R"(, "presentation": "actionSheet", "closeOnEscape": false, "closeOnBackdropPress": false)", false, true},
      {R"(, "closeOnBackdropPress": true)", true, false},
      {R"(, "presentation": null, "closeOnEscape": null)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // Each `options` text starts with a comma because it is spliced in after the actions array.
    // The null role must come out as Default, and the cancel button stays last, where the caller
    // put it.
    const std::string json = std::string(R"({"title": "Delete?", "actions": [{"label": "Keep", "id": "k", "role": null},
        {"label": "Delete", "id": "d", "role": "destructive"}, {"label": "Back", "id": "b", "role": "cancel"}])") +
                             c.options + "}";
    auto work = call(json);
    ASSERT_TRUE(work) << work.error();
    EXPECT_EQ(poll(**work), ex::Poll::Pending);
    std::vector<ex::DialogTask> asked = dialogs();
    ASSERT_EQ(asked.size(), 1u);
    rec::AlertDialogRequest expected;
    expected.title = "Delete?";
    expected.buttons = {{"Keep", DialogButtonStyle::Default},
                        {"Delete", DialogButtonStyle::Destructive},
                        {"Back", DialogButtonStyle::Cancel}};
    expected.cancelable = c.cancelable;
    expected.sheet = c.sheet;
    // The whole record is compared, so the fields not set above, such as the message and the
    // input, must have kept their defaults.
    EXPECT_EQ(asked[0].description, expected);
  }
}

TEST_F(AlertDialogTest, TheInputGoesWithTheRequest) {
  auto work = call(R"({"description": "Name it", "actions": [{"label": "OK", "id": "ok"}],
      "input": {"defaultValue": "draft", "placeholder": "Name", "selectTextOnFocus": true}})");
  ASSERT_TRUE(work) << work.error();
  (void)poll(**work);
  std::vector<ex::DialogTask> asked = dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].description.message, "Name it");
  // The true is `selectTextOnFocus`; the final false belongs to an option the JSON leaves out.
  EXPECT_EQ(asked[0].description.input, (rec::DialogInput{"draft", "Name", true, false}));
}

// The index points into the actions, here 0 and 1. Anything outside, -1 or 2, gives a null action,
// yet text that came with it is kept, as the last row shows.
TEST_F(AlertDialogTest, TheAnswerSettlesWithBothKeys) {
  const struct {
    int32_t index;
    std::optional<std::string> text;
    const char* result;
  } cases[] = {
      {1, std::nullopt, R"({"action":"b","value":null})"},
      {0, "typed", R"({"action":"a","value":"typed"})"},
      {-1, std::nullopt, R"({"action":null,"value":null})"},
      {2, "kept", R"({"action":null,"value":"kept"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    auto work = call(R"({"actions": [{"label": "A", "id": "a"}, {"label": "B", "id": "b"}]})");
    ASSERT_TRUE(work);
    EXPECT_EQ(poll(**work), ex::Poll::Pending);
    std::vector<ex::DialogTask> asked = dialogs();
    ASSERT_EQ(asked.size(), 1u);
    // Completing the reply is what lets the next poll return Ready; the reply is moved out, so it
    // can be used once.
    ex::complete_reply(std::move(asked[0].reply), rec::DialogOutcome{c.index, c.text});
    EXPECT_EQ(poll(**work), ex::Poll::Ready);
    auto result = (*work)->take_result();
    ASSERT_TRUE(result) << result.error();
    // Comparing the text also fixes the key order and that missing values are written as null
    // instead of being left out.
    EXPECT_EQ(qel_util::json::to_string(*result), c.result);
  }
}

// The executor is removed after the call has succeeded, which shows that the future looks it up
// when polled. The death check runs in a child process, so the stop does not end the test program.
TEST_F(AlertDialogTest, WithoutAnExecutorTheThreadStops) {
  auto work = call(R"({"actions": [{"label": "A", "id": "a"}]})");
  ASSERT_TRUE(work);
  rt_.executor.reset();
  EXPECT_DEATH((void)poll(**work), "the core sets the executor");
}

}  // namespace
}  // namespace qel_base::alert_dialog
