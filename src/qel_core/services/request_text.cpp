/*
 * Turns a view command or a sound command into text that names the variant and spells out its
 * fields. request_text sends a command to write_request, which looks up the name by code, picks
 * the payload type by kind and hands nested parts to the write_ helpers, all appending to one
 * Writer. A record, tuple, list or Some opened on the writer needs its own end, innermost first,
 * while names and None are complete by themselves. A variant whose payload is absent prints as its
 * bare name, and a code without a name prints as Unknown with its number.
 */
#include "qel_core/services/request_text.h"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <variant>

#include "qel_core/executor/audio.h"
#include "qel_core/records/dialog_request.h"
#include "qel_core/records/file_request.h"
#include "qel_core/records/service_request.h"
#include "qel_core/messages/menu_text.h"
#include "qel_core/messages/pick_request.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/transition_spec.h"
#include "qel_core/records/animation_text.h"
#include "qel_core/records/text_form.h"
#include "qel_core/services/menu.h"
#include "qel_core/style/window_text.h"
#include "qel_core/tokens/tokens_text.h"
#include "qel_util/utf.h"
#include "qel_util/json.h"

namespace qel_core::services {

namespace {

namespace tf = records::text_form;
using RequestKind = messages::ViewCommandKind;

// The variants in code order from 10 (code 15, the layout animation's place,
// among them).
constexpr std::array<std::string_view, 68> kVariantNames = {
    "Focus",          "Blur",          "ClearSelection",        "SelectAll",         "ScrollTo",
    "LayoutAnimation", "ExitApp",      "SetAppUrl",             "PushAppUrl",        "Back",
    "Reload",         "GoBack",        "GoForward",             "StopLoading",       "InjectJavaScript",
    "Evaluate",       "CancelEvaluate", "PostMessage",          "SendInput",         "Load",
    "Seek",           "ScrollToIndex", "ZoomTo",                "Reveal",            "ScrollToEnd",
    "StatusBar",      "Tokens",        "TextLocale",            "SetStatusBar",      "Dialog",
    "CloseDialog",    "SetJsResponder", "ClearJsResponder",     "CancelPress",       "SetSelection",
    "InsertText",     "CommitComposition", "Announce",          "PerfMonitor",       "PerfMonitorMode",
    "ImageInfo",      "AccessibilityFocus", "Measure",          "MeasureScrollPosition", "SetClipboard",
    "SetClipboardItem", "ReadClipboard", "SetClipboardImage",   "ReadClipboardImage", "ReadClipboardFiles",
    "PickImages",     "PickFiles",     "OpenUrl",               "OpenAppSettings",   "PickScreenColor",
    "RenderCanvas",   "FileRequest",   "Audio",                 "Notification",      "Haptic",
    "Orientations",   "Desktop",       "HostCall",              "HostPost",          "Native",
    "OpenEditMenu",   "CloseEditMenu", "WebViewRequest",
};

// The desktop request variants by form.
constexpr std::array<std::string_view, 18> kDesktopForms = {
    "OpenWindow",        "SetAttributes",     "Request",          "Quit",           "Restart",
    "SetQuitMode",       "SetQuitOnRequest",  "SetQuitRequestOptions", "CancelQuitRequest", "SetMenu",
    "SetMenuBar",        "PerformMenuRole",   "SetMenuLabels",    "PopupMenu",      "ClosePopupMenu",
    "SetTray",           "RegisterGlobalShortcut", "UnregisterGlobalShortcut",
};

// Reads a command's type-erased payload as a T; null when the arguments are of another form or the
// box is empty. The cast is not checked, so T has to be the type that belongs to the command's
// code. That is why callers use it inside the case of their own kind.
template <class T>
const T* boxed(const records::ViewCommand& command) {
  const auto* box = std::get_if<records::ViewCommand::Boxed>(&command.args);
  if (box == nullptr || !*box) return nullptr;
  return static_cast<const T*>(box->get());
}

// Codes 0 to 3 index the table, and a larger one falls back to the last name: 1 gives Center, 7
// gives Nearest.
void write_alignment(tf::Writer& w, std::uint8_t code) {
  constexpr std::array<std::string_view, 4> kNames = {"Start", "Center", "End", "Nearest"};
  w.name(code < kNames.size() ? kNames[code] : std::string_view("Nearest"));
}

void write_transition(tf::Writer& w, const std::optional<messages::TransitionSpec>& spec) {
  if (!spec) {
    w.none();
    return;
  }
  w.some();
  // The stored spec is converted to a layout transition first, since that is the form the shared
  // text writer takes.
  records::write_text(w, messages::layout_transition(*spec));
  w.end();
}

// A byte that `keep` leaves as it is: none, else Some(bool).
void write_kept_byte(tf::Writer& w, std::uint8_t value, std::uint8_t keep) {
  // With keep at 2, as the status bar setting passes it, 2 gives None, 0 gives Some(false) and 1
  // gives Some(true).
  if (value == keep) {
    w.none();
  } else {
    w.some().boolean(value != 0).end();
  }
}

// The status bar's style byte (0 default, 1 light, 2 dark); 255 leaves it
// as it is in a setting.
void write_status_style(tf::Writer& w, std::uint8_t style, bool optional) {
  constexpr std::array<std::string_view, 3> kStyles = {"Default", "Light", "Dark"};
  // A style of 3 or more, 255 among them, has no name. It becomes None where the field is optional
  // and Default where it must have a value.
  if (style >= kStyles.size()) {
    if (optional) {
      w.none();
    } else {
      w.name(kStyles[0]);
    }
    return;
  }
  // The Some is opened and closed under the same condition, so the writer's nesting stays balanced
  // in both forms.
  if (optional) w.some();
  w.name(kStyles[style]);
  if (optional) w.end();
}

// A language tag is kept inline up to 15 bytes; a longer one is not kept,
// and bytes that are no UTF-8 show as the default tag.
std::string locale_text(const std::string& tag) {
  // The length is checked first, so a 16-byte tag gives an empty text even when its bytes are no
  // UTF-8.
  if (tag.size() > 15) return {};
  if (!qel_util::utf::is_valid_utf8(tag)) return "en-US";
  return tag;
}

// Writes a menu as a list and calls itself for each submenu, so the text nests as deep as the menu
// does. An item that is neither a separator nor a submenu is read as an Entry. A new alternative
// needs its own branch, because std::get would throw for it.
void write_menu(tf::Writer& w, const services::MenuItems& items) {
  w.list();
  for (const services::MenuItem& item : items) {
    if (std::holds_alternative<services::Separator>(item.item)) {
      w.name("Separator");
      continue;
    }
    const bool submenu = std::holds_alternative<services::Submenu>(item.item);
    const messages::SharedText& title = submenu ? std::get<services::Submenu>(item.item).title
                                                : std::get<services::Entry>(item.item).title;
    const messages::SharedText& icon = submenu ? std::get<services::Submenu>(item.item).icon
                                               : std::get<services::Entry>(item.item).icon;
    // A null title is written as an empty string, whereas a null icon is written as None.
    w.record(submenu ? "Submenu" : "Entry").field("title").string(title ? *title : std::string()).field("icon");
    if (icon) {
      w.some().string(*icon).end();
    } else {
      w.none();
    }
    if (submenu) {
      w.field("items");
      write_menu(w, std::get<services::Submenu>(item.item).items);
    }
    w.end();
  }
  // Closes the list opened at the top of this call; inside a submenu the caller then closes the
  // Submenu record.
  w.end();
}

// Keeps a missing menu apart from an empty one: a null pointer gives None, a menu without items
// gives Some around an empty list.
void write_optional_menu(tf::Writer& w, const std::shared_ptr<const services::MenuItems>& menu) {
  if (menu) {
    w.some();
    write_menu(w, *menu);
    w.end();
  } else {
    w.none();
  }
}

// The tray icon: its image source, tooltip, title runs and their side,
// menu and press id.
void write_tray(tf::Writer& w, const messages::WindowCommand& window) {
  // Static, so that the reference below has an object to refer to when the command has no tray
  // texts; the fields then show default values.
  static const messages::TrayText kNoText;
  const messages::TrayText& text = window.tray ? *window.tray : kNoText;
  w.record("Tray").field("icon");
  if (window.icon) {
    w.some().string(*window.icon).end();
  } else {
    w.none();
  }
  w.field("tooltip").string(text.tooltip).field("title").list();
  for (const messages::TrayTitleRun& run : text.title) {
    w.record("TrayTitleRun").field("text").string(run.text).field("color");
    if (run.color) {
      const element::Hsla& c = *run.color;
      w.some().record("Hsla").field("h").number(c.h).field("s").number(c.s).field("l").number(c.l);
      // The first end closes the Hsla record and the second the Some around it.
      w.field("a").number(c.a).end().end();
    } else {
      w.none();
    }
    w.end();
  }
  // Closes the title list after its last run, before the next field of the Tray record begins.
  w.end().field("title_placement");
  w.name(text.title_placement == messages::TrayTitlePlacement::Left ? "Left" : "Right");
  w.field("menu");
  // A missing menu is written as an empty list here, unlike in write_optional_menu, so the text
  // does not tell the two apart.
  if (window.menu) {
    write_menu(w, *window.menu);
  } else {
    w.list().end();
  }
  w.field("click").unsigned_integer(text.click).end();
}

constexpr std::array<std::string_view, 3> kWindowModes = {"Normal", "Maximized", "FullScreen"};
// The size comes from the message's own count. Names beyond it would not compile, but a raised
// count without a new name leaves an empty string in the last slot, so the two have to change
// together.
constexpr std::array<std::string_view, messages::kWindowKindCount> kWindowKinds = {"Normal", "Dialog", "Panel",
                                                                                   "Popup", "Overlay"};

// Modes 0 to 2 have names; any larger byte gives Unknown instead of reading past the table.
std::string_view mode_name(std::uint8_t mode) { return mode < kWindowModes.size() ? kWindowModes[mode] : "Unknown"; }

// Some(...) around what `write` prints of the value, or None.
template <class T, class Write>
void optional_of(tf::Writer& w, const std::optional<T>& value, Write write) {
  if (!value) {
    w.none();
    return;
  }
  // The callback has to write one complete value and close what it opens, because the end below is
  // meant for this Some.
  w.some();
  write(*value);
  w.end();
}

// The number goes in as a tf::Pt, which lets the writer tell a length in points from a bare
// number.
void optional_pt(tf::Writer& w, const std::optional<float>& value) {
  optional_of(w, value, [&](float v) { w.value(tf::Pt{v}); });
}

// A display id as the screens list names it: 16 hexadecimal digits.
void optional_display(tf::Writer& w, const std::optional<std::uint64_t>& display) {
  // Padded with zeros to a fixed width: display 255 is written as 00000000000000ff.
  optional_of(w, display, [&](std::uint64_t id) { w.string(fmt::format("{:016x}", id)); });
}

void write_placement(tf::Writer& w, const messages::WindowPlacementRecord& placement) {
  w.record("WindowPlacement").field("mode").name(mode_name(placement.mode)).field("bounds");
  w.bounds(placement.x, placement.y, placement.width, placement.height).end();
}

// Each part is optional by itself: a frame that sets only the width writes None for x, y, height
// and animated.
void write_frame(tf::Writer& w, const messages::WindowFrame& frame) {
  w.record("WindowFrame");
  w.field("x");
  optional_pt(w, frame.x);
  w.field("y");
  optional_pt(w, frame.y);
  w.field("width");
  optional_pt(w, frame.width);
  w.field("height");
  optional_pt(w, frame.height);
  w.field("animated");
  optional_of(w, frame.animated, [&](bool v) { w.boolean(v); });
  w.end();
}

// There is no default case, so a compiler that checks enum switches can point out a new kind. Such
// a kind needs a case here, since otherwise the field is left without a value.
void write_position(tf::Writer& w, const messages::WindowPosition& position) {
  switch (position.kind) {
    case messages::WindowPosition::Kind::At: w.tuple("At").point(position.x, position.y).end(); return;
    case messages::WindowPosition::Kind::Center: w.name("Center"); return;
    case messages::WindowPosition::Kind::ParentCenter: w.name("ParentCenter"); return;
  }
}

// The attributes come as a separate argument because the window command holds them beside the
// options, not within them.
void write_options(tf::Writer& w, const messages::WindowOptions& options,
                   const std::shared_ptr<const style::WindowAttributes>& attributes) {
  w.record("WindowOptions").field("id").string(options.id).field("kind");
  // The kind is a raw byte, so it is checked against the table first; 5 and above print as
  // Unknown.
  w.name(options.kind < kWindowKinds.size() ? kWindowKinds[options.kind] : std::string_view("Unknown"));
  w.field("parent");
  optional_of(w, options.parent, [&](const std::string& id) { w.string(id); });
  w.field("modal").boolean(options.modal).field("default_size");
  optional_of(w, options.default_size, [&](const messages::WindowSizeRecord& size) { w.size(size.width, size.height); });
  w.field("default_position");
  optional_of(w, options.default_position, [&](const messages::WindowPosition& p) { write_position(w, p); });
  w.field("display");
  optional_display(w, options.display);
  w.field("default_mode");
  optional_of(w, options.default_mode, [&](std::uint8_t mode) { w.name(mode_name(mode)); });
  w.field("restore_bounds").boolean(options.restore_bounds).field("attributes");
  // Without attributes a default-constructed set is written, so the field has the same shape in
  // both cases.
  style::write_text(w, attributes ? *attributes : style::WindowAttributes{});
  w.field("builtin").boolean(options.builtin).end();
}

// Needs window.open to be set, because it is dereferenced unchecked; write_desktop tests it before
// calling.
void write_open_window(tf::Writer& w, const messages::WindowCommand& window) {
  const messages::OpenWindowRecord& open = *window.open;
  w.record("OpenWindow").field("options");
  write_options(w, open.options, window.attributes);
  w.field("implicit").boolean(open.implicit).field("parent");
  // This parent is a numeric window id, while the parent inside the options is a text id; both may
  // appear in one record.
  optional_of(w, open.parent, [&](std::uint32_t id) { w.unsigned_integer(id); });
  w.field("placement");
  optional_of(w, open.placement, [&](const messages::WindowPlacementRecord& p) { write_placement(w, p); });
  w.end();
}

// The inner window request of form 2, by its tag, with its operands.
void write_window_request(tf::Writer& w, const messages::WindowCommand& window) {
  switch (window.inner) {
    // Tags 0 and 1 share the frame payload and the name SetBounds, so the text does not show which
    // of them was sent.
    case 0:
    case 1:
      w.tuple("SetBounds");
      write_frame(w, window.frame);
      w.end();
      return;
    case messages::kShowWindow: w.name("Show"); return;
    case messages::kHideWindow: w.name("Hide"); return;
    case messages::kFocusWindow: w.name("Focus"); return;
    case messages::kCloseWindow: w.name("Close"); return;
    case messages::kMinimizeWindow: w.name("Minimize"); return;
    case messages::kRestoreWindow: w.name("Restore"); return;
    case messages::kSetMode: w.tuple("SetMode").name(mode_name(window.mode)).end(); return;
    case messages::kSetContentSize: {
      w.record("SetContentSize");
      // Both axes are written in this order, with None for one that is not set, so the record has
      // the same two fields each time.
      for (const auto& [axis, value] : {std::pair{"width", window.content_width}, std::pair{"height", window.content_height}}) {
        w.field(axis);
        optional_pt(w, value);
      }
      w.end();
      return;
    }
    case messages::kSetPlacement:
      w.tuple("SetPlacement");
      write_placement(w, window.placement);
      w.end();
      return;
    case messages::kCenterWindow:
      w.tuple("Center");
      optional_display(w, window.display);
      w.end();
      return;
    case messages::kRequestAttention: w.record("RequestAttention").field("critical").boolean(window.critical).end(); return;
    // Keeps the tag's number, so that a request without a name can still be recognised in the
    // text.
    default: w.tuple("Unknown").unsigned_integer(window.inner).end(); return;
  }
}

// A desktop request by its form, with the payload the window command
// carries for it.
void write_desktop(tf::Writer& w, const messages::WindowCommand& window) {
  // The name is looked up once and used by the cases below. A form of 18 or more is outside the
  // table and is called Unknown.
  const std::string_view form =
      window.form < kDesktopForms.size() ? kDesktopForms[window.form] : std::string_view("Unknown");
  switch (window.form) {
    case messages::kOpenWindowForm:
      if (window.open) {
        w.tuple(form);
        write_open_window(w, window);
        w.end();
        return;
      }
      // An OpenWindow form without its open record can still show its attributes. The name was
      // fixed above, so it stays OpenWindow in the next case.
      [[fallthrough]];
    case messages::kSetAttributesForm:
      // Without attributes the switch is left and only the form's bare name is written.
      if (window.attributes) {
        w.tuple(form);
        style::write_text(w, *window.attributes);
        w.end();
        return;
      }
      break;
    case messages::kWindowRequestForm:
      w.tuple(form);
      write_window_request(w, window);
      w.end();
      return;
    case messages::kSetMenuForm:
      w.tuple(form);
      // Setting no menu at all prints as None, which differs from setting an empty one.
      write_optional_menu(w, window.menu);
      w.end();
      return;
    case messages::kMenuStringsForm:
      if (window.menu_strings) {
        w.tuple(form);
        messages::write_text(w, *window.menu_strings);
        w.end();
        return;
      }
      break;
    case messages::kSetQuitModeForm: {
      constexpr std::array<std::string_view, 3> kModes = {"Platform", "LastWindowClosed", "Explicit"};
      w.tuple(form);
      // This form reads the same mode byte as the window modes but with its own names: 1 is
      // LastWindowClosed here and Maximized there. A byte outside the table keeps its number under
      // Unknown.
      if (window.mode < kModes.size()) {
        w.name(kModes[window.mode]);
      } else {
        w.tuple("Unknown").unsigned_integer(window.mode).end();
      }
      w.end();
      return;
    }
    case messages::kSetQuitOnRequestForm: w.tuple(form).boolean(window.quit_on_request).end(); return;
    case messages::kSetQuitRequestOptionsForm:
      w.tuple(form).record("QuitRequestOptions").field("system").boolean(window.quit_options.system);
      // Two containers are open at this point, the options record and the form's tuple, hence the
      // two ends.
      w.field("main_window_close").boolean(window.quit_options.main_window_close).end().end();
      return;
    case messages::kRegisterGlobalShortcutForm:
      w.record(form).field("id").unsigned_integer(window.shortcut.id).field("shortcut");
      messages::write_text(w, window.shortcut.keystroke);
      w.end();
      return;
    case messages::kUnregisterGlobalShortcutForm: w.tuple(form).unsigned_integer(window.shortcut.id).end(); return;
    case messages::kPopupMenuForm:
      w.record(form).field("items");
      // A popup without a menu shows an empty list, and its position is written as None whatever
      // the command holds.
      if (window.menu) {
        write_menu(w, *window.menu);
      } else {
        w.list().end();
      }
      w.field("at").none().end();
      return;
    case messages::kSetTrayForm:
      w.tuple(form);
      // Removal is asked of the command itself, since a tray without an icon or texts could
      // otherwise be taken for one that is being removed.
      if (window.removes_tray()) {
        w.none();
      } else {
        w.some();
        write_tray(w, window);
        w.end();
      }
      w.end();
      return;
    default: break;
  }
  // Reached by forms that have no case above and by those whose payload was not set; the name
  // alone is then the whole value.
  w.name(form);
}

// The payload of a variant with one text: Name("text").
void text_variant(tf::Writer& w, std::string_view name, const std::string& text) {
  w.tuple(name).string(text).end();
}

void optional_text(tf::Writer& w, const std::optional<std::string>& text) {
  optional_of(w, text, [&](const std::string& v) { w.string(v); });
}

void write_filters(tf::Writer& w, const std::vector<records::FileTypeFilter>& filters) {
  w.list();
  for (const records::FileTypeFilter& filter : filters) {
    w.record("FileFilter").field("name").string(filter.name).field("extensions").list();
    for (const std::string& extension : filter.extensions) w.string(extension);
    // The first end closes the extensions list, the second the FileFilter record.
    w.end().end();
  }
  w.end();
}

// An alert dialog's record, its buttons with their styles and its input.
void write_dialog(tf::Writer& w, const records::AlertDialogRequest& dialog) {
  constexpr std::array<std::string_view, 3> kStyles = {"Default", "Cancel", "Destructive"};
  w.record("AlertDialogRequest").field("id").unsigned_integer(dialog.id).field("title");
  optional_text(w, dialog.title);
  w.field("message");
  optional_text(w, dialog.message);
  w.field("buttons").list();
  for (const records::DialogButton& button : dialog.buttons) {
    // The style is compared as an index, so a value outside the three names prints as Default.
    const auto style = static_cast<std::size_t>(button.style);
    w.record("DialogButton").field("text").string(button.text);
    w.field("style").name(style < kStyles.size() ? kStyles[style] : kStyles[0]).end();
  }
  // The end closes the button list; the remaining fields belong to the dialog record again.
  w.end().field("cancelable").boolean(dialog.cancelable).field("sheet").boolean(dialog.sheet).field("input");
  // None stands for a dialog without a text field. The lambda writes a whole DialogInput record
  // and closes it, as optional_of requires.
  optional_of(w, dialog.input, [&](const records::DialogInput& input) {
    w.record("DialogInput").field("text").string(input.text).field("placeholder");
    optional_text(w, input.placeholder);
    w.field("select_all").boolean(input.select_all).field("required").boolean(input.required).end();
  });
  w.end();
}

// A pick's record: an image pick's limit, dimension, quality and form, or
// a file pick's limit, filters and size cap.
void write_pick(tf::Writer& w, const std::variant<messages::PickRequest, messages::FilePickRequest>& request) {
  if (const auto* images = std::get_if<messages::PickRequest>(&request)) {
    w.record("PickRequest").field("limit").unsigned_integer(images->limit).field("max_dimension");
    optional_of(w, images->max_dimension, [&](std::int32_t v) { w.value(tf::DevicePx{v}); });
    w.field("quality");
    optional_of(w, images->quality, [&](float v) { w.value(tf::Percent{v}); });
    // Only two names exist, so any format other than Current is written as Compatible.
    w.field("format").name(images->format == messages::PickFormat::Current ? "Current" : "Compatible").end();
    return;
  }
  // The variant has two alternatives and the image pick has returned above, so this one holds the
  // file pick.
  const auto& files = std::get<messages::FilePickRequest>(request);
  w.record("FilePickRequest").field("limit").unsigned_integer(files.limit).field("filters");
  write_filters(w, files.filters);
  w.field("max_size");
  optional_of(w, files.max_size, [&](std::uint64_t v) { w.unsigned_integer(v); });
  w.end();
}

// The fields both dialogs end with.
void write_dialog_texts(tf::Writer& w, const std::optional<std::string>& title,
                        const std::optional<std::string>& button_label, const std::optional<std::string>& directory) {
  // The pairs hold pointers to the arguments, so the loop does not copy the texts; the arguments
  // outlive it.
  for (const auto& [field, text] : {std::pair{"title", &title}, std::pair{"button_label", &button_label},
                                    std::pair{"directory", &directory}}) {
    w.field(field);
    optional_text(w, *text);
  }
}

// A file request's action: a dialog with its options, or an operation
// with its path.
void write_file_action(tf::Writer& w, const records::FileAction& action) {
  // The two dialogs write full records and return; the path operations below need just one text
  // each.
  if (const auto* open = std::get_if<records::OpenDialogRequest>(&action)) {
    constexpr std::array<std::string_view, 3> kKinds = {"Files", "Folders", "FilesAndFolders"};
    const auto kind = static_cast<std::size_t>(open->kind);
    // A kind outside the table is written as Files, its first name.
    w.record("OpenDialog").field("kind").name(kind < kKinds.size() ? kKinds[kind] : kKinds[0]);
    w.field("multiple").boolean(open->multiple).field("filters");
    write_filters(w, open->filters);
    write_dialog_texts(w, open->title, open->button_label, open->directory);
    w.end();
    return;
  }
  if (const auto* save = std::get_if<records::SaveDialogRequest>(&action)) {
    w.record("SaveDialog").field("file_name");
    optional_text(w, save->file_name);
    w.field("filters");
    write_filters(w, save->filters);
    write_dialog_texts(w, save->title, save->button_label, save->directory);
    w.end();
    return;
  }
  // The last branches have no else: an action without a branch writes nothing, which would leave
  // the caller's request field empty. A new alternative therefore needs one here.
  if (const auto* open = std::get_if<records::OpenPathRequest>(&action)) {
    text_variant(w, "OpenPath", open->path);
  } else if (const auto* reveal = std::get_if<records::RevealPathRequest>(&action)) {
    text_variant(w, "RevealPath", reveal->path);
  } else if (const auto* trash = std::get_if<records::MoveToTrashRequest>(&action)) {
    text_variant(w, "MoveToTrash", trash->path);
  }
}

// A notification request: the permission and show requests under the id
// their answers name, the others by what they close or set.
void write_notification(tf::Writer& w, const records::NotificationRequest& request) {
  using Request = records::NotificationRequest;
  const Request::Operation& operation = request.operation;
  if (const auto* ask = std::get_if<Request::Permission>(&operation)) {
    w.record("Permission").field("id").unsigned_integer(ask->id).field("ask").boolean(ask->ask).end();
  } else if (const auto* show = std::get_if<Request::Show>(&operation)) {
    const records::Notification& n = show->notification;
    // Two ids appear in this record: the outer number belongs to the request, and the text inside
    // the notification is the notification's own.
    w.record("Show").field("id").unsigned_integer(show->id).field("notification").record("Notification");
    w.field("id").string(n.id).field("title").string(n.title).field("body").string(n.body);
    w.field("silent").boolean(n.silent).field("sound");
    optional_text(w, n.sound);
    // Closes the Notification record and then the Show record around it.
    w.end().end();
  } else if (const auto* close = std::get_if<Request::Close>(&operation)) {
    // Closing goes by the notification's text id, not by the number of the request that showed it.
    text_variant(w, "Close", close->id);
  } else if (std::holds_alternative<Request::CloseAll>(operation)) {
    w.name("CloseAll");
  } else if (std::holds_alternative<Request::Listen>(operation)) {
    w.name("Listen");
  } else if (const auto* badge = std::get_if<Request::SetBadge>(&operation)) {
    w.tuple("SetBadge").unsigned_integer(badge->count).end();
  }
}

void write_web_view(tf::Writer& w, const records::WebViewRequest& request) {
  using Request = records::WebViewRequest;
  // The numeric id is the web view request's; the operations below carry a separate text id for
  // the download.
  w.record("WebViewRequest").field("id").unsigned_integer(request.id).field("operation");
  if (const auto* start = std::get_if<Request::StartDownload>(&request.operation)) {
    w.record("StartDownload").field("id").string(start->id).field("staging").path(start->staging).end();
  } else if (const auto* cancel = std::get_if<Request::CancelDownload>(&request.operation)) {
    w.record("CancelDownload").field("id").string(cancel->id).end();
  }
  w.end();
}

// Copies whole seconds and nanoseconds unchanged, without a detour through floating point that
// could round: 1.5 s stays 1 and 500000000.
tf::Duration text_duration(records::Duration d) { return tf::Duration{d.secs, d.nanos}; }

// Shared by the Open and Set commands, so that a player's settings read the same when it is opened
// and when they change.
void write_player_settings(tf::Writer& w, const executor::PlayerSettings& settings) {
  w.record("PlayerSettings").field("volume").number(settings.volume).field("rate").number(settings.rate);
  w.field("looped").boolean(settings.looped).end();
}

// The sound requests name their sound or player by id; the channel a load or
// a player reports on is the engine's end of the request, not its payload.
void write_sound_command(tf::Writer& w, const executor::SoundCommand& command) {
  namespace sc = executor::sound_command;
  // Name and id come from helpers that take any sound command, so a command matched by no branch
  // below still prints as a record with its id.
  w.record(executor::command_name(command)).field("id").unsigned_integer(executor::command_id(command));
  std::visit(
      [&w](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // Branches are chosen at compile time by the command's type. A new type with fields
        // compiles without a branch but shows only its id, so its fields have to be added here by
        // hand.
        if constexpr (std::is_same_v<T, sc::Load>) {
          // Only the size of the sound data goes into the text, not the bytes; a null buffer
          // counts as 0.
          const std::uint64_t size = c.bytes ? c.bytes->size() : 0;
          w.field("bytes").value(tf::ImageData{.bytes = size}).field("hint").string(c.hint);
          w.field("max_duration").value(text_duration(c.max_duration));
        } else if constexpr (std::is_same_v<T, sc::LoadUrl>) {
          w.field("url").string(c.url).field("max_bytes").unsigned_integer(c.max_bytes);
          w.field("max_duration").value(text_duration(c.max_duration));
        } else if constexpr (std::is_same_v<T, sc::Play>) {
          w.field("volume").number(c.volume).field("rate").number(c.rate);
        } else if constexpr (std::is_same_v<T, sc::Open>) {
          w.field("src").string(c.src).field("settings");
          write_player_settings(w, c.settings);
        } else if constexpr (std::is_same_v<T, sc::Seek>) {
          w.field("position").value(text_duration(c.position));
        } else if constexpr (std::is_same_v<T, sc::Set>) {
          w.field("settings");
          write_player_settings(w, c.settings);
        }
      },
      command);
  w.end();
}

// Each case looks for its payload, writes it and returns. A case that finds none breaks out of the
// switch to the bare name at the end, so a payload that was not sent does not stop the text.
void write_request(tf::Writer& w, const records::ViewCommand& command) {
  const std::uint8_t code = command.code;
  const std::string_view name = request_variant_name(code);
  // Codes outside the table, such as 9 or 78, keep their number, which is all that is known of
  // them here.
  if (name.empty()) {
    w.tuple("Unknown").unsigned_integer(code).end();
    return;
  }
  const std::optional<RequestKind> kind = messages::view_command_of(code);
  switch (kind.value_or(RequestKind::ExitApp)) {
    case RequestKind::ScrollTo:
      // This payload lies directly in the arguments and not in a box, so std::get_if checks its
      // type.
      if (const auto* to = std::get_if<records::ViewCommand::ScrollTo>(&command.args)) {
        w.record(name).field("x").value(tf::Pt{to->x}).field("y").value(tf::Pt{to->y});
        w.field("animated").boolean(to->animated != 0).end();
        return;
      }
      break;
    case RequestKind::ZoomTo:
      // ZoomTo borrows the scroll command's record: its x holds the scale, not a position.
      if (const auto* zoom = boxed<messages::ScrollCommand>(command)) {
        w.record(name).field("scale").number(zoom->x).field("center");
        if (zoom->center) {
          // The centre is a pair with x at index 0 and y at index 1.
          w.some().record("Point").field("x").value(tf::Pt{(*zoom->center)[0]});
          w.field("y").value(tf::Pt{(*zoom->center)[1]}).end().end();
        } else {
          w.none();
        }
        w.field("animated").boolean(zoom->animated).end();
        return;
      }
      break;
    case RequestKind::ScrollToEnd:
      // The same record as for ZoomTo, of which only the animated flag is of use here.
      if (const auto* end = boxed<messages::ScrollCommand>(command)) {
        w.record(name).field("animated").boolean(end->animated).end();
        return;
      }
      break;
    case RequestKind::ScrollToIndex:
      if (const auto* index = boxed<messages::ScrollIndexCommand>(command)) {
        w.record(name).field("index").unsigned_integer(index->index).field("animated").boolean(index->animated);
        // A position or offset that was not given is written as 0, so the text does not tell it
        // from a given 0.
        w.field("view_position").value(tf::Percent{index->view_position.value_or(0)});
        w.field("view_offset").value(tf::Pt{index->view_offset.value_or(0)}).end();
        return;
      }
      break;
    case RequestKind::Reveal:
      if (const auto* reveal = boxed<messages::RevealCommand>(command)) {
        w.tuple(name).record("RevealOptions").field("vertical");
        write_alignment(w, reveal->vertical);
        w.field("horizontal");
        write_alignment(w, reveal->horizontal);
        // Closes the RevealOptions record and then the variant's tuple.
        w.field("animated").boolean(reveal->animated).end().end();
        return;
      }
      break;
    case RequestKind::SetSelection:
      if (const auto* range = std::get_if<records::ViewCommand::Range>(&command.args)) {
        w.record(name).field("start").unsigned_integer(range->start).field("end").unsigned_integer(range->end).end();
        return;
      }
      break;
    case RequestKind::Load: {
      const messages::TextCommand* load = boxed<messages::TextCommand>(command);
      const auto* url = std::get_if<std::string>(&command.args);
      // The page may come as a boxed command with headers or as a plain string. In the second case
      // load is null, so the string is used and the header list stays empty.
      if (load || url) {
        // Only the names of the headers: their values may hold secrets.
        w.tuple(name).record("WebLoad").field("src").string(load ? load->text : *url).field("headers").list();
        if (load) {
          for (const auto& [header, value] : load->headers) w.string(header);
        }
        // Three containers are open: the header list, the WebLoad record and the variant's tuple.
        w.end().end().end();
        return;
      }
      break;
    }
    case RequestKind::InjectJavaScript:
    case RequestKind::PostMessage:
    case RequestKind::InsertText:
    case RequestKind::SetClipboard:
    case RequestKind::Announce:
    case RequestKind::SetClipboardImage:
      // These variants share one shape, a single text, which arrives either boxed or as a plain
      // string; both print alike.
      if (const auto* text = boxed<messages::TextCommand>(command)) {
        text_variant(w, name, text->text);
        return;
      }
      if (const auto* text = std::get_if<std::string>(&command.args)) {
        text_variant(w, name, *text);
        return;
      }
      break;
    case RequestKind::SetClipboardItem:
      if (const auto* item = boxed<messages::TextCommand>(command)) {
        w.tuple(name).record("ClipboardItem").field("text").string(item->text).field("html");
        // The command's second text is the HTML form, and None marks an item with plain text
        // alone.
        if (item->second) {
          w.some().string(*item->second).end();
        } else {
          w.none();
        }
        w.end().end();
        return;
      }
      break;
    case RequestKind::ImageInfo:
      if (const auto* info = boxed<messages::TextCommand>(command)) {
        // The answer is matched by this id, so it is written next to the address.
        w.record(name).field("id").unsigned_integer(info->id).field("uri").string(info->text).end();
        return;
      }
      break;
    case RequestKind::ReadClipboard:
    case RequestKind::ReadClipboardImage:
    case RequestKind::ReadClipboardFiles:
      if (const auto* read = boxed<messages::ClipboardReadCommand>(command)) {
        w.record(name).field("id").unsigned_integer(read->id);
        // The files variant has no has_only field, so it is left out there although the shared
        // command record holds one.
        if (kind != RequestKind::ReadClipboardFiles) w.field("has_only").boolean(read->has_only);
        w.end();
        return;
      }
      break;
    case RequestKind::SendInput:
      if (const auto* input = boxed<messages::InputCommand>(command)) {
        w.tuple(name);
        // Each kind writes one complete value inside the variant's tuple, which is closed after
        // the switch.
        switch (input->kind) {
          case messages::InputKind::Click:
            w.record("Click").field("x").value(tf::Pt{input->x}).field("y").value(tf::Pt{input->y}).end();
            break;
          case messages::InputKind::Text: w.tuple("Text").string(input->text).end(); break;
          case messages::InputKind::Key: {
            constexpr std::array<std::string_view, 4> kKeys = {"Enter", "Tab", "Escape", "Backspace"};
            const auto k = static_cast<std::size_t>(input->key);
            // A key outside the four names is written as Enter.
            w.tuple("Key").name(k < kKeys.size() ? kKeys[k] : std::string_view("Enter")).end();
            break;
          }
        }
        w.end();
        return;
      }
      break;
    case RequestKind::Seek:
      if (const auto* seek = boxed<messages::SeekCommand>(command)) {
        w.tuple(name).number(seek->position).end();
        return;
      }
      break;
    case RequestKind::OpenEditMenu:
      if (const auto* menu = boxed<messages::EditMenuCommand>(command)) {
        constexpr std::array<std::string_view, 4> kActions = {"Cut", "Copy", "Paste", "SelectAll"};
        // The four numbers are passed on in stored order, the one write_placement uses: x, y,
        // width, height.
        w.record(name).field("bounds").bounds(menu->bounds[0], menu->bounds[1], menu->bounds[2], menu->bounds[3]);
        w.field("actions").list();
        for (const std::uint8_t action : menu->actions) {
          // Codes without a name are left out of the list: {0, 9, 2} gives Cut and Paste.
          if (action < kActions.size()) w.name(kActions[action]);
        }
        w.end().end();
        return;
      }
      break;
    case RequestKind::Native:
      if (const auto* native = boxed<messages::NativeCommand>(command)) {
        w.record(name).field("name").string(native->name ? *native->name : std::string());
        // The arguments are already JSON text, so they go in raw; writing them as a string would
        // quote and escape them again.
        w.field("args").raw(qel_util::json::to_string(native->args)).end();
        return;
      }
      break;
    case RequestKind::HostCall:
    case RequestKind::HostPost:
      if (const auto* host = boxed<messages::HostMessageCommand>(command)) {
        w.record(name);
        // Only a call has an id, by which its answer is found, and a missing one is written as 0.
        // A post has no id field.
        if (kind == RequestKind::HostCall) w.field("id").unsigned_integer(host->call.value_or(0));
        w.field("name").string(host->name).field("args").raw(qel_util::json::to_string(host->arguments)).end();
        return;
      }
      break;
    case RequestKind::OpenUrl:
      if (const auto* open = boxed<messages::OpenUrlCommand>(command)) {
        w.record(name).field("id").unsigned_integer(open->request).field("url").string(open->url).end();
        return;
      }
      break;
    case RequestKind::PerfMonitor:
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        // The operand is a plain number; anything but 0 reads as true.
        w.tuple(name).boolean(operand->value != 0).end();
        return;
      }
      break;
    case RequestKind::PerfMonitorMode:
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        constexpr std::array<std::string_view, 3> kModes = {"Expanded", "Collapsed", "Hidden"};
        // The number is capped at the last index, so 2 and anything above it print as Hidden.
        w.tuple(name).name(kModes[std::min<std::size_t>(operand->value, 2)]).end();
        return;
      }
      break;
    case RequestKind::Haptic:
      // The form in the low byte, its style or kind in the next.
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        constexpr std::array<std::string_view, 5> kStyles = {"Light", "Medium", "Heavy", "Soft", "Rigid"};
        constexpr std::array<std::string_view, 3> kKinds = {"Success", "Warning", "Error"};
        // An operand of 0x0201 has form 1 and value 2, which gives Impact(Heavy); 0x0102 gives
        // Notification(Warning). A value past the table is capped, so 0x0901 gives Impact(Rigid).
        const std::size_t value = (operand->value >> 8) & 0xFF;
        w.tuple(name);
        switch (operand->value & 0xFF) {
          case 1: w.tuple("Impact").name(kStyles[std::min<std::size_t>(value, 4)]).end(); break;
          case 2: w.tuple("Notification").name(kKinds[std::min<std::size_t>(value, 2)]).end(); break;
          // Form 0 and any form above 2 print as Selection, and the value byte is then ignored.
          default: w.name("Selection"); break;
        }
        w.end();
        return;
      }
      break;
    case RequestKind::Measure:
    case RequestKind::MeasureScrollPosition:
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        // The operand is the number of the measuring call, by which the result can be matched to
        // its asker.
        w.record(name).field("call").unsigned_integer(operand->value).end();
        return;
      }
      break;
    case RequestKind::SetJsResponder:
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        w.record(name).field("block").boolean(operand->value != 0).end();
        return;
      }
      break;
    case RequestKind::Orientations:
      if (const auto* operand = boxed<messages::ViewOperand>(command)) {
        w.tuple(name).unsigned_integer(operand->value).end();
        return;
      }
      break;
    case RequestKind::SetStatusBar:
      if (const auto* bar = boxed<messages::AppearanceCommand>(command)) {
        w.tuple(name).record("StatusBarSetting").field("style");
        // The appearance command has unnamed slots: third is the style, first the hidden flag and
        // second the animated flag. A setting may leave each of them alone, with 255 for the style
        // and 2 for the flags.
        write_status_style(w, bar->third, true);
        w.field("hidden");
        write_kept_byte(w, bar->first, 2);
        w.field("animated");
        write_kept_byte(w, bar->second, 2);
        w.end().end();
        return;
      }
      break;
    case RequestKind::StatusBar:
      if (const auto* bar = boxed<messages::AppearanceCommand>(command)) {
        w.tuple(name).record("StatusBarConfig").field("style");
        write_status_style(w, bar->third, false);
        // A configuration has no state for leaving a flag alone, so only 1 reads as true; a 2 is
        // written as false here but as None in the setting above.
        w.field("hidden").boolean(bar->first == 1).field("animated").boolean(bar->second == 1).end().end();
        return;
      }
      break;
    case RequestKind::Tokens:
      // Both the box and the token set inside it have to be present, because the set is
      // dereferenced below.
      if (const auto* tokens = boxed<messages::TokensCommand>(command); tokens && tokens->tokens) {
        w.tuple(name);
        tokens::write_text(w, *tokens->tokens);
        w.end();
        return;
      }
      break;
    case RequestKind::TextLocale:
      if (const auto* locale = boxed<messages::TextLocaleCommand>(command)) {
        // Written raw so that the tag shows without quotes, as in Locale(en-US); a tag that is too
        // long leaves the parentheses empty.
        w.tuple(name).raw("Locale(" + locale_text(locale->tag) + ")").end();
        return;
      }
      break;
    case RequestKind::LayoutAnimation:
      if (const auto* animation = boxed<messages::LayoutAnimationCommand>(command)) {
        w.tuple(name).record("LayoutAnimation").field("create");
        write_transition(w, animation->create);
        w.field("update");
        write_transition(w, animation->update);
        w.field("delete");
        // The member is called remove because delete is a C++ keyword; the text uses the field
        // name delete.
        write_transition(w, animation->remove);
        w.end().end();
        return;
      }
      break;
    case RequestKind::Dialog:
      if (const auto* dialog = boxed<records::AlertDialogRequest>(command)) {
        w.tuple(name);
        write_dialog(w, *dialog);
        w.end();
        return;
      }
      break;
    case RequestKind::PickImages:
    case RequestKind::PickFiles:
      // Both picks travel in the same command; the variant inside it, not the code, decides which
      // record is written.
      if (const auto* pick = boxed<messages::PickCommand>(command)) {
        w.tuple(name);
        write_pick(w, pick->request);
        w.end();
        return;
      }
      break;
    case RequestKind::FileRequest:
      if (const auto* file = boxed<records::FileRequestCommand>(command)) {
        w.record(name).field("id").unsigned_integer(file->id).field("request");
        // The id is written beside the action and not within it, so dialogs and path operations
        // are numbered alike.
        write_file_action(w, file->action);
        w.end();
        return;
      }
      break;
    case RequestKind::Notification:
      if (const auto* request = boxed<records::NotificationRequest>(command)) {
        w.tuple(name);
        write_notification(w, *request);
        w.end();
        return;
      }
      break;
    case RequestKind::WebViewRequest:
      if (const auto* request = boxed<records::WebViewRequest>(command)) {
        w.tuple(name);
        write_web_view(w, *request);
        w.end();
        return;
      }
      break;
    case RequestKind::Desktop:
      if (const auto* window = boxed<messages::WindowCommand>(command)) {
        w.tuple(name);
        // The form inside the window command selects what is written, so the tuple may hold a full
        // record or just a form's name.
        write_desktop(w, *window);
        w.end();
        return;
      }
      break;
    default: break;
  }
  // A variant without fields, or one whose payload did not travel.
  w.name(name);
}

}  // namespace

std::string_view request_variant_name(std::uint8_t code) {
  // Asked before the table is consulted, so that each code this test accepts gets the one name,
  // wherever it lies.
  if (messages::is_layout_animation(code)) return "LayoutAnimation";
  // The table covers codes 10 to 77. Others give an empty view, which write_request takes as the
  // sign of an unknown code.
  if (code < 10 || code - 10u >= kVariantNames.size()) return {};
  // Code 14 gives index 4, ScrollTo. The view refers to a string literal, so callers may keep it.
  return kVariantNames[code - 10u];
}

// Uses a fresh writer for each call, so no nesting or text carries over from one command to the
// next.
std::string request_text(const records::ViewCommand& command, bool pretty) {
  tf::Writer w(pretty);
  write_request(w, command);
  return w.take();
}

// Sound commands have their own variant type and do not pass through write_request, so the Audio
// wrapper is written here by hand. It has to match the name in the variant table for both paths to
// read alike.
std::string sound_request_text(const executor::SoundCommand& command, bool pretty) {
  tf::Writer w(pretty);
  w.tuple("Audio");
  write_sound_command(w, command);
  w.end();
  return w.take();
}

}  // namespace qel_core::services
