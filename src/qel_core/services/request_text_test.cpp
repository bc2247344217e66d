/*
 * Pins the exact text that request_text and sound_request_text produce, mostly by comparing whole
 * strings. The helpers at the top build the longer payloads, and boxed() puts a payload behind a
 * shared pointer under a command code. Each table pairs a request with its expected text, and a
 * loop below the table formats and compares the rows. A few checks pass the finished text on to
 * request_name, so they depend on the same punctuation. The tests share no state, but some checks
 * pick table rows by index and so depend on row order.
 */
#include "qel_core/services/request_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/service_request.h"
#include "qel_core/records/text_form.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/services/menu.h"

namespace qel_core::services {
namespace {

namespace vu = records;
using Kind = messages::ViewCommandKind;

// T is deduced from the argument, and nothing in this template ties it to the kind. The formatter
// reads a box as the record its code carries, so the caller must pass exactly the record type that
// belongs to that kind. The payload is taken by value, so a row can pass a named object and still
// use it afterwards.
template <class T>
vu::ViewCommand boxed(Kind kind, T payload) {
  // The command stores the kind as a plain byte. That is why other rows can build commands from
  // bare numbers such as 0 or 99, which go through the same lookup.
  return vu::ViewCommand{messages::to_byte(kind), vu::ViewCommand::Boxed(std::make_shared<const T>(std::move(payload)))};
}

// Builds a menu with a separator, an entry without an icon and a submenu with one, so a single
// expected text covers both icon forms and a nested list. The form is a parameter because it
// decides which request the menu is printed as.
messages::WindowCommand menu_command(std::uint8_t form) {
  services::MenuItems items;
  items.push_back({services::Separator{}});
  // The null second pointer is the icon and prints as "icon: None". The title is a shared string
  // too, but prints as bare quoted text without Some.
  items.push_back({services::Entry{std::make_shared<const std::string>("Copy"), nullptr}});
  // The last braces are the submenu's own item list. It is empty and prints as "items: []".
  items.push_back({services::Submenu{std::make_shared<const std::string>("More"),
                                     std::make_shared<const std::string>("a.png"), {}}});
  // The pointer itself carries meaning: in the SetMenu rows a null menu prints None, while a
  // pointer to an empty list prints Some([]).
  return messages::WindowCommand{.form = form, .menu = std::make_shared<const services::MenuItems>(std::move(items))};
}

// Sets one role and one menu title and leaves the other labels unset. The two kinds of gap print
// differently: roles without a label are left out of the map, while window_menu and delete still
// appear, as None.
messages::WindowCommand labels_command() {
  i18n::MenuStrings labels;
  labels.edit = "Bearbeiten";
  // The roles are indexed by the enum's numeric value. The printed map turns that index back into
  // a name, so {Copy: "Kopieren"} also checks that index and name agree.
  labels.roles[static_cast<std::uint8_t>(i18n::MenuRole::Copy)] = "Kopieren";
  return messages::WindowCommand{.form = messages::kMenuStringsForm,
                                 .menu_strings = std::make_shared<const i18n::MenuStrings>(std::move(labels))};
}

// A window request (form 2) of that tag with its operands set by `fill`.
template <class Fill>
messages::WindowCommand window_request(std::uint8_t inner, Fill fill) {
  // The form and the inner tag are set before fill runs, and fill gets the command by reference.
  // Operands it leaves alone keep their defaults: the SetBounds row sets just frame.x, so x prints
  // Some(5pt) and the other four fields print None.
  messages::WindowCommand command{.form = messages::kWindowRequestForm, .inner = inner};
  fill(command);
  return command;
}

// A modal dialog over the main window, titled "Hi".
messages::WindowCommand open_dialog() {
  // Fills the two records an open request is made of: the window's options and, separately, its
  // attributes.
  messages::OpenWindowRecord open;
  open.options.id = "dialog";
  // The kind is a number in the record and a name in the text: 1 prints as Dialog.
  open.options.kind = 1;
  // This is the parent named by its text id, printed inside the options as Some("main"). It is
  // separate from open.parent below, which holds a number and prints after the options as Some(1).
  open.options.parent = "main";
  open.options.modal = true;
  open.options.default_size = messages::WindowSizeRecord{320, 200};
  // Just the kind of position is given, and the text is Some(ParentCenter) with no coordinates.
  open.options.default_position = messages::WindowPosition{messages::WindowPosition::Kind::ParentCenter};
  open.parent = 1;
  // The attributes travel in their own field of the command, beside the open record, yet the
  // expected text shows them nested inside WindowOptions. With just a title set, every other
  // attribute must print as None, so adding an attribute to the printed form means extending that
  // expected string.
  style::WindowAttributes attributes;
  attributes.title = "Hi";
  return messages::WindowCommand{.form = messages::kOpenWindowForm,
                                 .attributes = std::make_shared<const style::WindowAttributes>(attributes),
                                 .open = std::make_shared<const messages::OpenWindowRecord>(std::move(open))};
}

// Fills the update transition and leaves the other two empty, so the text shows create and delete
// as None.
messages::LayoutAnimationCommand fade_animation() {
  messages::TransitionSpec fade;
  // The curve is stored as a code, and 5 prints as EaseInEaseOut. The property is not set here,
  // and its default prints as Opacity.
  fade.curve.code = 5;
  // Printed under the name duration_ms and with a decimal, as 300.0. The delay is left at its
  // default and prints as 0.0.
  fade.duration = 300;
  return messages::LayoutAnimationCommand{.update = fade};
}

// Covers both ways a payload travels: held directly in the command, as for ScrollTo, SetSelection
// and the plain string of Load, and boxed. The code, not the record type, picks the text:
// AppearanceCommand prints Some and None fields under SetStatusBar but bare values under
// StatusBar, and ScrollCommand serves both ZoomTo and ScrollToEnd, each printing different fields
// of it.
TEST(RequestText, EachRequestPrintsItsVariantAndPayload) {
  // Load is accepted in two shapes. This boxed record brings headers, whose names must print in
  // the order given here; the row with a bare string prints the same WebLoad with an empty header
  // list.
  messages::TextCommand load;
  load.text = "https://media.test/a.mp4";
  load.headers = {{"Authorization", "secret"}, {"Accept", "video/*"}};
  const std::pair<vu::ViewCommand, const char*> cases[] = {
      {vu::ViewCommand{messages::to_byte(Kind::Focus), {}}, "Focus"},
      {vu::ViewCommand{messages::to_byte(Kind::ScrollTo), vu::ViewCommand::ScrollTo{10, 0.5f, 1}},
       "ScrollTo { x: 10pt, y: 0.5pt, animated: true }"},
      {boxed(Kind::ZoomTo, messages::ScrollCommand{2, 0, false, std::nullopt}), "ZoomTo { scale: 2.0, center: None, animated: false }"},
      {boxed(Kind::ZoomTo, messages::ScrollCommand{1.5f, 0, true, std::array<float, 2>{3, 4}}),
       "ZoomTo { scale: 1.5, center: Some(Point { x: 3pt, y: 4pt }), animated: true }"},
      {boxed(Kind::ScrollToIndex, messages::ScrollIndexCommand{3, 0.5f, std::nullopt, true}),
       "ScrollToIndex { index: 3, animated: true, view_position: 50%, view_offset: 0pt }"},
      {boxed(Kind::ScrollToEnd, messages::ScrollCommand{0, 0, true, std::nullopt}), "ScrollToEnd { animated: true }"},
      {vu::ViewCommand{messages::to_byte(Kind::SetSelection), vu::ViewCommand::Range{1, 3}}, "SetSelection { start: 1, end: 3 }"},
      // Header values are left out: they may hold credentials.
      {boxed(Kind::Load, load),
       R"(Load(WebLoad { src: "https://media.test/a.mp4", headers: ["Authorization", "Accept"] }))"},
      {vu::ViewCommand{messages::to_byte(Kind::Load), std::string("a")}, R"(Load(WebLoad { src: "a", headers: [] }))"},
      {boxed(Kind::SendInput, messages::InputCommand{messages::InputKind::Click, 10, 4, "", messages::InputKey::Enter}),
       "SendInput(Click { x: 10pt, y: 4pt })"},
      {boxed(Kind::SendInput, messages::InputCommand{messages::InputKind::Key, 0, 0, "", messages::InputKey::Escape}),
       "SendInput(Key(Escape))"},
      {boxed(Kind::Seek, messages::SeekCommand{12.5}), "Seek(12.5)"},
      {boxed(Kind::Native, messages::NativeCommand{std::make_shared<const std::string>("play"), qel_util::JsonValue(2)}),
       R"(Native { name: "play", args: 2 })"},
      {boxed(Kind::SetStatusBar, messages::AppearanceCommand{1, 2, 255}),
       "SetStatusBar(StatusBarSetting { style: None, hidden: Some(true), animated: None })"},
      {boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kSetMenuForm}), "Desktop(SetMenu(None))"},
      {boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kSetMenuForm,
                                                    .menu = std::make_shared<const services::MenuItems>()}),
       "Desktop(SetMenu(Some([])))"},
      {boxed(Kind::Desktop, menu_command(messages::kPopupMenuForm)),
       R"(Desktop(PopupMenu { items: [Separator, Entry { title: "Copy", icon: None }, Submenu { title: "More", icon: Some("a.png"), items: [] }], at: None }))"},
      {boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kWindowRequestForm, .inner = messages::kShowWindow}),
       "Desktop(Request(Show))"},
      {boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kWindowRequestForm,
                                                    .inner = messages::kSetContentSize,
                                                    .content_width = 300.0f}),
       "Desktop(Request(SetContentSize { width: Some(300pt), height: None }))"},
      {boxed(Kind::Desktop, window_request(messages::kSetMode, [](auto& c) { c.mode = messages::kModeMaximized; })),
       "Desktop(Request(SetMode(Maximized)))"},
      {boxed(Kind::Desktop, window_request(messages::kRequestAttention, [](auto& c) { c.critical = true; })),
       "Desktop(Request(RequestAttention { critical: true }))"},
      {boxed(Kind::Desktop, window_request(1, [](auto& c) { c.frame.x = 5.0f; })),
       "Desktop(Request(SetBounds(WindowFrame { x: Some(5pt), y: None, width: None, height: None, animated: None })))"},
      {boxed(Kind::Desktop, window_request(messages::kCenterWindow, [](auto&) {})), "Desktop(Request(Center(None)))"},
      {boxed(Kind::Desktop, window_request(messages::kCenterWindow, [](auto& c) { c.display = 0xab; })),
       R"(Desktop(Request(Center(Some("00000000000000ab")))))"},
      {boxed(Kind::Desktop, window_request(messages::kSetPlacement, [](auto& c) {
         // The values after the mode are x, y, width and height. The text regroups them as an
         // origin of 10pt, 20pt and a size of 640pt by 480pt.
         c.placement = {messages::kModeFullScreen, 10, 20, 640, 480};
       })),
       "Desktop(Request(SetPlacement(WindowPlacement { mode: FullScreen, bounds: Bounds { origin: Point { x: 10pt, y: "
       "20pt }, size: Size { width: 640pt, height: 480pt } } })))"},
      {boxed(Kind::Desktop, open_dialog()),
       R"(Desktop(OpenWindow(OpenWindow { options: WindowOptions { id: "dialog", kind: Dialog, parent: Some("main"), )"
       R"(modal: true, default_size: Some(Size { width: 320pt, height: 200pt }), default_position: Some(ParentCenter), )"
       R"(display: None, default_mode: None, restore_bounds: false, attributes: WindowAttributes { title: Some("Hi"), )"
       R"(title_bar: None, frame: None, min_size: None, max_size: None, aspect_ratio: None, size_to_content: None, )"
       R"(resizable: None, movable: None, minimizable: None, maximizable: None, closable: None, focusable: None, )"
       R"(activate: None, close_on_press: None, close_on_escape: None, close_on_blur: None, level: None, taskbar: None, )"
       R"(workspaces: None, pointer_events: None, transparent: None, backdrop: None, shadow: None, progress: None }, )"
       R"(builtin: false }, implicit: false, parent: Some(1), placement: None })))"},
      {boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kQuitForm}), "Desktop(Quit)"},
      {boxed(Kind::Desktop, labels_command()),
       R"(Desktop(SetMenuLabels(MenuLabels { roles: {Copy: "Kopieren"}, edit_menu: Some("Bearbeiten"), window_menu: None, delete: None })))"},
      {boxed(Kind::SetStatusBar, messages::AppearanceCommand{2, 1, 2}),
       "SetStatusBar(StatusBarSetting { style: Some(Dark), hidden: None, animated: Some(true) })"},
      {boxed(Kind::StatusBar, messages::AppearanceCommand{0, 1, 1}),
       "StatusBar(StatusBarConfig { style: Light, hidden: false, animated: true })"},
      {boxed(Kind::TextLocale, messages::TextLocaleCommand{"de-DE"}), "TextLocale(Locale(de-DE))"},
      {boxed(Kind::TextLocale, messages::TextLocaleCommand{""}), "TextLocale(Locale())"},
      // Tags are kept up to 15 bytes; bytes that are no UTF-8 show the default.
      {boxed(Kind::TextLocale, messages::TextLocaleCommand{"de-DE-u-co-phonebk"}), "TextLocale(Locale())"},
      {boxed(Kind::TextLocale, messages::TextLocaleCommand{"de\xFF"}), "TextLocale(Locale(en-US))"},
      {boxed(Kind::SendInput, messages::InputCommand{messages::InputKind::Text, 0, 0, "hi", messages::InputKey::Enter}),
       R"(SendInput(Text("hi")))"},
      // Layout animations travel under codes 0 to 9.
      {vu::ViewCommand{0, vu::ViewCommand::Boxed(std::make_shared<const messages::LayoutAnimationCommand>(fade_animation()))},
       "LayoutAnimation(LayoutAnimation { create: None, update: Some(LayoutTransition { curve: EaseInEaseOut, "
       "property: Opacity, duration_ms: 300.0, delay_ms: 0.0 }), delete: None })"},
      {boxed(Kind::Measure, messages::ViewOperand{7}), "Measure { call: 7 }"},
      {boxed(Kind::OpenEditMenu, messages::EditMenuCommand{{10, 20, 100, 18}, {3, 1}}),
       "OpenEditMenu { bounds: Bounds { origin: Point { x: 10pt, y: 20pt }, size: Size { width: 100pt, height: "
       "18pt } }, actions: [SelectAll, Copy] }"},
      {vu::ViewCommand{static_cast<std::uint8_t>(Kind::CloseEditMenu), {}}, "CloseEditMenu"},
      {vu::ViewCommand{99, {}}, "Unknown(99)"},
  };
  // request_text returns a std::string, so comparing it with the const char* of the row compares
  // characters, not addresses. EXPECT_EQ does not stop the loop, so one run reports every row that
  // differs.
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(command), expected);
}

