// File requests and the file picker against the headless shell: the
// scripted dialog answers, cancels or fails, and the shell's fault points
// make its operations fail as the system's would.
#include "qel_platform_windows/file_requests/file_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "os/shell/shell_values.h"
#include "os/shell/testing.h"
#include "os/testing/fault.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/file_requests/dialogs.h"
#include "qel_platform_windows/file_requests/file_picker.h"
#include "qel_platform_windows/testing/worker_answers.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::file_requests {
namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
namespace shell = os::shell;
using Answer = os::HrResult<std::vector<std::string>>;

const os::HResult kCancelled = os::hresult_from_win32(os::ERROR_CANCELLED);
constexpr const char* kMissingFile = "The system cannot find the file specified.";

class FileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { shell::testing::reset_for_testing(); }
  void TearDown() override {
    shell::testing::reset_for_testing();
    os::testing::clear_faults();
  }
  // The dialog answers `answer` to every request.
  static void answer_dialogs(Answer answer) {
    shell::testing::set_dialog_responder([answer](const shell::testing::DialogRequest&) { return answer; });
  }
  static shell::testing::DialogRequest only_dialog() {
    const std::vector<shell::testing::DialogRequest> requests = shell::testing::dialog_requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? shell::testing::DialogRequest{} : requests.front();
  }
  qel_engine::testing::TempDir dir;
};

rec::FileRequestAnswer answer_of(std::uint32_t id, std::vector<std::string> paths, std::optional<std::string> text) {
  rec::FileRequestAnswer answer{id, {}, std::move(text)};
  for (std::string& path : paths) answer.entries.emplace_back(std::move(path), std::uint8_t{0});
  return answer;
}

// Each kind of request with the dialog's or the shell's outcome: the
// request id always comes back; paths only from a dialog that chose some;
// a message only for a failure, a cancelled dialog being none.
TEST_F(FileRequestTest, EachRequestAnswersItsPathsOrTheSystemsMessage) {
  const std::string existing = (dir.path() / "notes.txt").string();
  std::ofstream(existing) << "n";
  const std::string missing = (dir.path() / "gone.txt").string();
  const struct Case {
    const char* what;
    qel_core::records::FileAction request;
    Answer dialog;
    rec::FileRequestAnswer expected;
  } cases[] = {
      {"opening a missing path", qel_core::records::OpenPathRequest{missing}, {}, answer_of(7, {}, kMissingFile)},
      {"opening a path", qel_core::records::OpenPathRequest{existing}, {}, answer_of(7, {}, std::nullopt)},
      {"revealing a missing path", qel_core::records::RevealPathRequest{missing}, {}, answer_of(7, {}, kMissingFile)},
      {"trashing a missing path", qel_core::records::MoveToTrashRequest{missing}, {}, answer_of(7, {}, kMissingFile)},
      {"an open dialog answered", qel_core::records::OpenDialogRequest{.multiple = true}, Answer({"/a/1.png", "/a/2.png"}),
       answer_of(7, {"/a/1.png", "/a/2.png"}, std::nullopt)},
      {"an open dialog cancelled", qel_core::records::OpenDialogRequest{}, os::hr_error(kCancelled), answer_of(7, {}, std::nullopt)},
      {"an open dialog failing", qel_core::records::OpenDialogRequest{}, os::hr_error(os::E_FAIL, u"the dialog broke \r\n"),
       answer_of(7, {}, "the dialog broke")},
      {"a save dialog answered", qel_core::records::SaveDialogRequest{}, Answer({"/a/out.txt"}),
       answer_of(7, {"/a/out.txt"}, std::nullopt)},
      {"a save dialog cancelled", qel_core::records::SaveDialogRequest{}, os::hr_error(kCancelled), answer_of(7, {}, std::nullopt)},
  };
  for (const Case& c : cases) {
    answer_dialogs(c.dialog);
    EXPECT_EQ(carry_out(c.request, {}, 7), c.expected) << c.what;
  }
}

