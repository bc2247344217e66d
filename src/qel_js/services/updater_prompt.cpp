/*
 * Drives one update prompt as a state machine that `Prompt::poll` advances, and holds the dialog
 * builders and the preferences reader and writer it uses. A run goes from the check to a message
 * dialog, to the three-button offer, or to a silent end; the answer to the offer may then install,
 * open a page, show an error or save a skipped version. `show` stores the reply slot in `dialog_`,
 * and its caller sets the state that waits on that slot. `update_` is filled when the check finds
 * a version, and the later steps read it without a test.
 */
#include "qel_js/services/updater_prompt.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_core/services/dialog.h"
#include "qel_util/json_string.h"
#include "qel_util/log.h"
#include "qel_util/record_reader.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_js::services::updater_prompt {
namespace {

namespace fs = std::filesystem;
namespace task = qel_core::executor;
using qel_util::JsonValue;

constexpr const char* kPreferencesFolder = "updates";
constexpr const char* kPreferencesFile = "prompt.json";
// A skipped version and a flag: a file above this is no preferences.
constexpr uint64_t kMaxPreferencesBytes = 64 << 10;

// The first `count` Unicode scalar values of valid UTF-8 `text`, and
// whether anything was left out.
std::pair<std::string_view, bool> first_chars(std::string_view text, size_t count) {
  // Steps from lead byte to lead byte. For "aéb" with a count of 2, `at` goes 0, 1, 3: three bytes
  // are kept and "b" is left out. A stray continuation byte would pass for a two-byte lead, hence
  // the need for valid input.
  size_t at = 0;
  for (size_t n = 0; n < count && at < text.size(); ++n) {
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // A sequence cut short at the end would carry `at` past the text; the clamp keeps the cut test
  // right.
  at = std::min(at, text.size());
  return {text.substr(0, at), at < text.size()};
}

}  // namespace

std::string app_name(std::string_view executable_path) {
  const fs::path path{std::string(executable_path)};
  if (path.empty() || !path.has_filename()) return kFallbackName;
  // Climbs towards the root, so the innermost ".app" folder wins:
  // ".../Notes.app/Contents/MacOS/notes-bin" is tried entry by entry until "Notes.app" gives
  // "Notes". The root has no file name, which ends the loop.
  for (fs::path at = path; !at.empty() && at.has_filename(); at = at.parent_path()) {
    if (at.filename().extension() == ".app") return qel_util::utf::utf8_lossy(at.filename().stem().string());
  }
  return qel_util::utf::utf8_lossy(path.filename().stem().string());
}

std::string preferences_path(std::string_view data_dir) {
  return (fs::path(std::string(data_dir)) / kPreferencesFolder / kPreferencesFile).string();
}

namespace {

using qel_util::record::RecordReader;

// `skipped`: a string, or null for none.
qel_util::Result<std::optional<std::string>> read_skipped(RecordReader& reader) {
  // The value's kind is looked at before anything is read, so a number or an object falls through
  // to `read_string` and comes back as an error.
  if (reader.peek() == RecordReader::Next::Null) {
    if (auto null = reader.read_null("a string or null"); !null) return std::unexpected(null.error());
    return std::optional<std::string>();
  }
  auto text = reader.read_string("a string or null");
  if (!text) return std::unexpected(text.error());
  // Bytes that are not UTF-8 read as the writer writes them, each bad
  // sequence a U+FFFD, so a version read and saved again stays the same.
  if (!qel_util::utf::is_valid_utf8(*text)) return std::optional<std::string>(qel_util::utf::utf8_lossy(*text));
  return std::optional<std::string>(std::move(*text));
}

// Reads either shape into a local record and hands it out only when the whole value was read; an
// error on a later key also drops what earlier keys had set.
qel_util::Result<PromptPreferences> read_record(RecordReader& reader) {
  PromptPreferences read;
  if (reader.peek() == RecordReader::Next::Array) {
    if (auto begun = reader.begin_array("prompt preferences"); !begun) return std::unexpected(begun.error());
    for (int index = 0;; ++index) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (index == 0) {
        auto skipped = read_skipped(reader);
        if (!skipped) return std::unexpected(skipped.error());
        read.skipped = std::move(*skipped);
      } else if (index == 1) {
        auto automatic = reader.read_bool("a boolean");
        if (!automatic) return std::unexpected(automatic.error());
        read.automatic = *automatic;
      } else {
        // A third element is refused before its value is read. An empty array never gets here and
        // gives the defaults.
        return std::unexpected(reader.error("invalid length 3, expected at most 2 elements"));
      }
    }
    return read;
  }
  if (auto begun = reader.begin_object("prompt preferences"); !begun) return std::unexpected(begun.error());
  std::vector<std::string> seen;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // Tested before the key is matched, so an unknown key given twice fails the record as well.
    if (std::find(seen.begin(), seen.end(), **key) != seen.end()) {
      return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
    }
    seen.push_back(**key);
    if (**key == "skipped") {
      auto skipped = read_skipped(reader);
      if (!skipped) return std::unexpected(skipped.error());
      read.skipped = std::move(*skipped);
    } else if (**key == "automatic") {
      auto automatic = reader.read_bool("a boolean");
      if (!automatic) return std::unexpected(automatic.error());
      read.automatic = *automatic;
    } else if (auto skipped = reader.skip_value(); !skipped) {
      // The condition above has already stepped over the unknown key's value, so that the next key
      // can be read; only a value that could not be skipped ends here.
      return std::unexpected(skipped.error());
    }
  }
  return read;
}

}  // namespace

