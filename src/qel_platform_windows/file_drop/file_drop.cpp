#include "qel_platform_windows/file_drop/file_drop.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/utf.h"
#include "os/window/window.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/hit_testing.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::file_drop {

namespace {

namespace w = os::window;
namespace dd = os::dragdrop;
namespace ev = qel_core::records;
using qel_core::records::EventKind;
using qel_core::records::NodeId;

// The longest link text read, and the longest link kept (bytes).
constexpr size_t kLinkBytes = 16'384;
constexpr uint32_t kMainWindow = 1;
constexpr size_t kWideLinkBytes = 32'770;

// A path's bytes the file URL keeps as they are: the path set and "%", so
// that a name holding "%" reads back as itself.
constexpr qel_core::url::PercentEncodeSet kFilePathSet = qel_core::url::kPathSet.with("%");

std::vector<std::string> read_files(dd::DataObject& data) {
  std::vector<std::string> files;
  const os::HrResult<std::vector<uint8_t>> block = data.get_data(os::clipboard::CF_HDROP, dd::TYMED_HGLOBAL);
  if (!block) return files;
  for (const std::u16string& wide : os::clipboard::decode_file_list(*block)) {
    std::expected<std::string, qel_util::utf::Utf16Error> path = qel_util::utf::utf16_to_utf8(wide);
    if (!path) continue;
    if (std::optional<std::string> url = file_url_of_path(*path)) files.push_back(std::move(*url));
  }
  return files;
}

// A registered format's id, when the name has a usable one.
std::optional<uint32_t> registered_format(std::u16string_view name) {
  const uint32_t format = os::clipboard::register_format(name);
  if (format < os::clipboard::kFirstRegisteredFormat || format > os::clipboard::kLastRegisteredFormat) {
    return std::nullopt;
  }
  return format;
}

// The text of a "UniformResourceLocatorW" entry: UTF-16 up to its first
// NUL, at most 32,770 bytes of it.
std::optional<std::string> wide_link_text(dd::DataObject& data) {
  const std::optional<uint32_t> format = registered_format(u"UniformResourceLocatorW");
  if (!format) return std::nullopt;
  const os::HrResult<std::vector<uint8_t>> block = data.get_data(*format, dd::TYMED_HGLOBAL);
  if (!block) return std::nullopt;
  const size_t bytes = std::min(block->size() & ~size_t{1}, kWideLinkBytes);
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t unit = static_cast<char16_t>((*block)[i] | ((*block)[i + 1] << 8));
    if (unit == 0) break;
    wide.push_back(unit);
  }
  std::expected<std::string, qel_util::utf::Utf16Error> text = qel_util::utf::utf16_to_utf8(wide);
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

// The text of a "UniformResourceLocator" entry, which older sources offer
// alone: bytes of the ANSI code page ended by a NUL within the first 16,385.
std::optional<std::string> ansi_link_text(dd::DataObject& data) {
  const std::optional<uint32_t> format = registered_format(u"UniformResourceLocator");
  if (!format) return std::nullopt;
  const os::HrResult<std::vector<uint8_t>> block = data.get_data(*format, dd::TYMED_HGLOBAL);
  if (!block) return std::nullopt;
  const auto begin = block->begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(std::min(block->size(), kLinkBytes + 1));
  const auto nul = std::find(begin, end, uint8_t{0});
  if (nul == end || nul == begin) return std::nullopt;
  const std::optional<std::u16string> wide =
      os::multi_byte_to_wide(os::CP_ACP, std::span<const uint8_t>(&*begin, static_cast<size_t>(nul - begin)));
  if (!wide) return std::nullopt;
  std::expected<std::string, qel_util::utf::Utf16Error> text = qel_util::utf::utf16_to_utf8(*wide);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The dragged link: the wide entry's, else the ANSI one's, kept only when
// it is an http or https URL of bounded length.
std::optional<std::string> read_link(dd::DataObject& data) {
  std::optional<std::string> text = wide_link_text(data);
  if (!text) text = ansi_link_text(data);
  if (!text || text->size() > kLinkBytes) return std::nullopt;
  const auto url = qel_core::url::parse(*text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->href().size() > kLinkBytes) {
    return std::nullopt;
  }
  return std::string(url->href());
}

bool offers(dd::DataObject& data, uint32_t format) { return data.query_get_data(format, dd::TYMED_HGLOBAL) == os::S_OK; }

// Sends to a view that listens for the kind.
void send_if_listening(surface::Surface& surface, NodeId node, EventKind kind, ev::EventPayload payload) {
  bool listens = false;
  {
    auto state = surface.mount_table.borrow();
    if (auto it = state->views.find(node); it != state->views.end()) listens = it->second->side->event_flags.has(kind);
  }
  if (listens) surface::send_engine_event(surface, node, kind, std::move(payload));
}

// The drop target of the surface with `key`: it holds no reference to the
// surface and does nothing once the surface is gone.
class FileDropTarget final : public dd::DropTarget {
 public:
  FileDropTarget(uint64_t surface_key, w::Hwnd hwnd, uint32_t window_id)
      : surface_key_(surface_key), hwnd_(hwnd), window_id_(window_id) {}

  os::HResult drag_enter(dd::DataObject& data, uint32_t, w::Point screen, uint32_t* effect) override {
    surface::SurfaceRef surface = surface::surface_for_window(surface_key_);
    if (!surface) return none(effect);
    items_ = {};
    accepted_ = false;
    if (offers(data, os::clipboard::CF_HDROP)) {
      items_.files = read_files(data);
      accepted_ = true;
    } else {
      items_ = read_items(data);
      accepted_ = !items_.files.empty() || !items_.links.empty();
    }
    return over(*surface, screen, effect);
  }

  os::HResult drag_over(uint32_t, w::Point screen, uint32_t* effect) override {
    surface::SurfaceRef surface = surface::surface_for_window(surface_key_);
    if (!surface) return none(effect);
    return over(*surface, screen, effect);
  }

  os::HResult drag_leave() override {
    surface::SurfaceRef surface = surface::surface_for_window(surface_key_);
    end(surface.get());
    return os::S_OK;
  }

  os::HResult drop(dd::DataObject& data, uint32_t, w::Point screen, uint32_t* effect) override {
    surface::SurfaceRef surface = surface::surface_for_window(surface_key_);
    if (!surface) return none(effect);
    (void)over(*surface, screen, effect);
    const std::optional<NodeId> target = surface->window_tables.borrow()->drop_targets.drag_over;
    if (!target) {
      if (effect != nullptr) *effect = dd::DROPEFFECT_NONE;
    } else {
      // What the source holds now, not what it offered at the enter.
      DragItems dropped = read_items(data);
      if (!dropped.files.empty() || !dropped.links.empty()) {
        const std::optional<ev::PointF> at = window_point(*surface, screen);
        if (at) send_if_listening(*surface, *target, EventKind::FileDrop, drop_payload(std::move(dropped), at));
      }
    }
    end(surface.get());
    return os::S_OK;
  }

 private:
  static os::HResult none(uint32_t* effect) {
    if (effect != nullptr) *effect = dd::DROPEFFECT_NONE;
    return os::S_OK;
  }

  // The point in the window's DIPs, when it converts.
  std::optional<ev::PointF> window_point(surface::Surface& surface, w::Point screen) const {
    if (!w::is_window(hwnd_)) return std::nullopt;
    const w::Point client = w::screen_to_client(hwnd_, screen);
    float scale = 1;
    if (window_id_ == kMainWindow) {
      scale = surface.window_tables.borrow()->scale;
    } else if (const app_window::AppWindowRef window = app_window::window_record_by_id(surface, window_id_)) {
      scale = window->scale;
    }
    if (!(scale > 0)) scale = 1;
    return ev::PointF{static_cast<float>(client.x) / scale, static_cast<float>(client.y) / scale};
  }

  // The view under the point that takes drops: the hit view or its nearest
  // ancestor listening for onFileDrop, short of a navigation stack or the
  // root.
  std::optional<NodeId> target_at(surface::Surface& surface, ev::PointF at) const {
    // The window's own view tree: the main root, or a further window's
    // element view.
    const view::ViewRef root = app_window::window_by_id(surface, window_id_);
    if (!root) return std::nullopt;
    const view::HitResult hit = view::hit_test(*root, at.x, at.y, false);
    for (view::View* v = hit.view.get(); v != nullptr; v = v->parent()) {
      if (v->kind == ev::ViewKind::NavigationStack || v->node_id == ev::kRootNode) return std::nullopt;
      if (v->side->event_flags.has(EventKind::FileDrop)) return v->node_id;
    }
    return std::nullopt;
  }

  os::HResult over(surface::Surface& surface, w::Point screen, uint32_t* effect) {
    if (effect == nullptr) {
      set_target(surface, std::nullopt);
      return os::S_OK;
    }
    std::optional<NodeId> found;
    if ((*effect & dd::DROPEFFECT_COPY) != 0 && accepted_) {
      if (const std::optional<ev::PointF> at = window_point(surface, screen)) found = target_at(surface, *at);
    }
    *effect = found ? dd::DROPEFFECT_COPY : dd::DROPEFFECT_NONE;
    set_target(surface, found);
    return os::S_OK;
  }

  void set_target(surface::Surface& surface, std::optional<NodeId> target) {
    std::optional<NodeId> old;
    {
      auto tables = surface.window_tables.borrow_mut();
      old = tables->drop_targets.drag_over;
      if (old == target) return;
      tables->drop_targets.drag_over = target;
    }
    if (old) send_if_listening(surface, *old, EventKind::FileDragLeave, ev::NoPayload{});
    if (target) {
      DragItems entering = items_;
      send_if_listening(surface, *target, EventKind::FileDragEnter, drop_payload(std::move(entering), std::nullopt));
    }
  }

  // The drag's file list, or a drop record when a link came; a drop carries
  // its point.
  static ev::EventPayload drop_payload(DragItems items, std::optional<ev::PointF> at) {
    if (!items.links.empty()) {
      auto record = std::make_shared<ev::DropRecord>();
      record->uris = std::move(items.files);
      record->links = std::move(items.links);
      record->page_position = at;
      return ev::DataDropPayload{std::move(record)};
    }
    if (at) return ev::PositionedFileDragPayload{std::move(items.files), *at};
    return ev::FileDragPayload{std::move(items.files)};
  }

  void end(surface::Surface* surface) {
    accepted_ = false;
    items_ = {};
    if (surface != nullptr) set_target(*surface, std::nullopt);
  }

  uint64_t surface_key_;
  w::Hwnd hwnd_;
  uint32_t window_id_;
  bool accepted_ = false;
  DragItems items_;
};

}  // namespace

std::optional<std::string> file_url_of_path(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // "C:/a" is absolute; "//server/share" names a host; "/a" is a local
  // root path.
  const bool drive = slashed.size() >= 3 && std::isalpha(static_cast<unsigned char>(slashed[0])) && slashed[1] == ':' &&
                     slashed[2] == '/';
  if (!drive && (slashed.empty() || slashed[0] != '/')) return std::nullopt;
  if (!drive && slashed.size() >= 2 && slashed[1] == '/') return std::nullopt;
  std::string text = drive ? "file:///" : "file://";
  qel_core::url::percent_encode_append(text, slashed, kFilePathSet);
  const auto url = qel_core::url::parse(text);
  if (!url || url->scheme() != "file") return std::nullopt;
  if (!url->hostname().empty() && url->hostname() != "localhost") return std::nullopt;
  return std::string(url->href());
}

DragItems read_items(dd::DataObject& data) {
  DragItems items;
  items.files = read_files(data);
  if (!items.files.empty()) return items;
  if (std::optional<std::string> link = read_link(data)) items.links.push_back(std::move(*link));
  return items;
}

namespace {

// Revokes the windows in the list; a failure is logged and the rest go on.
void revoke_windows(const std::vector<uint64_t>& windows) {
  for (const uint64_t value : windows) {
    const os::HResult hr = dd::revoke_drag_drop(w::Hwnd{value});
    if (hr != os::S_OK) QEL_WARN(kLogTarget, kCannotRevoke, os::system_message(hr));
  }
}

// Registers one window unless it is registered already.
void register_window(surface::Surface& surface, w::Hwnd hwnd, uint32_t window_id) {
  if (!hwnd) return;
  {
    const auto& registered = surface.window_tables.borrow()->drop_targets.registered_windows;
    if (std::find(registered.begin(), registered.end(), hwnd.value) != registered.end()) return;
  }
  const os::HResult hr = dd::register_drag_drop(hwnd, os::make_ref<FileDropTarget>(surface.key, hwnd, window_id));
  if (hr != os::S_OK) {
    QEL_WARN(kLogTarget, kCannotRegister, os::system_message(hr));
    return;
  }
  surface.window_tables.borrow_mut()->drop_targets.registered_windows.push_back(hwnd.value);
}

}  // namespace

void forget_node(mount::DropTargets& targets, NodeId node, bool keep_drag_target) {
  targets.accepting.erase(node);
  if (targets.drag_over == node && !keep_drag_target) targets.drag_over.reset();
  if (targets.accepting.empty()) targets.registered = false;
}

void register_windows(surface::Surface& surface) {
  bool wanted = false;
  std::vector<uint64_t> revoked;
  {
    auto tables = surface.window_tables.borrow_mut();
    // A destroyed window's registration went with it.
    std::erase_if(tables->drop_targets.registered_windows,
                  [](uint64_t value) { return !w::is_window(w::Hwnd{value}); });
    wanted = tables->drop_targets.registered;
    // Once the last listener went, the windows stop taking drops.
    if (!wanted) revoked = std::exchange(tables->drop_targets.registered_windows, {});
  }
  if (!wanted) {
    revoke_windows(revoked);
    return;
  }
  register_window(surface, surface.window_cell->get(), kMainWindow);
  std::vector<std::pair<w::Hwnd, uint32_t>> further;
  for (const app_window::AppWindowRef& window : *surface.app_windows.borrow()) {
    if (window && !window->closed) further.emplace_back(window->hwnd, window->window_id);
  }
  for (const auto& [hwnd, id] : further) register_window(surface, hwnd, id);
}

void reset_surface(surface::Surface& surface) {
  std::vector<std::uint64_t> registered;
  std::optional<NodeId> over;
  {
    auto tables = surface.window_tables.borrow_mut();
    registered = std::exchange(tables->drop_targets.registered_windows, {});
    over = std::exchange(tables->drop_targets.drag_over, std::nullopt);
  }
  revoke_windows(registered);
  if (over) send_if_listening(surface, *over, EventKind::FileDragLeave, ev::NoPayload{});
}

}  // namespace qel_platform_windows::file_drop