// A trash move that the shell cancels answers the cancellation's message.
TEST_F(FileRequestTest, ACancelledTrashMoveSaysSo) {
  const std::string path = (dir.path() / "keep.txt").string();
  std::ofstream(path) << "k";
  os::testing::fail_next(shell::kFaultMoveToTrash, 1, static_cast<std::uint32_t>(os::E_ABORT.value));
  const rec::FileRequestAnswer answer = carry_out(qel_core::records::MoveToTrashRequest{path}, {}, 3);
  EXPECT_EQ(answer.text, std::optional<std::string>("moving to the Recycle Bin was cancelled"));
  EXPECT_TRUE(answer.entries.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Only a dialog's failure is logged; a cancel and a failed operation are not.
TEST_F(FileRequestTest, OnlyDialogFailuresAreLogged) {
  qel_testing::CapturingLogger log;
  answer_dialogs(os::hr_error(os::E_FAIL, u"no dialog"));
  (void)carry_out(qel_core::records::OpenDialogRequest{}, {}, 1);
  (void)carry_out(qel_core::records::SaveDialogRequest{}, {}, 2);
  answer_dialogs(os::hr_error(kCancelled));
  (void)carry_out(qel_core::records::OpenDialogRequest{}, {}, 3);
  (void)carry_out(qel_core::records::OpenPathRequest{(dir.path() / "gone").string()}, {}, 4);
  const std::string failed = "WARN qel_platform_windows::file_requests: the file dialog failed: no dialog";
  EXPECT_EQ(log.lines, (std::vector<std::string>{failed, failed}));
}

// What the dialogs are asked to show: their flags by kind, the file types
// as "{name} ({patterns})" with the first extension as the default, the
// title, the button and a start folder only when it is one.
TEST_F(FileRequestTest, DialogsShowTheRequestsOptions) {
  const std::string folder = dir.path().string();
  const std::vector<qel_core::records::FileTypeFilter> images{{"Images", {"png", "jpg"}}, {"Text", {"txt"}}};
  qel_core::records::OpenDialogRequest files{.kind = qel_core::records::OpenDialogKind::Files,
                               .multiple = true,
                               .filters = images,
                               .title = "Choose",
                               .button_label = "Take",
                               .directory = folder};
  answer_dialogs(os::hr_error(kCancelled));
  (void)show_open_dialog({}, files);
  shell::OpenDialogOptions expected;
  expected.options = shell::FOS_FORCEFILESYSTEM | shell::FOS_FILEMUSTEXIST | shell::FOS_ALLOWMULTISELECT;
  expected.title = u"Choose";
  expected.ok_label = u"Take";
  expected.folder = folder;
  expected.default_extension = u"png";
  expected.filters = {{u"Images (*.png;*.jpg)", u"*.png;*.jpg"}, {u"Text (*.txt)", u"*.txt"}};
  EXPECT_EQ(static_cast<const shell::OpenDialogOptions&>(only_dialog().options), expected);

  // Folders: no file types; a start folder that is a file or names nothing
  // is left out.
  const std::string file = (dir.path() / "f.txt").string();
  std::ofstream(file) << "f";
  for (const std::string& not_a_folder : {file, folder + "/nothing"}) {
    shell::testing::reset_for_testing();
    (void)show_open_dialog({}, {.kind = qel_core::records::OpenDialogKind::Folders, .filters = images, .directory = not_a_folder});
    const shell::testing::DialogRequest request = only_dialog();
    EXPECT_EQ(request.options.options, shell::FOS_FORCEFILESYSTEM | shell::FOS_PICKFOLDERS);
    EXPECT_TRUE(request.options.filters.empty());
    EXPECT_FALSE(request.options.default_extension);
    EXPECT_FALSE(request.options.folder) << not_a_folder;
  }

  // Files and folders chooses files; the save dialog proposes its name.
  shell::testing::reset_for_testing();
  (void)show_open_dialog({}, {.kind = qel_core::records::OpenDialogKind::FilesAndFolders});
  EXPECT_EQ(only_dialog().options.options, shell::FOS_FORCEFILESYSTEM | shell::FOS_FILEMUSTEXIST);
  shell::testing::reset_for_testing();
  (void)show_save_dialog({}, {.filters = images, .file_name = "picture"});
  const shell::testing::DialogRequest save = only_dialog();
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.options.options, shell::FOS_FORCEFILESYSTEM);
  EXPECT_EQ(save.options.file_name, std::optional<std::u16string>(u"picture"));
  EXPECT_EQ(save.options.default_extension, std::optional<std::u16string>(u"png"));
}

// A first filter without extensions sets no default extension.
TEST_F(FileRequestTest, AFirstFilterWithoutExtensionsSetsNoDefault) {
  shell::OpenDialogOptions options;
  ASSERT_TRUE(apply_dialog_settings(options, {}, {}, {}, {{"Any", {}}, {"Text", {"txt"}}}));
  EXPECT_FALSE(options.default_extension);
  EXPECT_EQ(options.filters.front(), (shell::FileFilter{u"Any ()", u""}));
}

// The file picker: several files exactly when the limit is above 1, at
// most the limit's number returned, filters without extensions left out;
// a cancel or a failure picks nothing (the failure logged).
TEST_F(FileRequestTest, ThePickerChoosesUpToItsLimit) {
  const std::vector<std::string> five{"/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png", "/p/5.png"};
  const struct Case {
    std::uint32_t limit;
    Answer dialog;
    bool several;
    std::vector<std::string> picked;
  } cases[] = {
      {0, Answer(five), false, {"/p/1.png"}},
      {1, Answer(five), false, {"/p/1.png"}},
      {3, Answer(five), true, {"/p/1.png", "/p/2.png", "/p/3.png"}},
      {3, os::hr_error(kCancelled), true, {}},
      {3, os::hr_error(os::E_FAIL, u"broken"), true, {}},
  };
  for (const Case& c : cases) {
    shell::testing::reset_for_testing();
    answer_dialogs(c.dialog);
    qel_testing::CapturingLogger log;
    const rec::PickAnswer answer =
        pick_files({.filters = {{"Images", {"png", "jpg"}}, {"None", {}}}, .limit = c.limit, .request_id = 9});
    EXPECT_EQ(answer.id, 9u);
    std::vector<std::string> paths;
    for (const rec::PickedFileEntry& file : answer.files) paths.push_back(file.path);
    EXPECT_EQ(paths, c.picked) << c.limit;
    const shell::testing::DialogRequest request = only_dialog();
    EXPECT_EQ((request.options.options & shell::FOS_ALLOWMULTISELECT) != 0, c.several) << c.limit;
    EXPECT_EQ(request.options.filters, (std::vector<shell::FileFilter>{{u"Images (*.png;*.jpg)", u"*.png;*.jpg"}}));
    const bool failed = !c.dialog && c.dialog.error().hr != kCancelled;
    EXPECT_EQ(log.lines.size(), failed ? 1u : 0u);
  }
  EXPECT_EQ(pick_answer(1, {"/x/y/photo.png"}, 1).files.front().name, "photo.png");
}

// Through the platform command: the worker's answer reaches the engine on
// node 1 by way of the dispatcher window; a worker that cannot start is
// logged and answers nothing.
using FileRequestCommandTest = testing::WorkerFixture;

TEST_F(FileRequestCommandTest, TheWorkersAnswerReachesNodeOne) {
  // A dialog is owned by a window that shows.
  (void)os::window::show_window(surface->window_cell->get(), os::window::SW_SHOWNOACTIVATE);
  shell::testing::set_dialog_responder(
      [](const shell::testing::DialogRequest&) -> Answer { return std::vector<std::string>{"/picked/a.txt"}; });
  run(msg::ViewCommandKind::FileRequest,
      std::make_shared<const qel_core::records::FileRequestCommand>(qel_core::records::FileRequestCommand{41, qel_core::records::OpenDialogRequest{}}));
  std::optional<rec::ElementEvent> answer = next_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->target, rec::kRootNode);
  EXPECT_EQ(answer->kind, rec::EventKind::FileRequest);
  EXPECT_EQ(std::get<rec::FileRequestAnswer>(answer->payload), answer_of(41, {"/picked/a.txt"}, std::nullopt));
  const std::vector<shell::testing::DialogRequest> dialogs = shell::testing::dialog_requests();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs.front().owner, surface->window_cell->get()) << "modal to the main window";

  run(msg::ViewCommandKind::PickFiles,
      std::make_shared<const msg::PickCommand>(msg::PickCommand{42, msg::FilePickRequest{}}));
  answer = next_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, rec::EventKind::Pick);
  EXPECT_EQ(std::get<rec::PickAnswer>(answer->payload), (rec::PickAnswer{42, {{"a.txt", "/picked/a.txt"}}}));

  // The pick records decide the dialogs: a file pick's limit and filters,
  // an image pick's limit and form (stored images list the longer set of
  // types); a record of the other pick's kind starts nothing.
  shell::testing::reset_for_testing();
  shell::testing::set_dialog_responder(
      [](const shell::testing::DialogRequest&) -> Answer { return std::vector<std::string>{"/picked/a.png"}; });
  run(msg::ViewCommandKind::PickFiles,
      std::make_shared<const msg::PickCommand>(msg::PickCommand{43, msg::FilePickRequest{2, {{"Images", {"png"}}}, 10}}));
  ASSERT_TRUE(next_answer());
  run(msg::ViewCommandKind::PickImages,
      std::make_shared<const msg::PickCommand>(
          msg::PickCommand{44, msg::PickRequest{3, std::nullopt, std::nullopt, msg::PickFormat::Current}}));
  answer = next_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(std::get<rec::PickAnswer>(answer->payload).id, 44u);
  run(msg::ViewCommandKind::PickImages, std::make_shared<const msg::PickCommand>(msg::PickCommand{45, msg::FilePickRequest{}}));
  EXPECT_FALSE(next_answer(std::chrono::milliseconds(50)));
  const std::vector<shell::testing::DialogRequest> picks = shell::testing::dialog_requests();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_NE(picks[0].options.options & shell::FOS_ALLOWMULTISELECT, 0u);
  EXPECT_EQ(picks[0].options.filters, (std::vector<shell::FileFilter>{{u"Images (*.png)", u"*.png"}}));
  EXPECT_NE(picks[1].options.options & shell::FOS_ALLOWMULTISELECT, 0u);
  ASSERT_EQ(picks[1].options.filters.size(), 1u);
  EXPECT_TRUE(picks[1].options.filters[0].pattern.ends_with(u";*.bmp")) << "the longer list of types";
}

TEST_F(FileRequestCommandTest, AWorkerThatCannotStartIsLoggedAndAnswersNothing) {
  qel_testing::CapturingLogger log;
  os::testing::fail_next(system::kFaultWorkerStart, 2, os::ERROR_NOT_ENOUGH_MEMORY);
  run(msg::ViewCommandKind::FileRequest,
      std::make_shared<const qel_core::records::FileRequestCommand>(qel_core::records::FileRequestCommand{5, qel_core::records::OpenPathRequest{"/"}}));
  run(msg::ViewCommandKind::PickFiles, std::make_shared<const msg::PickCommand>(msg::PickCommand{6, msg::FilePickRequest{}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN qel_platform_windows::file_requests: cannot carry out a file request: Not enough memory "
                           "resources are available to process this command.",
                           "WARN qel_platform_windows::file_requests: cannot show the file dialog: Not enough memory "
                           "resources are available to process this command."}));
  EXPECT_FALSE(next_answer(std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace qel_platform_windows::file_requests
