// The alert dialogs and action sheets the runner draws in its windows: the
// content that a dialog attaches over its window's root view. It dims the
// window, draws the card (alert) or the blocks anchored to the bottom
// (sheet) with the title, the message and the buttons in the window's
// theme, takes the pointer and the keys, and finishes the dialog (through
// the window shell's dialog list, dialogs.h) with the chosen button's index
// or -1.
//
// Keys (the newest open dialog of the window takes them): Tab and Shift+Tab,
// the arrows move the focus through the buttons (in a sheet the cancel
// button comes last), wrapping around; Enter and Space choose the focused
// button; Escape chooses the cancel button, else dismisses a cancelable
// dialog.
//
// An alert or a sheet may hold an input field, which takes the characters
// typed while the dialog is open: they go at its end, Backspace takes the
// last one back, and Space types a space instead of choosing. Text that starts
// selected is replaced by the first character typed, and cleared by
// Backspace. A required field keeps every button but the cancel button
// from being chosen while it is empty. A chosen button answers with the
// field's text; a dismissal answers without.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/text/layout.h"
#include "qel_platform_windows/dialogs/geometry.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::keys {
struct KeyRecord;
}

namespace qel_platform_windows::dialogs {

inline constexpr std::uint8_t kRoleDefault = 0;
inline constexpr std::uint8_t kRoleCancel = 1;
inline constexpr std::uint8_t kRoleDestructive = 2;

// The buttons' special indices: the first cancel button; in an alert the
// primary button (the last default one, else button 0), which also has the
// first focus; in a sheet no primary button and the first focus on button 0.
struct ButtonIndices {
  std::optional<std::size_t> cancel;
  std::optional<std::size_t> primary;
  std::optional<std::size_t> focus;
  friend bool operator==(const ButtonIndices&, const ButtonIndices&) = default;
};
ButtonIndices button_indices(const std::vector<std::uint8_t>& roles, bool sheet);

// The order focus moves through the buttons.
std::vector<std::size_t> focus_order(std::size_t count, std::optional<std::size_t> cancel, bool sheet);
// The focus after a move forward or backward from `focus` (none: the first
// or the last of the order).
std::optional<std::size_t> moved_focus(const std::vector<std::size_t>& order, std::optional<std::size_t> focus,
                                       bool forward);

struct DialogTextLayouts {
  os::Ref<os::text::TextLayout> title;
  os::Ref<os::text::TextLayout> message;
  std::vector<os::Ref<os::text::TextLayout>> buttons;
  // The user's text scale the texts were laid out at, which the input
  // field's text follows.
  float scale = 1;
};

// A dialog's input field.
struct DialogField {
  std::string text;
  // Shown while the text is empty.
  std::optional<std::string> placeholder;
  // All of the text is selected.
  bool selected = false;
  // A button other than the cancel button needs some text.
  bool required = false;
  friend bool operator==(const DialogField&, const DialogField&) = default;
};

// `text` with one character typed into `field`: control characters type
// nothing.
void type_into(DialogField& field, std::string_view text);
// `field` after Backspace: its last character (UTF-8) gone, or all of a
// selected text.
void erase_back(DialogField& field);

struct Palette;

class SystemDialog final : public view::Host {
 public:
  SystemDialog(std::uint64_t surface_key, std::vector<std::uint8_t> roles, std::vector<std::string> labels,
               DialogTextLayouts texts, bool sheet, bool cancelable, std::optional<DialogField> field = std::nullopt);

  // The dialog's key in the thread's dialog list, once it is entered.
  void set_key(std::uint64_t key) { key_ = key; }
  std::uint64_t key() const { return key_; }

  const ButtonIndices& indices() const { return indices_; }
  const std::vector<std::uint8_t>& roles() const { return roles_; }
  const std::vector<std::string>& labels() const { return labels_; }
  const DialogTextLayouts& texts() const { return texts_; }
  std::optional<std::size_t> focus() const { return focus_; }
  std::optional<std::size_t> hovered() const { return hovered_; }
  bool focus_visible() const { return focus_visible_; }
  bool sheet() const { return sheet_; }
  bool cancelable() const { return cancelable_; }
  const std::optional<DialogField>& field() const { return field_; }

  // The geometry for a host of width x height: the cached one when the
  // size did not change, else a new one whose text limits are applied.
  const DialogLayout& layout_for(float width, float height);
  const std::optional<DialogLayout>& cached_layout() const { return layout_; }

  void draw(render::RenderPass& pass, float width, float height) override;
  // Every point is the dialog's until it is closing.
  bool hit_test(float x, float y, float width, float height) const override;
  bool pointer_event(const view::LayerPointerInput& input) override;
  bool keeps_focus() const override { return true; }

  // A key-down for the dialog: whether it took the key.
  bool key_down(std::int32_t virtual_key, bool shift);
  // A character typed while the dialog is open (UTF-8): into its field.
  void character(std::string_view text);

 private:
  bool closing() const;
  // Finishes with button `index` (-1: dismissed), unless a required field
  // is empty and the button is not the cancel button.
  void finish(std::int32_t index);
  void repaint();
  // The field's text (or placeholder) laid out, made again when it changed.
  os::text::TextLayout* field_layout();
  void draw_field(render::RenderPass& pass, const Box& box, const Palette& palette);

  std::uint64_t surface_key_ = 0;
  std::uint64_t key_ = 0;
  std::vector<std::uint8_t> roles_;
  std::vector<std::string> labels_;
  DialogTextLayouts texts_;
  ButtonIndices indices_;
  bool sheet_ = false;
  bool cancelable_ = false;
  bool focus_visible_ = false;
  std::optional<std::size_t> focus_;
  std::optional<std::size_t> hovered_;
  std::optional<Hit> pressed_;
  std::optional<DialogLayout> layout_;
  std::optional<DialogField> field_;
  os::Ref<os::text::TextLayout> field_text_;
  std::string field_text_of_;
  float layout_width_ = -1, layout_height_ = -1;
};

// Whether the window `window_id` shows an open dialog that is not closing.
bool has_open_dialog(const surface::Surface& surface, std::uint32_t window_id);

// Gives a key-down of the window `window_id` to its newest open dialog
// that is not closing (Tab and Shift+Tab, the arrows, Enter, Space and
// Escape act on it). While one is open it takes every key-down, acting or
// not: answers whether there was one.
bool dialog_key_down(surface::Surface& surface, std::uint32_t window_id, const keys::KeyRecord& record);
// Gives a character typed in the window `window_id` to its newest open
// dialog that is not closing; while one is open it takes every character
// (the page's focused field gets none): answers whether there was one.
bool dialog_character(surface::Surface& surface, std::uint32_t window_id, std::string_view text);

}  // namespace qel_platform_windows::dialogs