// The quitting and global-shortcut requests print the payloads they carry.
TEST(RequestText, QuitAndShortcutRequestsPrintTheirPayloads) {
  using messages::WindowCommand;
  // Modifiers not named here stay false and are still printed, so the expected text lists all four
  // in the fixed order ctrl, alt, shift, meta.
  input::Keystroke mod_shift_k{.key = input::ShortcutKey::character(U'k'), .ctrl = true, .shift = true};
  // The key is itself the character that delimits Char('...'), so the text must escape it. The
  // '\\'' in the expected literal stands for a backslash followed by a quote.
  input::Keystroke quote{.key = input::ShortcutKey::character(U'\''), .alt = true};
  // A function key prints its number, as F(5), instead of a quoted character.
  input::Keystroke f5{.key = input::ShortcutKey::function(5), .meta = true};
  // The rows rely on a few points of the form. A quit mode with no name, such as 9, prints as
  // Unknown(9) and is not dropped. Register and unregister share the shortcut field, but
  // unregister prints just the id, so its keystroke can stay empty.
  const std::vector<std::pair<WindowCommand, std::string>> cases = {
      {{.form = messages::kQuitForm}, "Desktop(Quit)"},
      {{.form = messages::kRestartForm}, "Desktop(Restart)"},
      {{.form = messages::kCancelQuitRequestForm}, "Desktop(CancelQuitRequest)"},
      {{.form = messages::kSetQuitModeForm, .mode = 0}, "Desktop(SetQuitMode(Platform))"},
      {{.form = messages::kSetQuitModeForm, .mode = 1}, "Desktop(SetQuitMode(LastWindowClosed))"},
      {{.form = messages::kSetQuitModeForm, .mode = 2}, "Desktop(SetQuitMode(Explicit))"},
      {{.form = messages::kSetQuitModeForm, .mode = 9}, "Desktop(SetQuitMode(Unknown(9)))"},
      {{.form = messages::kSetQuitOnRequestForm, .quit_on_request = false}, "Desktop(SetQuitOnRequest(false))"},
      {{.form = messages::kSetQuitOnRequestForm, .quit_on_request = true}, "Desktop(SetQuitOnRequest(true))"},
      {{.form = messages::kSetQuitRequestOptionsForm, .quit_options = {.system = true, .main_window_close = false}},
       "Desktop(SetQuitRequestOptions(QuitRequestOptions { system: true, main_window_close: false }))"},
      {{.form = messages::kRegisterGlobalShortcutForm, .shortcut = {3, mod_shift_k}},
       "Desktop(RegisterGlobalShortcut { id: 3, shortcut: Shortcut { key: Char('k'), ctrl: true, alt: false, "
       "shift: true, meta: false } })"},
      {{.form = messages::kRegisterGlobalShortcutForm, .shortcut = {4, quote}},
       "Desktop(RegisterGlobalShortcut { id: 4, shortcut: Shortcut { key: Char('\\''), ctrl: false, alt: true, "
       "shift: false, meta: false } })"},
      {{.form = messages::kRegisterGlobalShortcutForm, .shortcut = {5, f5}},
       "Desktop(RegisterGlobalShortcut { id: 5, shortcut: Shortcut { key: F(5), ctrl: false, alt: false, "
       "shift: false, meta: true } })"},
      {{.form = messages::kUnregisterGlobalShortcutForm, .shortcut = {3, {}}}, "Desktop(UnregisterGlobalShortcut(3))"},
  };
  // The rows hold bare window commands because they all go under the same kind, so the boxing is
  // done once here. boxed() receives a copy, and the table stays unchanged.
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(boxed(Kind::Desktop, command)), expected);
}

