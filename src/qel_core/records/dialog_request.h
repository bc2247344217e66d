// The payload of the view command Dialog (code 39, for node 1): an alert
// dialog the platform draws in a window of the application, answering
// `onDialog` on node 1 under the dialog's id with the chosen button's index
// (-1 for none) and the text of its input when it has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel_core::records {

enum class DialogButtonStyle : std::uint8_t { Default = 0, Cancel = 1, Destructive = 2 };

struct DialogButton {
  std::string text;
  DialogButtonStyle style = DialogButtonStyle::Default;
  friend bool operator==(const DialogButton&, const DialogButton&) = default;
};

// A text field shown in the dialog: its first text, a placeholder, whether
// the first text starts selected and whether the text may not be empty.
struct DialogInput {
  std::string text;
  std::optional<std::string> placeholder;
  bool select_all = false;
  bool required = false;
  friend bool operator==(const DialogInput&, const DialogInput&) = default;
};

struct AlertDialogRequest {
  std::uint32_t id = 0;  // the core sets it when the dialog leaves
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::vector<DialogButton> buttons;
  // The dialog may be dismissed without choosing a button.
  bool cancelable = false;
  // Presented as an action sheet rather than an alert.
  bool sheet = false;
  std::optional<DialogInput> input;
  friend bool operator==(const AlertDialogRequest&, const AlertDialogRequest&) = default;
};

}  // namespace qel_core::records
