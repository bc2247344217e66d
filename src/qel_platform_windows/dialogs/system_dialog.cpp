/*
 * Holds one dialog's state and turns pointer and key input into a choice. Input changes the hover,
 * the press, the focus or the field's text and asks for a repaint, or it ends in finish, which
 * passes the chosen index and the field's text on. The dialog refers to its surface and to its
 * entry in the open list by key and looks them up at each use, so late input finds nothing instead
 * of a stale object. The layout is made on demand for a given size and shared by painting and hit
 * testing. The functions at the end route a window's keys and typed text to its open dialog.
 */
#include "qel_platform_windows/dialogs/system_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "os/text/text_values.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/keys/key_record.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/dialog_layout.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/app_window/app_windows.h"

namespace qel_platform_windows::dialogs {

namespace {

namespace w = os::window;

// A text's metrics at a width; a failed call measures 0.
os::text::TextMetrics metrics_at(os::text::TextLayout& layout, float max_width) {
  (void)layout.set_max_width(max_width);
  os::HrResult<os::text::TextMetrics> metrics = layout.get_metrics();
  return metrics ? *metrics : os::text::TextMetrics{};
}

TextMeasure measure(const os::Ref<os::text::TextLayout>& layout) {
  TextMeasure m;
  if (!layout) return m;
  m.present = true;
  // Rounded up so that a box of this width still holds the text: 120.3 becomes 121, where rounding
  // down could force a wrap.
  m.natural_width = std::ceil(metrics_at(*layout, text::kDialogLayoutBox).width);
  os::text::TextLayout* raw = layout.get();
  // The callback holds a bare pointer, so it must not be used after the layout is released. Each
  // call also changes the layout's maximum width, which is why layout_for sets the final limits
  // afterwards.
  m.height_at = [raw](float max_width) { return std::ceil(metrics_at(*raw, max_width).height); };
  return m;
}

// Limits are kept at 1 or more, so a tiny window cannot pass a zero or negative size.
void limit(const os::Ref<os::text::TextLayout>& layout, float max_width, float max_height) {
  if (!layout) return;
  (void)layout->set_max_width(std::max(max_width, 1.0f));
  (void)layout->set_max_height(std::max(max_height, 1.0f));
}

}  // namespace

ButtonIndices button_indices(const std::vector<std::uint8_t>& roles, bool sheet) {
  ButtonIndices indices;
  // With several cancel buttons the first one counts.
  const auto cancel = std::ranges::find(roles, kRoleCancel);
  if (cancel != roles.end()) indices.cancel = static_cast<std::size_t>(cancel - roles.begin());
  if (roles.empty()) return indices;
  if (sheet) {
    // A sheet has no primary button; its focus starts on button 0 whatever
    // that button's role, so the first action an application lists (its
    // safe one, often the cancel) is what Enter chooses as the sheet shows.
    indices.focus = 0;
    return indices;
  }
  // The last default button is the primary one, and button 0 when there is none. Default, default,
  // cancel gives primary 1 and cancel 2; cancel, destructive gives primary 0.
  indices.primary = 0;
  for (std::size_t i = roles.size(); i-- > 0;) {
    if (roles[i] == kRoleDefault) {
      indices.primary = i;
      break;
    }
  }
  indices.focus = indices.primary;
  return indices;
}

// A sheet's cancel button comes last wherever it stands in the list: three buttons with cancel 0
// give the order 1, 2, 0. An alert keeps the list's order.
std::vector<std::size_t> focus_order(std::size_t count, std::optional<std::size_t> cancel, bool sheet) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < count; ++i) {
    if (!(sheet && cancel == i)) order.push_back(i);
  }
  if (sheet && cancel && *cancel < count) order.push_back(*cancel);
  return order;
}

std::optional<std::size_t> moved_focus(const std::vector<std::size_t>& order, std::optional<std::size_t> focus,
                                       bool forward) {
  if (order.empty()) return std::nullopt;
  const auto at = focus ? std::ranges::find(order, *focus) : order.end();
  // With no focus yet, or a focus that is not in the order, moving forward enters at the first
  // button and backward at the last.
  if (at == order.end()) return forward ? order.front() : order.back();
  const std::size_t i = static_cast<std::size_t>(at - order.begin());
  const std::size_t n = order.size();
  // Wraps at both ends. Adding n before taking 1 away keeps the unsigned sum from going below
  // zero: i 0 of 3 moves back to 2.
  return order[forward ? (i + 1) % n : (i + n - 1) % n];
}

void type_into(DialogField& field, std::string_view text) {
  // Control characters and delete are not text; Tab, Enter and Backspace are handled in key_down.
  // The cast matters: where char is signed, the first byte of a non-ASCII character would be
  // negative and be refused.
  if (text.empty() || static_cast<unsigned char>(text.front()) < 0x20 || text == "\x7f") return;
  // The first typed text replaces a selected value, and the exchange drops the selection in the
  // same step.
  if (std::exchange(field.selected, false)) field.text.clear();
  field.text.append(text);
}

