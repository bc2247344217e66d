// Opening URLs through the platform command: the worker's answer, a URL no
// program handles, and a worker that cannot start.
#include "qel_platform_windows/system/open_url.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/shell/shell.h"
#include "os/shell/testing.h"
#include "os/testing/fault.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/testing/worker_answers.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::system {
namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;

// Runs each request through the platform command rather than calling start_open_url, so the
// unpacking of the boxed command is covered too.
class OpenUrlTest : public testing::WorkerFixture {
 protected:
  void open(std::string url, std::uint32_t id) {
    run(msg::ViewCommandKind::OpenUrl,
        std::make_shared<const msg::OpenUrlCommand>(msg::OpenUrlCommand{std::move(url), id}));
  }
  // The fields of the next answer, which must be onOpenUrl on node 1.
  std::optional<rec::FieldList> answer() {
    // The result is empty both when no answer comes and when the payload is not a field list, so
    // either case fails the caller's comparison.
    std::optional<rec::ElementEvent> event = next_answer();
    if (!event) return std::nullopt;
    EXPECT_EQ(event->target, rec::kRootNode);
    EXPECT_EQ(event->kind, rec::EventKind::OpenUrl);
    const auto* fields = std::get_if<rec::FieldList>(&event->payload);
    return fields ? std::optional(*fields) : std::nullopt;
  }
};

TEST_F(OpenUrlTest, AHandledUrlAnswersOpenedAndAnUnhandledOneNot) {
  open("https://example.com/a", 3);
  EXPECT_EQ(answer(), open_url_answer(3, true));
  // The other checks build their expected value with open_url_answer itself; this one spells out
  // the field names and types, so a change to the answer's layout is noticed.
  EXPECT_EQ(open_url_answer(3, true), (rec::FieldList{{{"id", 3.0}, {"opened", true}}}));
  using os::shell::testing::ShellCall;
  // Checked before the second URL is opened, so the list holds exactly one call.
  EXPECT_EQ(os::shell::testing::shell_calls(),
            (std::vector<ShellCall>{{os::shell::testing::CallKind::open, "https://example.com/a"}}));

  // Makes just the next open fail, as for a scheme without a handler; the worker still runs and
  // answers with opened false.
  os::testing::fail_next(os::shell::kFaultOpenPath, 1, os::ERROR_NO_ASSOCIATION);
  open("custom-scheme:thing", 4);
  EXPECT_EQ(answer(), open_url_answer(4, false));
}

TEST_F(OpenUrlTest, AWorkerThatCannotStartAnswersNotOpenedAtOnce) {
  qel_testing::CapturingLogger log;
  // The fault hits the start of the worker, so open_url never runs and start_open_url has to
  // answer.
  os::testing::fail_next(kFaultWorkerStart, 1, os::ERROR_NOT_ENOUGH_MEMORY);
  open("https://example.com/", 8);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_platform_windows::system: cannot open a URL: Not enough memory "
                                                 "resources are available to process this command."}));
  // Answered before any message is pumped.
  auto sent = engine->try_recv();
  // Fatal, because the next line dereferences the event.
  ASSERT_TRUE(sent);
  const auto* element = std::get_if<msg::ElementEventMessage>(&sent->payload);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(std::get<rec::FieldList>(element->event.payload), open_url_answer(8, false));
  // The shell was never asked, which shows that the false answer came from the failed start and
  // not from a failed open.
  EXPECT_TRUE(os::shell::testing::shell_calls().empty());
}

}  // namespace
}  // namespace qel_platform_windows::system
