// AlertDialog.show: asks the user a question in an alert or an action
// sheet and answers, once the user has chosen, {action, value}: the `id`
// of the chosen action (null when the dialog was cancelled, or the answer
// names no action) and the input field's text (null without one).
//
// The options are decoded at once; a refusal reads "AlertDialog.show:
// `options`: " and the decoder's detail, and no dialog is asked for. The
// call itself then refuses an empty `actions` and an input on an action
// sheet, before it hands the request to the dialog service. Engine thread
// only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/dialog_request.h"
#include "qel_util/json.h"

namespace qel_base::alert_dialog {

inline constexpr std::string_view kShowCall = "AlertDialog.show";
inline constexpr std::string_view kOptionsArgument = "options";
inline constexpr std::string_view kEmptyActions = "AlertDialog.show: `actions` is empty";
inline constexpr std::string_view kInputNeedsAlert = "AlertDialog.show: `input` needs `presentation: \"alert\"`";
// Room reserved for the actions before they are decoded, at most.
inline constexpr size_t kReservedActions = 1024;

using qel_core::records::DialogButtonStyle;

struct AlertAction {
  std::string label;
  std::string id;
  DialogButtonStyle role = DialogButtonStyle::Default;
  friend bool operator==(const AlertAction&, const AlertAction&) = default;
};

enum class AlertPresentation : uint8_t { Alert = 0, ActionSheet = 1 };

struct AlertInputOptions {
  std::string default_value;
  std::optional<std::string> placeholder;
  bool select_text_on_focus = false;
  bool required = false;
  friend bool operator==(const AlertInputOptions&, const AlertInputOptions&) = default;
};

struct AlertDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<AlertAction> actions;
  AlertPresentation presentation = AlertPresentation::Alert;
  std::optional<bool> close_on_escape;
  std::optional<bool> close_on_backdrop_press;
  std::optional<AlertInputOptions> input;
  friend bool operator==(const AlertDialogOptions&, const AlertDialogOptions&) = default;
};

struct AlertDialogResult {
  std::optional<std::string> action;
  std::optional<std::string> value;
  friend bool operator==(const AlertDialogResult&, const AlertDialogResult&) = default;
};

// The options object, or the decoder's detail (without the call's prefix).
qel_core::decode::DecodeResult<AlertDialogOptions> decode_options(qel_core::decode::Input in);

// The checks after decoding: none, or the call's error.
std::optional<std::string_view> check_options(const AlertDialogOptions& options);
// The request the options make: buttons in order, cancelable from the two
// flags (both default to true on an action sheet, false on an alert).
qel_core::records::AlertDialogRequest make_request(const AlertDialogOptions& options);
// What the answer means for these actions.
AlertDialogResult result_of(const std::vector<AlertAction>& actions, const qel_core::records::DialogOutcome& answer);
// The script's object: "action" then "value", each a text or null.
qel_util::JsonValue serialize_result(const AlertDialogResult& result);

// The call: decodes its one argument and gives the work, which asks the
// dialog service once first polled and ends when it has answered.
std::expected<std::unique_ptr<qel_core::components::library::ModuleFuture>, std::string> show(
    std::span<const qel_core::decode::Input> arguments);

}  // namespace qel_base::alert_dialog