void erase_back(DialogField& field) {
  if (std::exchange(field.selected, false)) {
    field.text.clear();
    return;
  }
  // Removes one whole UTF-8 code point: the loop steps back over continuation bytes, then the
  // resize drops the lead byte too. For C3 A9, n goes from 2 to 1 and the text ends at length 0.
  std::size_t n = field.text.size();
  while (n > 0 && (static_cast<unsigned char>(field.text[n - 1]) & 0xC0) == 0x80) --n;
  field.text.resize(n > 0 ? n - 1 : 0);
}

// Members are initialised in the order of their declaration, not of this list. roles_ must be
// declared before indices_, and indices_ before focus_, since each is computed from the one
// before.
SystemDialog::SystemDialog(std::uint64_t surface_key, std::vector<std::uint8_t> roles, std::vector<std::string> labels,
                           DialogTextLayouts texts, bool sheet, bool cancelable, std::optional<DialogField> field)
    : surface_key_(surface_key),
      roles_(std::move(roles)),
      labels_(std::move(labels)),
      texts_(std::move(texts)),
      indices_(button_indices(roles_, sheet)),
      sheet_(sheet),
      cancelable_(cancelable),
      focus_(indices_.focus),
      field_(std::move(field)) {}

const DialogLayout& SystemDialog::layout_for(float width, float height) {
  // The size alone decides whether the stored layout still fits: the texts are fixed at
  // construction, and typing does not matter because only the field's presence is measured.
  if (layout_ && width == layout_width_ && height == layout_height_) return *layout_;
  DialogTexts measured;
  measured.title = measure(texts_.title);
  measured.message = measure(texts_.message);
  measured.field = field_.has_value();
  for (const auto& button : texts_.buttons) {
    measured.button_widths.push_back(button ? std::optional<float>(metrics_at(*button, text::kDialogLayoutBox).width)
                                            : std::nullopt);
  }
  DialogLayout layout = sheet_ ? sheet_layout(measured, indices_.cancel, width, height)
                               : alert_layout(measured, width, height);
  // Measuring left the layouts at trial widths, so each now gets the limits of its final box. The
  // buttons' 24 is a padding of 12 on each side.
  if (layout.title) limit(texts_.title, layout.title->max_width, layout.title->height);
  if (layout.message) limit(texts_.message, layout.message->max_width, layout.message->height);
  for (std::size_t i = 0; i < texts_.buttons.size() && i < layout.buttons.size(); ++i) {
    limit(texts_.buttons[i], layout.buttons[i].width - 24, layout.buttons[i].height);
  }
  layout_ = std::move(layout);
  layout_width_ = width;
  layout_height_ = height;
  return *layout_;
}

bool SystemDialog::closing() const {
  const Dialog* dialog = find(key_);
  // An entry that is no longer in the list counts as closing, so input stops in both cases.
  return dialog == nullptr || dialog->closing;
}

// The point does not matter: while open, the dialog takes the pointer across the whole window, and
// once it is closing it takes none.
bool SystemDialog::hit_test(float, float, float, float) const { return !closing(); }

// An index of 0 or more is a button; -1 is a dismissal, which carries no field text.
void SystemDialog::finish(std::int32_t index) {
  std::optional<std::string> value;
  if (field_ && index >= 0) {
    const bool cancel = static_cast<std::size_t>(index) < roles_.size() && roles_[index] == kRoleCancel;
    // A required field that is empty blocks every button but cancel: the call returns and the
    // dialog stays open.
    if (field_->required && field_->text.empty() && !cancel) return;
    value = field_->text;
  }
  if (const surface::SurfaceRef surface = surface::surface_for_window(surface_key_)) {
    dialogs::finish(*surface, key_, index, std::move(value));
  }
}

os::text::TextLayout* SystemDialog::field_layout() {
  if (!field_) return nullptr;
  // One arm makes a new string, so `shown` is bound to a temporary copy, which lives until the
  // function returns.
  const std::string& shown = field_->text.empty() ? field_->placeholder.value_or(std::string()) : field_->text;
  // The layout is rebuilt when the shown text changes, either by typing or by switching to or from
  // the placeholder. A failed layout stays null and is tried again at the next call.
  if (!field_text_ || shown != field_text_of_) {
    field_text_ = shown.empty() ? os::Ref<os::text::TextLayout>()
                                : text::dialog_layout(shown, 14 * texts_.scale, 400,
                                                      static_cast<std::uint32_t>(os::text::TextAlignment::leading),
                                                      false);
    field_text_of_ = shown;
  }
  return field_text_.get();
}

void SystemDialog::character(std::string_view text) {
  if (!field_ || closing()) return;
  type_into(*field_, text);
  repaint();
}

void SystemDialog::repaint() {
  const Dialog* dialog = find(key_);
  const surface::SurfaceRef surface = surface::surface_for_window(surface_key_);
  if (dialog == nullptr || !surface) return;
  // Marks the root view of the dialog's window, since the dialog covers the whole of it.
  if (const view::ViewRef root = app_window::window_by_id(*surface, dialog->window_id)) view::mark_dirty(*root);
}

