// The built-in update prompt behind `promptForUpdate`: it runs the
// updater's check, reports the outcome in message dialogs, offers an update
// in a dialog with three buttons, remembers a skipped version and the
// automatic-install preference in "updates/prompt.json" under the data
// directory, and carries out what the user chose. It never fails: every
// failure ends in a log line or a dialog.
//
// Dialogs go to the core as show-dialog requests and their answers come
// back through the request's reply slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/element/package_host.h"
#include "qel_core/executor/task.h"
#include "qel_js/services/updater.h"
#include "qel_util/json.h"

namespace qel_js::services::updater_prompt {

using updater::ServiceError;

inline constexpr const char* kLogTarget = "qel_core::runtime::updater::prompt";
inline constexpr const char* kNoPrompt = "updater: the app does not update here: no prompt";
inline constexpr const char* kCheckFailed = "updater: check: {}";
inline constexpr const char* kErrorTitle = "Update Error!";
inline constexpr const char* kRetrievalFailed =
    "An error occurred in retrieving update information. Please try again later.";
inline constexpr const char* kUpToDateTitle = "You're up to date!";
inline constexpr const char* kCannotKeep = "updater: cannot keep the prompt's preferences: {}";
inline constexpr const char* kInstallsAtQuit = "updater: version {} installs as the app quits";
inline constexpr const char* kCannotInstall = "updater: cannot install version {}: {}";
inline constexpr const char* kFallbackName = "The app";
inline constexpr size_t kMaxNoteChars = 600;

struct DialogButton {
  std::string label;
  bool cancel = false;
};
struct AlertDialogRequest {
  std::string title;
  std::string message;
  std::vector<DialogButton> buttons;
};

struct PromptPreferences {
  std::optional<std::string> skipped;
  bool automatic = false;
  friend bool operator==(const PromptPreferences&, const PromptPreferences&) = default;
};

struct PromptOptions {
  std::optional<std::string> channel;
  std::optional<std::string> locale;
  bool quiet = false;
};

// The name the dialogs show, from the executable's path: the first entry,
// from the path itself upwards, whose name ends in ".app" gives its stem;
// else the executable's stem; "The app" for an empty path.
std::string app_name(std::string_view executable_path);

// The preferences file under a data directory.
std::string preferences_path(std::string_view data_dir);
// The preferences a file's text holds: one JSON value with white space
// around it only, an object ("skipped": a string or null, "automatic": a
// boolean, other keys ignored, no key twice) or an array of at most those
// two by position. Anything else gives the defaults.
PromptPreferences parse_preferences(std::string_view text);
// The file's preferences; the defaults for a missing, unreadable or
// malformed file, and without a data directory.
PromptPreferences load_preferences(const std::optional<std::string>& data_dir);
// The file's exact text: {"skipped":…,"automatic":…} without white space,
// `skipped` only when a version is set.
std::string preferences_text(const PromptPreferences& preferences);
// Records `version` as skipped, keeping `automatic`; the file is replaced
// whole, so a failure midway leaves the earlier file. A failure is logged.
void save_preferences(const std::optional<std::string>& data_dir, std::string_view version);

// The dialogs.
AlertDialogRequest message_box(std::string title, std::string message);
AlertDialogRequest up_to_date(std::string_view name, std::string_view current_version);
AlertDialogRequest check_failed(std::string_view error_text);
AlertDialogRequest update_dialog(std::string_view name, std::string_view current_version,
                                 const updater::UpdateInfo& update);
// A dialog as the show-dialog request carries it: cancelable, no sheet, no
// input; the button that cancels has the cancel style.
qel_core::records::AlertDialogRequest dialog_description(const AlertDialogRequest& request);

// One prompt: a future of the engine executor that always ends well.
class Prompt {
 public:
  Prompt(std::shared_ptr<const qel_core::element::PackageHost> host, std::optional<std::string> data_dir,
         PromptOptions options, std::string name)
      : host_(std::move(host)), data_dir_(std::move(data_dir)), options_(std::move(options)), name_(std::move(name)),
        probe_(host_) {}
  std::optional<std::expected<void, ServiceError>> poll(const qel_core::executor::Waker& waker);

 private:
  enum class State : uint8_t { Start, Checking, MessageShown, UpdateShown, Opening, Done };
  using Reply = qel_core::executor::ReplyRef<qel_core::records::DialogOutcome>;
  // Queues the dialog through the dialog service.
  void show(const AlertDialogRequest& request);
  void install_automatically();
  // Ends now; false when a dialog waits.
  bool after_update_answer(int32_t index);

  std::shared_ptr<const qel_core::element::PackageHost> host_;
  std::optional<std::string> data_dir_;
  PromptOptions options_;
  std::string name_;
  updater::ConfigProbe probe_;
  State state_ = State::Start;
  std::optional<updater::UpdateInfo> update_;
  Reply dialog_;
  qel_core::executor::ReplyRef<bool> opened_;
};

}  // namespace qel_js::services::updater_prompt