// A file request prints its id and its action; paths print quoted, with
// their backslashes escaped.
TEST(RequestText, FileRequestsPrintTheirActions) {
  using records::FileRequestCommand;
  // Sets every field except button_label, so this row shows the Some forms where the default
  // request in the row before shows None. The literal "D:\\data" holds one backslash; the text
  // escapes it to two, which the raw string in the expected value shows as they are.
  records::OpenDialogRequest open{.kind = records::OpenDialogKind::Folders,
                                   .multiple = true,
                                   .filters = {{"Images", {"png", "jpg"}}},
                                   .title = "Pick",
                                   .button_label = std::nullopt,
                                   .directory = "D:\\data"};
  // Designated initializers must follow the order in which the members are declared, so filters
  // comes before file_name here. The text has its own order and prints file_name first.
  records::SaveDialogRequest save{.filters = {}, .file_name = "a.txt"};
  // The type of the second element chooses the action, and its name follows "request:" in the
  // text. Dialog requests print as records with named fields, while the path requests print just
  // their quoted path in parentheses.
  const std::vector<std::pair<FileRequestCommand, std::string>> cases = {
      {{1, records::OpenDialogRequest{}},
       "FileRequest { id: 1, request: OpenDialog { kind: Files, multiple: false, filters: [], title: None, "
       "button_label: None, directory: None } }"},
      {{2, open},
       R"(FileRequest { id: 2, request: OpenDialog { kind: Folders, multiple: true, filters: [FileFilter { name: )"
       R"("Images", extensions: ["png", "jpg"] }], title: Some("Pick"), button_label: None, directory: )"
       R"(Some("D:\\data") } })"},
      {{3, records::SaveDialogRequest{}},
       "FileRequest { id: 3, request: SaveDialog { file_name: None, filters: [], title: None, button_label: None, "
       "directory: None } }"},
      {{4, save},
       R"(FileRequest { id: 4, request: SaveDialog { file_name: Some("a.txt"), filters: [], title: None, )"
       R"(button_label: None, directory: None } })"},
      {{5, records::OpenPathRequest{"/home/a/notes.txt"}}, R"(FileRequest { id: 5, request: OpenPath("/home/a/notes.txt") })"},
      {{6, records::RevealPathRequest{"D:\\data\\a.txt"}}, R"(FileRequest { id: 6, request: RevealPath("D:\\data\\a.txt") })"},
      {{7, records::MoveToTrashRequest{"/tmp/old"}}, R"(FileRequest { id: 7, request: MoveToTrash("/tmp/old") })"},
  };
  // Unlike the Desktop rows, the text starts straight with FileRequest: this kind adds no wrapping
  // name around the record.
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(boxed(Kind::FileRequest, command)), expected);
}