bool SystemDialog::pointer_event(const view::LayerPointerInput& input) {
  if (closing()) return true;
  // Until a first paint has made a layout there are no boxes to test, and the default Hit is used.
  const Hit hit = layout_ ? dialogs::hit_test(*layout_, input.x, input.y) : Hit{};
  const std::optional<std::size_t> over =
      hit.place == Place::Button ? std::optional<std::size_t>(hit.button) : std::nullopt;
  bool dirty = over != hovered_;
  hovered_ = over;
  switch (input.phase) {
    case 0:
      // A press is remembered wherever it lands, since a release outside the cards needs to know
      // that the press began there as well.
      pressed_ = hit;
      if (std::exchange(focus_visible_, false)) dirty = true;
      if (hit.place == Place::Button) dirty = true;
      break;
    case 1: break;
    case 2: {
      // The press is taken and cleared before it is judged, so one press leads to at most one
      // choice.
      const std::optional<Hit> press = std::exchange(pressed_, std::nullopt);
      dirty = true;
      // Both ends must agree: the same button chooses it, and outside to outside dismisses a
      // cancelable dialog. Pressing one button and letting go on another does nothing.
      if (press && press->place == Place::Button && hit.place == Place::Button && press->button == hit.button) {
        finish(static_cast<std::int32_t>(hit.button));
      } else if (press && press->place == Place::Outside && hit.place == Place::Outside && cancelable_) {
        finish(-1);
      }
      break;
    }
    default:
      // Any other phase drops the press and the hover without choosing.
      pressed_.reset();
      hovered_.reset();
      dirty = true;
      break;
  }
  if (dirty) repaint();
  return true;
}

bool SystemDialog::key_down(std::int32_t virtual_key, bool shift) {
  const auto move = [this](bool forward) {
    // The ring shows from the first move by key and is hidden again by the next pointer press.
    focus_ = moved_focus(focus_order(roles_.size(), indices_.cancel, sheet_), focus_, forward);
    focus_visible_ = true;
    repaint();
  };
  switch (static_cast<std::uint32_t>(virtual_key)) {
    case w::VK_TAB: move(!shift); return true;
    case w::VK_LEFT:
    case w::VK_UP: move(false); return true;
    case w::VK_RIGHT:
    case w::VK_DOWN: move(true); return true;
    case w::VK_SPACE:
      // The field types the space.
      if (field_) return true;
      if (focus_) finish(static_cast<std::int32_t>(*focus_));
      return true;
    case w::VK_RETURN:
      // Enter chooses the focused button even while a field is being typed in; finish still
      // refuses when a required field is empty.
      if (focus_) finish(static_cast<std::int32_t>(*focus_));
      return true;
    case w::VK_BACK:
      if (!field_) return false;
      erase_back(*field_);
      repaint();
      return true;
    case w::VK_ESCAPE:
      // Escape prefers the cancel button, so the engine gets that button's index and not -1. With
      // neither a cancel button nor permission to dismiss, the key is swallowed.
      if (indices_.cancel) {
        finish(static_cast<std::int32_t>(*indices_.cancel));
      } else if (cancelable_) {
        finish(-1);
      }
      return true;
    default: return false;
  }
}

namespace {

SystemDialog* open_dialog_of(const surface::Surface& surface, std::uint32_t window_id) {
  const std::vector<Dialog>& list = open_dialogs();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // Searching from the end finds the last matching entry. One that is closing or belongs to
    // another window is skipped, as is content that is not a SystemDialog.
    if (it->surface_key != surface.key || it->window_id != window_id || it->closing) continue;
    if (auto* dialog = dynamic_cast<SystemDialog*>(it->content.get())) return dialog;
  }
  return nullptr;
}

}  // namespace

bool has_open_dialog(const surface::Surface& surface, std::uint32_t window_id) {
  return open_dialog_of(surface, window_id) != nullptr;
}

bool dialog_character(surface::Surface& surface, std::uint32_t window_id, std::string_view text) {
  SystemDialog* dialog = open_dialog_of(surface, window_id);
  if (dialog == nullptr) return false;
  dialog->character(text);
  // The text counts as taken even when the dialog has no field to put it in.
  return true;
}

bool dialog_key_down(surface::Surface& surface, std::uint32_t window_id, const keys::KeyRecord& record) {
  // A key release is reported as not taken, even with a dialog open.
  if (!record.down) return false;
  SystemDialog* dialog = open_dialog_of(surface, window_id);
  if (dialog == nullptr) return false;
  (void)dialog->key_down(record.virtual_key, (record.modifiers & keys::kShiftBit) != 0);
  // Every key press counts as taken while a dialog is open, including those key_down has no use
  // for, so its result is ignored.
  return true;
}

}  // namespace qel_platform_windows::dialogs
