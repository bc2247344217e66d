// What the frame update's node request dispatch and focus moves keep in the
// core: the handlers that may serve the clipboard and secondary windows on
// the engine thread, the signal that mirrors the main window's menu, the
// pending focus move with the focus saved by focus scopes, and the markers
// of the last automatic and returning focus requests. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "qel_core/access/fs_roots.h"
#include "qel_core/state/picker_backend.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_core/records/node_id.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::services {
struct MenuItem;
using MenuItems = std::vector<MenuItem>;
}  // namespace qel_core::services

namespace qel_core::state {

// Serves the clipboard requests on the engine thread when installed;
// without one they go to the UI thread.
class ClipboardHandler {
 public:
  virtual ~ClipboardHandler() = default;
  virtual std::optional<std::string> read_text() = 0;
  virtual void write_text(std::string text) = 0;
  // A content value: an optional text and an optional second text.
  virtual void write_content(std::optional<std::string> text, std::optional<std::string> second) = 0;
};

// Serves the window requests of secondary windows (open, attributes, window
// requests) when installed.
class DesktopHandler {
 public:
  virtual ~DesktopHandler() = default;
  virtual void handle_window_request(records::NodeId window, messages::WindowCommand request) = 0;
};

// The value of the main window's menu signal: the menu the script set last
// (none at first) and its labels (none at first).
struct MainMenu {
  std::shared_ptr<const services::MenuItems> menu;
  std::shared_ptr<const i18n::MenuStrings> labels;
};

// A focus move a component asked for, taken by the next frame update.
struct FocusMove {
  static constexpr std::uint8_t kBackward = 0;
  static constexpr std::uint8_t kForward = 1;
  static constexpr std::uint8_t kReturn = 2;
  // The scope element: the move stays out of its subtree (a closing scope
  // returns the focus outside it).
  std::optional<records::NodeId> scope;
  // The element the move starts from, or the one a return goes to.
  records::NodeId from = 0;
  std::uint8_t mode = kForward;
};

// The focus a scope saved when it opened: the owner's id and the focused
// element then (whether one had focus, its key and id).
struct SavedFocus {
  records::NodeId owner = 0;
  bool had_focus = false;
  std::uint32_t key = 0xFFFFFFFFu;
  records::NodeId id = 0;
};

// The platforms a core runs for, in the order of their names.
inline constexpr std::uint8_t kPlatformIos = 0;
inline constexpr std::uint8_t kPlatformAndroid = 1;
inline constexpr std::uint8_t kPlatformMacos = 2;
inline constexpr std::uint8_t kPlatformWindows = 3;
inline constexpr std::uint8_t kPlatformLinux = 4;
inline constexpr std::uint8_t kPlatformWeb = 5;

// What a file request's path check reads besides the grants: the host
// directories that file roots may name and the application's data
// directory (set when the engine starts the core).
struct FileCheckInputs {
  access::RuntimeDirectories directories;
  std::string data_dir;
};

struct RequestState {
  std::shared_ptr<ClipboardHandler> clipboard_handler;
  std::shared_ptr<DesktopHandler> desktop_handler;
  // Set: a clipboard write handed to the UI thread is answered by the UI
  // thread's reply rather than by the dispatch.
  bool platform_answers_clipboard_writes = false;
  // Made by the first menu or menu labels of the main window; owned by no
  // component, it lives as long as the core's runtime. Holds a MainMenu.
  std::optional<reactive::ReactiveHandle> menu_signal;
  FileCheckInputs file_checks;
  // Given when the core is made, or none: picks then go to the platform.
  std::shared_ptr<PickerBackend> picker_backend;

  // Focus moves: the platform (fixed when the core is made) and its second
  // code, the modals shown in windows of their own, the pending move (at
  // most one; a newer one replaces it), the saved focus of open scopes, and
  // the last automatic and returning focus requests.
  std::uint8_t platform_kind = kPlatformWindows;
  std::uint8_t platform_variant = 0;
  std::unordered_set<records::NodeId> modal_windows;
  std::optional<FocusMove> focus_move;
  std::vector<SavedFocus> saved_focus;
  std::optional<records::NodeId> auto_focused;
  std::optional<records::NodeId> focus_restored;
};

}  // namespace qel_core::state