// The picks print their records: an image pick's dimension in device
// pixels and its quality as a percentage, a file pick's filters and cap.
TEST(RequestText, PicksPrintTheirRecords) {
  using messages::PickCommand;
  // The rows are boxed inside the table because they mix two kinds. Default records also fix the
  // defaults: an image pick has limit 1, no size or quality bound, and the Compatible format. The
  // quality is a fraction in the record, so 0.8 must print as 80%, while max_size stays a plain
  // number. The first value of each PickCommand does not appear in the text.
  const std::vector<std::pair<vu::ViewCommand, std::string>> cases = {
      {boxed(Kind::PickImages, PickCommand{1, messages::PickRequest{}}),
       "PickImages(PickRequest { limit: 1, max_dimension: None, quality: None, format: Compatible })"},
      {boxed(Kind::PickImages, PickCommand{2, messages::PickRequest{3, 1024, 0.8f, messages::PickFormat::Current}}),
       "PickImages(PickRequest { limit: 3, max_dimension: Some(1024px (device)), quality: Some(80%), format: Current })"},
      {boxed(Kind::PickFiles, PickCommand{3, messages::FilePickRequest{1, {}, 1048576}}),
       "PickFiles(FilePickRequest { limit: 1, filters: [], max_size: Some(1048576) })"},
      {boxed(Kind::PickFiles, PickCommand{4, messages::FilePickRequest{2, {{"Notes", {"txt", "md"}}}, std::nullopt}}),
       R"(PickFiles(FilePickRequest { limit: 2, filters: [FileFilter { name: "Notes", extensions: ["txt", "md"] }], )"
       "max_size: None })"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(command), expected);
}

// An alert dialog prints every field, its buttons with their styles and its
// input when it has one.
TEST(RequestText, DialogsPrintTheirRecords) {
  using records::AlertDialogRequest;
  using Style = records::DialogButtonStyle;
  // Fields left out of an initializer show the defaults: missing texts print None, and cancelable
  // and sheet print false. The button {"OK"} gives no style and prints Default. In DialogInput the
  // two flags are select_all and then required, and swapping them would still compile.
  const std::vector<std::pair<AlertDialogRequest, std::string>> cases = {
      {{.id = 7, .cancelable = true},
       "Dialog(AlertDialogRequest { id: 7, title: None, message: None, buttons: [], cancelable: true, sheet: false, "
       "input: None })"},
      {{.id = 8, .title = "Delete?", .message = "It \"stays\" gone.",
        .buttons = {{"Keep", Style::Cancel}, {"Delete", Style::Destructive}, {"Later", Style::Default}}, .sheet = true},
       R"(Dialog(AlertDialogRequest { id: 8, title: Some("Delete?"), message: Some("It \"stays\" gone."), buttons: )"
       R"([DialogButton { text: "Keep", style: Cancel }, DialogButton { text: "Delete", style: Destructive }, )"
       R"(DialogButton { text: "Later", style: Default }], cancelable: false, sheet: true, input: None }))"},
      {{.id = 9, .buttons = {{"OK"}}, .input = records::DialogInput{"draft", "Name", true, false}},
       R"(Dialog(AlertDialogRequest { id: 9, title: None, message: None, buttons: [DialogButton { text: "OK", )"
       R"(style: Default }], cancelable: false, sheet: false, input: Some(DialogInput { text: "draft", )"
       R"(placeholder: Some("Name"), select_all: true, required: false }) }))"},
  };
  for (const auto& [dialog, expected] : cases) EXPECT_EQ(request_text(boxed(Kind::Dialog, dialog)), expected);
}

