// File requests through the run queue and the frame update's dispatch: a
// request is refused at once (no file dialogs here, a relative path), or
// leaves as FileRequest on node 1 when its path passes the file grants, or
// is refused by the dispatch with the grant's error; the platform's answer
// settles the reply.
#include "qel_core/frame/requests/file_requests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/events/platform_route.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/service_requests.h"
#include "testing/capturing_logger.h"

namespace qel_core::frame::requests::file_request_tests {
namespace {

namespace msg = messages;
namespace vu = records;
namespace fs = std::filesystem;
using Kind = executor::TaskRecord::Kind;

// A core whose grants read and write beneath two folders of a fresh
// directory: `readable` (fs.read) and `writable` (fs.write).
struct FileRequests : ::testing::Test {
  testing::CoreFixture fx;
  qel_testing::CapturingLogger logger;
  fs::path base;

  FileRequests() {
    base = fs::temp_directory_path() / fmt::format("qel-file-requests-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(base / "readable");
    fs::create_directories(base / "writable");
    const std::string grants = fmt::format(R"({{"fs": {{"read": ["{}"], "write": ["{}"]}}}})",
                                           (base / "readable").string(), (base / "writable").string());
    access::GrantScope scope{.main = access::parse_capabilities(*qel_util::json::parse(grants)).capabilities};
    fx.core.dispatcher.set_grants(std::make_shared<const access::GrantScope>(std::move(scope)), {});
    fx.step();
    // A platform with file dialogs, as this one reports.
    fx.core.environment.features = ambient::kWindowsFeatures;
  }
  ~FileRequests() override {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  std::string in(std::string_view folder) const { return (base / folder / "notes.txt").string(); }

  executor::ReplyRef<executor::FileRequestReply> request(qel_core::records::FileAction action) {
    executor::ReplyRef<executor::FileRequestReply> reply = executor::make_reply<executor::FileRequestReply>();
    executor::TaskRecord record;
    record.kind = Kind::FileRequest;
    record.payload = executor::FileRequestTask{std::move(action), reply};
    frame::run_service_request(fx.core, std::move(record));
    return reply;
  }
  // The FileRequest commands the next frame update sends: their ids.
  std::vector<std::uint32_t> sent() {
    std::vector<std::uint32_t> ids;
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(fx.core);
    if (!batch) return ids;
    for (const vu::ViewUpdate& u : *batch) {
      const auto* c = u.get_if<vu::Command>();
      if (!c || c->command.code != msg::to_byte(msg::ViewCommandKind::FileRequest)) continue;
      EXPECT_EQ(c->node, vu::kRootNode);
      const auto* box = std::get_if<vu::ViewCommand::Boxed>(&c->command.args);
      if (box && *box) ids.push_back(static_cast<const qel_core::records::FileRequestCommand*>(box->get())->id);
    }
    return ids;
  }
  std::size_t logged(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& line : logger.lines) n += line.ends_with(text) ? 1 : 0;
    return n;
  }
};

struct Refusal {
  std::string message;
  std::string code;  // empty: none
};

std::optional<Refusal> refusal_of(const executor::ReplyRef<executor::FileRequestReply>& reply) {
  if (!reply->value || reply->value->has_value()) return std::nullopt;
  return Refusal{reply->value->error().message, std::string(reply->value->error().code())};
}

enum class Act { OpenDialog, SaveDialog, Open, Reveal, Trash };

qel_core::records::FileAction action_of(Act act, std::string path) {
  switch (act) {
    case Act::OpenDialog: return qel_core::records::OpenDialogRequest{};
    case Act::SaveDialog: return qel_core::records::SaveDialogRequest{};
    case Act::Open: return qel_core::records::OpenPathRequest{std::move(path)};
    case Act::Reveal: return qel_core::records::RevealPathRequest{std::move(path)};
    case Act::Trash: return qel_core::records::MoveToTrashRequest{std::move(path)};
  }
  return qel_core::records::OpenDialogRequest{};
}

// Every request that is not sent answers its refusal (at once, or from the
// dispatch) and logs it; one that passes leaves under the next id and
// waits. `folder` names where the path lies ("" for a relative path);
// `refused` is the refusal's message with `{}` for the path.
TEST_F(FileRequests, FileRequestsAreRefusedOrSentByTheirPathAndGrants) {
  struct Case {
    std::string name;
    Act act;
    std::string folder;
    bool file_dialogs;
    std::string refused;  // empty: sent
    std::string code;
  };
  constexpr std::string_view kDenied = "ERR_ACCESS_DENIED";
  const std::vector<Case> cases = {
      {"an open dialog", Act::OpenDialog, "", true, "", ""},
      {"a save dialog", Act::SaveDialog, "", true, "", ""},
      {"a reveal beneath a read root", Act::Reveal, "readable", true, "", ""},
      {"an open beneath a read root", Act::Open, "readable", true, "", ""},
      {"a trash beneath a write root", Act::Trash, "writable", true, "", ""},
      {"a reveal outside the read roots", Act::Reveal, "writable", true,
       "filesystem read of `{}` is not granted by capabilities.fs.read", std::string(kDenied)},
      {"an open outside the read roots", Act::Open, "elsewhere", true,
       "filesystem read of `{}` is not granted by capabilities.fs.read", std::string(kDenied)},
      {"a trash beneath a root that only reads", Act::Trash, "readable", true,
       "filesystem write of `{}` is not granted by capabilities.fs.write", std::string(kDenied)},
      {"a relative path", Act::Trash, "", true, "`{}` is not an absolute path", ""},
      {"a relative path without file dialogs", Act::Reveal, "", false,
       "this platform has no file dialogs, file manager or trash", ""},
      {"a dialog without file dialogs", Act::OpenDialog, "", false,
       "this platform has no file dialogs, file manager or trash", ""},
  };
  std::uint32_t next_id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.folder.empty() ? std::string("notes.txt") : in(c.folder);
    fx.core.environment.features.file_dialogs = c.file_dialogs;
    logger.lines.clear();
    executor::ReplyRef<executor::FileRequestReply> reply = request(action_of(c.act, path));
    const std::vector<std::uint32_t> ids = sent();
    const std::optional<Refusal> got = refusal_of(reply);
    if (c.refused.empty()) {
      EXPECT_EQ(ids, std::vector<std::uint32_t>{next_id});
      EXPECT_FALSE(reply->value.has_value());
      EXPECT_TRUE(fx.core.pending_answers.file_requests.contains(next_id));
      ++next_id;
      continue;
    }
    const std::string message = fmt::format(fmt::runtime(c.refused), path);
    EXPECT_TRUE(ids.empty());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->message, message);
    EXPECT_EQ(got->code, c.code);
    // A missing platform answers without a word; the others are logged.
    EXPECT_EQ(logged(message), c.file_dialogs ? 1u : 0u) << ::testing::PrintToString(logger.lines);
    // A grant refusal settles what waited under the id it took; an earlier
    // refusal takes none.
    EXPECT_FALSE(fx.core.pending_answers.file_requests.contains(next_id));
    if (!c.code.empty()) ++next_id;
  }
}

// The platform acts on a path by name, so a path the grants pass must also
// stay inside its root when it is resolved: a "..", a planted link to a
// folder or a file outside, and a pipe to open are refused with the file
// operations' text, and nothing is sent. The trash moves a link itself, so
// a link that leads outside may go to the trash.
TEST_F(FileRequests, APathThatLeadsOutOfItsRootNeverReachesThePlatform) {
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside" / "secret.txt") << "s";
  fs::create_directory_symlink(base / "outside", base / "readable" / "to-folder");
  fs::create_symlink("../outside/secret.txt", base / "readable" / "to-file");
  fs::create_symlink("../outside/secret.txt", base / "writable" / "to-file");
  ASSERT_EQ(::mkfifo((base / "readable" / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string name;
    Act act;
    std::string path;  // beneath base
    std::string refused;  // empty: sent
    std::string code;
  };
  const std::string kOutside = "a path led outside of the filesystem";
  const std::vector<Case> cases = {
      {"a .. after the root", Act::Open, "readable/../outside/secret.txt",
       "cannot open `../outside/secret.txt`: " + kOutside, "EACCES"},
      {"an absolute path outside the roots", Act::Reveal, "outside/secret.txt",
       "filesystem read of `{}` is not granted by capabilities.fs.read", "ERR_ACCESS_DENIED"},
      {"a planted link to a folder outside", Act::Open, "readable/to-folder/secret.txt",
       "cannot open `to-folder/secret.txt`: " + kOutside, "EACCES"},
      {"a planted link to a file outside", Act::Reveal, "readable/to-file", "cannot reveal `to-file`: " + kOutside,
       "EACCES"},
      {"a .. into another root for the trash", Act::Trash, "writable/../readable/to-file",
       "cannot move to the trash `../readable/to-file`: " + kOutside, "EACCES"},
      {"a pipe where a file is expected", Act::Open, "readable/pipe", "cannot open `pipe`: not a regular file",
       "EINVAL"},
      {"a link itself to the trash", Act::Trash, "writable/to-file", "", ""},
      {"a folder inside to open", Act::Open, "readable", "", ""},
  };
  std::uint32_t next_id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (base / c.path).string();
    executor::ReplyRef<executor::FileRequestReply> reply = request(action_of(c.act, path));
    const std::vector<std::uint32_t> ids = sent();
    ++next_id;
    if (c.refused.empty()) {
      EXPECT_EQ(ids, std::vector<std::uint32_t>{next_id - 1});
      continue;
    }
    EXPECT_TRUE(ids.empty());
    const std::optional<Refusal> got = refusal_of(reply);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->message, fmt::format(fmt::runtime(c.refused), path));
    EXPECT_EQ(got->code, c.code);
  }
  EXPECT_TRUE(fs::exists(base / "outside" / "secret.txt"));
}

// The same grant refusal twice answers both requests and logs once.
TEST_F(FileRequests, AGrantRefusalIsLoggedOnceAndAnswersEveryRequest) {
  const std::string path = in("elsewhere");
  auto first = request(qel_core::records::MoveToTrashRequest{path});
  auto second = request(qel_core::records::MoveToTrashRequest{path});
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(refusal_of(first) && refusal_of(second));
  EXPECT_EQ(logged(refusal_of(first)->message), 1u) << ::testing::PrintToString(logger.lines);
}

// The platform's answer settles the reply under its id: the chosen paths,
// or its failure text as an Error without a code.
TEST_F(FileRequests, ThePlatformsAnswerSettlesTheReply) {
  auto chosen = request(qel_core::records::OpenDialogRequest{});
  auto failed = request(qel_core::records::RevealPathRequest{in("readable")});
  ASSERT_EQ(sent(), (std::vector<std::uint32_t>{1, 2}));
  auto answer = [&](vu::FileRequestAnswer a) {
    return events::route_platform_event(nullptr, fx.core,
                                        vu::ElementEvent{std::move(a), vu::kRootNode, vu::EventKind::FileRequest});
  };
  EXPECT_TRUE(answer({2, {}, "the folder window could not open"}));
  EXPECT_TRUE(answer({1, {{"/a/one.txt", 0}, {"/a/two.txt", 0}}, std::nullopt}));
  ASSERT_TRUE(chosen->value && chosen->value->has_value());
  EXPECT_EQ(**chosen->value, (std::vector<std::string>{"/a/one.txt", "/a/two.txt"}));
  ASSERT_TRUE(refusal_of(failed));
  EXPECT_EQ(refusal_of(failed)->message, "the folder window could not open");
  EXPECT_EQ(refusal_of(failed)->code, "");
  EXPECT_TRUE(fx.core.pending_answers.file_requests.empty());
}

// A FileRequest command that carries no file request, and a kind no rule
// names, never reach the platform; each refusal is logged once.
TEST_F(FileRequests, CommandsWithoutARuleOrPayloadAreRefusedOnce) {
  const auto kind_without_rule = static_cast<msg::ViewCommandKind>(90);
  for (int i = 0; i < 2; ++i) {
    std::vector<msg::ViewCommand>& queued = fx.core.dispatcher.view_commands();
    queued.push_back({msg::ViewCommandKind::FileRequest, vu::kRootNode, msg::TextCommand{"/x", std::nullopt, 1, {}}});
    queued.push_back({kind_without_rule, vu::kRootNode, {}});
    std::optional<std::vector<vu::ViewUpdate>> batch = frame::watch_step(fx.core);
    for (const vu::ViewUpdate& u : batch.value_or(std::vector<vu::ViewUpdate>{})) {
      EXPECT_EQ(u.get_if<vu::Command>(), nullptr);
    }
  }
  EXPECT_EQ(logged(kFileRequestWithoutPayload), 1u) << ::testing::PrintToString(logger.lines);
  EXPECT_EQ(logged("the request Unknown(90) is refused: no grant rule lets it reach the platform"), 1u)
      << ::testing::PrintToString(logger.lines);
}

}  // namespace
}  // namespace qel_core::frame::requests::file_request_tests