PromptPreferences parse_preferences(std::string_view text) {
  RecordReader reader(text);
  auto read = read_record(reader);
  // `finish` turns down text after the value, so `{"automatic": true} x` gives the defaults
  // although its object was read without error.
  if (!read || !reader.finish()) return {};
  return std::move(*read);
}

PromptPreferences load_preferences(const std::optional<std::string>& data_dir) {
  if (!data_dir) return {};
  // The data folder is the user's: the file is read only as a regular file
  // within a small cap, never through a link or waiting on a pipe.
  auto text = os::files::read_regular_file(preferences_path(*data_dir), kMaxPreferencesBytes);
  if (!text) return {};
  return parse_preferences(*text);
}

std::string preferences_text(const PromptPreferences& preferences) {
  std::string out = "{";
  if (preferences.skipped) {
    out += "\"skipped\":";
    qel_util::json::write_string(*preferences.skipped, out);
    out += ',';
  }
  // `automatic` is written in both cases and closes the object, which is why the comma after
  // `skipped` needs no condition.
  out += preferences.automatic ? "\"automatic\":true}" : "\"automatic\":false}";
  return out;
}

void save_preferences(const std::optional<std::string>& data_dir, std::string_view version) {
  if (!data_dir) return;
  // The file is read first because it is replaced whole: without this, skipping a version would
  // reset `automatic`. A malformed file reads as the defaults and is thereby replaced by a
  // well-formed one.
  PromptPreferences preferences = load_preferences(data_dir);
  preferences.skipped = std::string(version);
  std::error_code made;
  // The overload with an error code reports a failure instead of throwing, and a folder that
  // already exists is no error.
  fs::create_directories(fs::path(*data_dir) / kPreferencesFolder, made);
  if (made) {
    QEL_WARN(kLogTarget, kCannotKeep, made.message());
    return;
  }
  // Replaced whole: a crash midway leaves the earlier file, not a torn one
  // that would read as the defaults and forget the skipped version.
  const std::string text = preferences_text(preferences);
  auto written = os::files::write_file_replacing(
      preferences_path(*data_dir), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (!written) QEL_WARN(kLogTarget, kCannotKeep, written.error().message);
}

// The single button is not marked as cancelling, so `dialog_description` gives it the default
// style.
AlertDialogRequest message_box(std::string title, std::string message) {
  return {std::move(title), std::move(message), {{"OK", false}}};
}

AlertDialogRequest up_to_date(std::string_view name, std::string_view current_version) {
  return message_box(kUpToDateTitle,
                     fmt::format("{} {} is currently the newest version available.", name, current_version));
}

AlertDialogRequest check_failed(std::string_view error_text) {
  return message_box(kErrorTitle, fmt::format("{}\n\n{}", kRetrievalFailed, error_text));
}

AlertDialogRequest update_dialog(std::string_view name, std::string_view current_version,
                                 const updater::UpdateInfo& update) {
  AlertDialogRequest request;
  request.title = fmt::format("A new version of {} is available!", name);
  request.message = fmt::format("{} {} is now available\u2014you have {}.", name, update.version, current_version);
  if (update.notes) {
    // Trimmed before counting, so surrounding white space uses up none of the characters shown,
    // and notes of white space alone add no empty paragraph.
    const std::string_view notes = qel_util::white_space::trim(*update.notes);
    if (!notes.empty()) {
      const auto [shown, cut] = first_chars(notes, kMaxNoteChars);
      request.message += "\n\n";
      request.message += shown;
      if (cut) request.message += "\u2026";
    }
  }
  // The order is a contract with `after_update_answer`, which knows the buttons by position alone:
  // 0 installs or opens the page, 1 skips the version, 2 does nothing further.
  request.buttons = {{update.can_install ? "Install Update" : "Update", false},
                     {"Skip This Version", false},
                     {"Remind Me Later", true}};
  return request;
}

qel_core::records::AlertDialogRequest dialog_description(const AlertDialogRequest& request) {
  namespace msg = qel_core::messages;
  qel_core::records::AlertDialogRequest dialog{.title = request.title, .message = request.message, .cancelable = true};
  // Buttons keep their order, since the answer is later read as an index into this list.
  for (const DialogButton& button : request.buttons) {
    dialog.buttons.push_back({button.label, button.cancel ? qel_core::records::DialogButtonStyle::Cancel : qel_core::records::DialogButtonStyle::Default});
  }
  return dialog;
}

// Overwrites the previous reply slot, so a dialog must have been answered, or no longer matter,
// before the next one is shown.
void Prompt::show(const AlertDialogRequest& request) {
  dialog_ = qel_core::services::dialog::show_alert(dialog_description(request));
}

// Needs `update_` to be set. Both outcomes are only logged, as this path runs for quiet prompts,
// and the caller ends the prompt either way.
void Prompt::install_automatically() {
  std::expected<void, ServiceError> done = updater::download_step(nullptr);
  // Runs only after a successful download; `done` thus carries the error of whichever step failed
  // first.
  if (done) done = updater::install_on_quit_step();
  if (done) {
    QEL_INFO(kLogTarget, kInstallsAtQuit, update_->version);
  } else {
    QEL_WARN(kLogTarget, kCannotInstall, update_->version, done.error().message);
  }
}

// `poll` sets the state to `Done` before this call, so returning true leaves the prompt ended.
// Each path that returns false has first set a state that waits: `MessageShown` for an error
// dialog, `Opening` for the page.
bool Prompt::after_update_answer(int32_t index) {
  if (index == 0 && update_->can_install) {
    std::expected<void, ServiceError> done = updater::download_step(nullptr);
    if (done) done = updater::install_and_restart_step();
    if (done) return true;
    show(message_box(kErrorTitle, done.error().message));
    state_ = State::MessageShown;
    return false;
  }
  if (index == 0) {
    opened_ = task::make_reply<bool>();
    task::TaskRecord record;
    record.kind = task::TaskRecord::Kind::OpenUrl;
    record.payload = task::OpenUrlTask{update_->url, opened_};
    // When the task cannot be queued there is no answer to wait for, so the prompt ends rather
    // than entering `Opening`.
    if (!task::spawn_local(std::move(record))) return true;
    state_ = State::Opening;
    return false;
  }
  // Index 2 and any other value fall past this test and end the prompt without saving, so the same
  // version can be offered again.
  if (index == 1) save_preferences(data_dir_, update_->version);
  return true;
}

// Loops through the states until one must wait, which gives `nullopt`, or the prompt is over. A
// `continue` takes up the new state within the same call, so a dialog just shown is awaited at
// once with this waker. Polling again after the end gives the same success.
std::optional<std::expected<void, ServiceError>> Prompt::poll(const task::Waker& waker) {
  const std::expected<void, ServiceError> ended;
  for (;;) {
    switch (state_) {
      case State::Start:
        if (!host_) {
          QEL_INFO(kLogTarget, kNoPrompt);
          state_ = State::Done;
          return ended;
        }
        state_ = State::Checking;
        continue;
      case State::Checking: {
        std::optional<updater::CheckOutcome> outcome = probe_.poll(waker);
        if (!outcome) return std::nullopt;
        // Set ahead of the branches: a quiet prompt with a failed check or nothing newer then just
        // continues into `Done`, and the branches that show a dialog override it.
        state_ = State::Done;
        if (!*outcome) {
          const std::string& text = outcome->error().message;
          QEL_WARN(kLogTarget, kCheckFailed, text);
          if (!options_.quiet) {
            show(check_failed(text));
            state_ = State::MessageShown;
          }
          continue;
        }
        if (!outcome->value()) {
          if (!options_.quiet) {
            show(up_to_date(name_, ""));
            state_ = State::MessageShown;
          }
          continue;
        }
        update_ = std::move(*outcome->value());
        if (options_.quiet) {
          const PromptPreferences preferences = load_preferences(data_dir_);
          // Comes before the automatic install, so a skipped version is not installed behind the
          // user's back. With no version skipped the optional is empty and equals no version.
          // Prompts that are not quiet don't look at the preferences and offer a skipped version
          // again.
          if (preferences.skipped == update_->version) return ended;
          if (update_->can_install && preferences.automatic) {
            install_automatically();
            return ended;
          }
        }
        show(update_dialog(name_, "", *update_));
        state_ = State::UpdateShown;
        continue;
      }
      case State::MessageShown:
        // The dialog has nothing to choose, so its answer only marks the end.
        if (!task::await_reply(dialog_, waker)) return std::nullopt;
        state_ = State::Done;
        return ended;
      case State::UpdateShown: {
        std::optional<qel_core::records::DialogOutcome> answer = task::await_reply(dialog_, waker);
        if (!answer) return std::nullopt;
        state_ = State::Done;
        if (after_update_answer(answer->index)) return ended;
        continue;
      }
      case State::Opening:
        // The reply's value is not looked at: whether or not the page opened, the prompt ends
        // well.
        if (!task::await_reply(opened_, waker)) return std::nullopt;
        state_ = State::Done;
        return ended;
      case State::Done: return ended;
    }
  }
}

}  // namespace qel_js::services::updater_prompt