// A tray request prints its icon, tooltip, title runs with their colours,
// the title's side, menu and press id; one with none of them removes the
// icon.
TEST(RequestText, TrayRequestsPrintTheirTextAndMenu) {
  using messages::WindowCommand;
  // The command holds its tray text through a shared pointer to const, so the lambda moves the
  // text into one. Passing badge copies it first.
  const auto tray = [](messages::TrayText text) { return std::make_shared<const messages::TrayText>(std::move(text)); };
  // The title is a list of runs, each with an optional colour. The first run has one and prints
  // Some(Hsla { ... }); the second has none and prints None, and its leading space must be kept.
  messages::TrayText badge{.tooltip = "Mail: 3 \"new\"",
                           .title = {{"3", element::Hsla{0, 1, 0.5f, 1}}, {" new", std::nullopt}},
                           .title_placement = messages::TrayTitlePlacement::Left,
                           .click = 7};
  // An icon or a tray text alone is enough to print Some(Tray). With an icon and no text, the text
  // fields print their defaults (an empty tooltip, an empty title, placement Right, click 0), not
  // None. With text and no icon, just the icon prints None.
  const std::vector<std::pair<WindowCommand, std::string>> cases = {
      {{.form = messages::kSetTrayForm}, "Desktop(SetTray(None))"},
      {{.form = messages::kSetTrayForm, .icon = std::make_shared<const std::string>("tray.png")},
       R"(Desktop(SetTray(Some(Tray { icon: Some("tray.png"), tooltip: "", title: [], title_placement: Right, )"
       "menu: [], click: 0 })))"},
      {{.form = messages::kSetTrayForm, .tray = tray(badge)},
       R"(Desktop(SetTray(Some(Tray { icon: None, tooltip: "Mail: 3 \"new\"", title: [TrayTitleRun { text: "3", )"
       R"(color: Some(Hsla { h: 0.0, s: 1.0, l: 0.5, a: 1.0 }) }, TrayTitleRun { text: " new", color: None }], )"
       "title_placement: Left, menu: [], click: 7 })))"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(boxed(Kind::Desktop, command)), expected);
}

// Notification and web-view requests print their operations: the ids
// their answers name, the notification whole (an empty body too), a
// staging path with its backslashes escaped.
TEST(RequestText, NotificationAndWebViewRequestsPrintTheirOperations) {
  using Note = records::NotificationRequest;
  using Web = records::WebViewRequest;
  // Operations print in the shape of their payload: named fields for Permission and Show, a bare
  // value for Close and SetBadge, the name alone for CloseAll and Listen. A newline in a body
  // prints as the two characters \n, so the text stays on one line. The checks after the loop use
  // rows 1 and 7, so a row inserted before them shifts what they test.
  const std::vector<std::pair<vu::ViewCommand, std::string>> cases = {
      {boxed(Kind::Notification, Note{Note::Permission{1, true}}), "Notification(Permission { id: 1, ask: true })"},
      {boxed(Kind::Notification, Note{Note::Show{2, {.id = "n1", .title = "Hi"}}}),
       R"(Notification(Show { id: 2, notification: Notification { id: "n1", title: "Hi", body: "", silent: false, )"
       R"(sound: None } }))"},
      {boxed(Kind::Notification,
             Note{Note::Show{3, {"n2", "Mail", "Line 1\nLine \"2\"", true, std::string("sounds/ding.wav")}}}),
       R"(Notification(Show { id: 3, notification: Notification { id: "n2", title: "Mail", body: )"
       R"("Line 1\nLine \"2\"", silent: true, sound: Some("sounds/ding.wav") } }))"},
      {boxed(Kind::Notification, Note{Note::Close{"n1"}}), R"(Notification(Close("n1")))"},
      {boxed(Kind::Notification, Note{Note::CloseAll{}}), "Notification(CloseAll)"},
      {boxed(Kind::Notification, Note{Note::Listen{}}), "Notification(Listen)"},
      {boxed(Kind::Notification, Note{Note::SetBadge{3}}), "Notification(SetBadge(3))"},
      {boxed(Kind::WebViewRequest, Web{2, Web::CancelDownload{"d1"}}),
       R"(WebViewRequest(WebViewRequest { id: 2, operation: CancelDownload { id: "d1" } }))"},
      {boxed(Kind::WebViewRequest, Web{9, Web::StartDownload{"d2", "C:\\tmp\\a.zip.part"}}),
       R"(WebViewRequest(WebViewRequest { id: 9, operation: StartDownload { id: "d2", staging: )"
       R"("C:\\tmp\\a.zip.part" } }))"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(command), expected);
  // The platform's warning names the operation.
  EXPECT_EQ(records::text_form::request_name(request_text(cases[1].first)), "Notification(Show");
  // Row 7 is CancelDownload. Its operation is a field inside the record, beyond the point where
  // request_name stops, so the result holds the kind and the record's name.
  EXPECT_EQ(records::text_form::request_name(request_text(cases[7].first)), "WebViewRequest(WebViewRequest");
}

// These commands go to sound_request_text directly, with no view command or code around them. The
// type of each row's command selects the operation, and the function adds the Audio(...) wrapper
// itself.
TEST(RequestText, SoundRequestsPrintTheirRecords) {
  namespace sc = executor::sound_command;
  // Shared by the Open and Set rows, which must print the same settings in the same way. The whole
  // number 1.0 keeps its decimal in the text.
  const executor::PlayerSettings settings{.volume = 0.5f, .rate = 1.0f, .looped = true};
  // The two arguments are a count and a value, which makes 4096 zero bytes and not a list of two
  // numbers. The text shows that count; the Load row with a null pointer must print 0 bytes.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(4096, 0);
  // Durations choose their own unit: 30000 ms prints as 30s, 1500 ms as 1.5s, 250 ms as 250ms, and
  // an empty duration as 0ns. The byte limit 1 << 20 prints as 1048576. The trailing null pointer
  // in Load, LoadUrl and Open has no counterpart in the text. Seek must stay at index 10, since
  // the check after the loop picks it by number.
  const std::vector<std::pair<executor::SoundCommand, std::string>> cases = {
      {sc::Load{1, bytes, "wav", records::Duration::from_millis(30'000), nullptr},
       R"(Audio(Load { id: 1, bytes: ImageData(4096 bytes), hint: "wav", max_duration: 30s }))"},
      {sc::Load{2, nullptr, "", {}, nullptr}, R"(Audio(Load { id: 2, bytes: ImageData(0 bytes), hint: "", max_duration: 0ns }))"},
      {sc::LoadUrl{3, "https://sounds.test/a.mp3", 1 << 20, records::Duration::from_millis(250), nullptr},
       R"(Audio(LoadUrl { id: 3, url: "https://sounds.test/a.mp3", max_bytes: 1048576, max_duration: 250ms }))"},
      {sc::Play{3, 0.25f, 1.5f}, "Audio(Play { id: 3, volume: 0.25, rate: 1.5 })"},
      {sc::Stop{3}, "Audio(Stop { id: 3 })"},
      {sc::Unload{3}, "Audio(Unload { id: 3 })"},
      {sc::Open{4, "C:\\music\\a \"b\".ogg", settings, nullptr},
       R"(Audio(Open { id: 4, src: "C:\\music\\a \"b\".ogg", settings: PlayerSettings { volume: 0.5, rate: 1.0, )"
       R"(looped: true } }))"},
      {sc::Preload{4}, "Audio(Preload { id: 4 })"},
      {sc::Resume{4}, "Audio(Resume { id: 4 })"},
      {sc::Pause{4}, "Audio(Pause { id: 4 })"},
      {sc::Seek{4, records::Duration::from_millis(1500)}, "Audio(Seek { id: 4, position: 1.5s })"},
      {sc::Set{4, settings}, "Audio(Set { id: 4, settings: PlayerSettings { volume: 0.5, rate: 1.0, looped: true } })"},
      {sc::Close{4}, "Audio(Close { id: 4 })"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(sound_request_text(command), expected);
  // A warning about a sound request names its operation.
  EXPECT_EQ(records::text_form::request_name(sound_request_text(cases[10].first)), "Audio(Seek");
}

// request_name works on finished text, so these checks tie it to the punctuation request_text
// writes. The name keeps the outer word and one nested word where there is one, and drops the
// payload.
TEST(RequestText, TheWarningNameComesFromTheCompactForm) {
  // A default payload is enough, because the name ends before the first field.
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::SetStatusBar, messages::AppearanceCommand{}))),
            "SetStatusBar(StatusBarSetting");
  // The payload here is None in parentheses instead of a record in braces, so the name must also
  // end at the second opening parenthesis of "Desktop(SetMenu(None))".
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::Desktop, messages::WindowCommand{.form = messages::kSetMenuForm}))),
            "Desktop(SetMenu");
  // ZoomTo prints its fields directly after its own name, with no nested record, so the name is a
  // single word.
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::ZoomTo, messages::ScrollCommand{}))), "ZoomTo");
  // 3 lies inside the range 0 to 9 that layout animations share, which shows that the lookup
  // covers the range and not just code 0.
  EXPECT_EQ(request_variant_name(3), "LayoutAnimation");
  // For a code with no request this lookup returns an empty text. The "Unknown(99)" form comes
  // from request_text, so a caller of the lookup has to handle the empty case itself.
  EXPECT_EQ(request_variant_name(78), "");
}

// Uses the same command as the first ZoomTo row of the compact table, so the two expected texts
// differ in layout alone.
TEST(RequestText, ThePrettyFormOfARequest) {
  // The pretty form puts each field on its own line, indented by four spaces, with a comma after
  // the last field too. There is no newline after the closing brace.
  EXPECT_EQ(request_text(boxed(Kind::ZoomTo, messages::ScrollCommand{2, 0, false, std::nullopt}), true),
            "ZoomTo {\n    scale: 2.0,\n    center: None,\n    animated: false,\n}");
}

}  // namespace
}  // namespace qel_core::services
