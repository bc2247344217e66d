#include "os/window/sdl/sdl_backend.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/env/env.h"
#include "os/gfx/presentation.h"
#include "os/ime/ime.h"
#include "os/notify/notify.h"
#include "os/utf.h"
#include "os/window/end_signals.h"
#include "os/window/icon.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/menu.h"
#include "os/window/menu_drawing.h"
#include "os/window/menu_store.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/sdl/sdl_drop.h"
#include "os/window/sdl/sdl_input.h"
#include "os/window/sdl/sdl_library.h"
#include "os/window/sdl/sdl_monitors.h"
#include "os/window/sdl/sdl_text.h"
#include "os/window/sdl/sdl_x11.h"
#include "os/window/window_values.h"
#include "qel_util/log.h"

namespace os::window::sdl {
namespace {

using namespace menu_drawing;

constexpr char kLogTarget[] = "os::window::sdl";
// The longest one SDL wait sleeps before looking at the token again. Posts
// wake the wait with an SDL event; this only bounds a lost one.
constexpr int kMaxWaitMs = 1000;
// The window manager moves and sizes windows itself and says nothing of
// its loop: its reports are the steps of one, which ends this long after
// the last.
constexpr std::chrono::milliseconds kSizeMoveQuiet{100};
// A window whose X window another program destroyed is closed as its close
// button closes it; one that is still shown this long after (its close was
// refused, or it hides only on a script's word) gets a new X window.
constexpr std::chrono::milliseconds kLostWindowGrace{1000};

// The user events of the backend, registered once per process.
std::atomic<uint32_t> g_wake_event{0};   // a post to the UI thread; frame_event = wake_event + 1

// SDL's video drivers that draw into memory only.
bool is_invisible_driver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }
constexpr const char* kNoDisplay = "no display to show it on (SDL found only its \"{}\" video driver)";

class SdlBackend;
std::atomic<SdlBackend*> g_instance{nullptr};

// The loaded library; set before the first backend is made.
const SdlLibrary* g_sdl = nullptr;

// A pixel of a shaped window's shape where it does not lie over its owner:
// one that covers at least half of what lies beneath. Fainter ones (the thin
// end of a shadow, the outer edge of a rounded corner) leave what is beneath
// showing, as the window cannot blend with what it does not know. Over its
// owner every pixel that covers anything is in the shape, blended over the
// owner's image (a popup's shadow, its antialiased corners).
constexpr uint8_t kShapeAlphaCutoff = 128;

// The shape last set on a shaped window: one byte a pixel, 1 inside.
struct ShapeMask {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

class SdlBackend final : public Backend {
 public:
  SdlBackend() : thread_id_(current_thread_id()) {
    // The blanks follow the display's refresh rate when SDL knows it.
    SDL_DisplayMode mode;
    if (g_sdl->GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
      clock::Compositor::get().set_refresh_rate(static_cast<uint32_t>(mode.refresh_rate), 1);
    }
    g_instance.store(this, std::memory_order_release);
    gfx::set_output_listener(&SdlBackend::on_frame);
    read_monitors();
    install_text_bridges(g_sdl, thread_id_);
  }
  ~SdlBackend() override {
    close_menu();
    remove_text_bridges();
    gfx::set_output_listener(nullptr);
    g_instance.store(nullptr, std::memory_order_release);
    for (auto& [hwnd, w] : windows_) g_sdl->DestroyWindow(w.window);
    for (SDL_Cursor* c : cursors_) {
      if (c != nullptr) g_sdl->FreeCursor(c);
    }
    g_sdl->QuitSubSystem(SDL_INIT_VIDEO);
  }

  std::string_view name() const override { return kName; }

  void wait(clock::Instant deadline, clock::WakeToken& token) override {
    // A move or size loop ends when its quiet time is up.
    for (const auto& [hwnd, w] : windows_) {
      if (w.in_size_move) deadline = std::min(deadline, w.last_step + kSizeMoveQuiet);
    }
    for (const Lost& lost : lost_) deadline = std::min(deadline, lost.at + kLostWindowGrace);
    while (!token.woken()) {
      int timeout = kMaxWaitMs;
      if (deadline != clock::Instant::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::source().now()).count();
        if (left <= 0) return;
        timeout = static_cast<int>(std::min<int64_t>(left, kMaxWaitMs));
      }
      // Returns when an event is waiting (it stays queued for pump_events).
      if (g_sdl->WaitEventTimeout(nullptr, timeout) == 1) return;
    }
  }

  void pump_events() override {
    if (current_thread_id() != thread_id_) return;
    close_gone_windows();
    SDL_Event event;
    bool frames = false;
    while (g_sdl->PollEvent(&event) == 1) {
      if (event.type == wake_event()) continue;
      if (event.type == wake_event() + 1) {
        frames = true;
        continue;
      }
      // An open menu takes the mouse and the keys.
      if (menu_ && menu_event(event)) continue;
      switch (event.type) {
        case SDL_WINDOWEVENT: on_window_event(event.window); break;
        case SDL_MOUSEMOTION: on_mouse_motion(event.motion); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: on_mouse_button(event.button); break;
        case SDL_MOUSEWHEEL: on_mouse_wheel(event.wheel); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: on_key(event.key); break;
        case SDL_TEXTEDITING: on_text_editing(event.edit); break;
        case SDL_TEXTINPUT:
          if (!on_text_input(event.text)) send_text_input(utf16_lossy(event.text.text));
          break;
        case SDL_DISPLAYEVENT: read_monitors(); break;
        case SDL_SYSWMEVENT: on_x_destroyed(x11_destroyed_window(event)); break;
        case SDL_QUIT: close_first_window(); break;  // end_signals.h
        case SDL_DROPBEGIN:
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPCOMPLETE: drops_.on_event(event.drop, find(event.drop.windowID)); break;
        default: break;
      }
    }
    end_quiet_size_moves();
    show_kept_windows();
    if (frames) {
      // Owners first: a popup shows its translucent pixels blended over its
      // owner's image, so an owner's new image is blended anew under each.
      std::unordered_set<uint64_t> changed;
      for (auto& [hwnd, w] : windows_) {
        if (!w.popup && show_frame(Hwnd{hwnd}, w, false)) changed.insert(hwnd);
      }
      for (auto& [hwnd, w] : windows_) {
        if (w.popup) show_frame(Hwnd{hwnd}, w, w.shaped && changed.contains(w.owner.value));
      }
    }
    // The bars whose items or open menu changed.
    for (auto& [hwnd, w] : windows_) {
      if (w.bar > 0) show_bar(Hwnd{hwnd}, w, false);
    }
  }

  void wake(uint32_t thread_id) override {
    if (thread_id == thread_id_) push(wake_event());
  }

  void window_shown(Hwnd hwnd) override {
    if (current_thread_id() != thread_id_ || !is_desktop_window(hwnd)) return;
    if (auto it = windows_.find(hwnd.value); it != windows_.end()) {
      g_sdl->ShowWindow(it->second.window);
      return;
    }
    const Rect client = get_client_rect(hwnd);
    const int32_t bar = bar_height(hwnd);
    const Point origin = client_to_screen(hwnd, {0, -bar});
    const uint32_t style = static_cast<uint32_t>(get_window_long(hwnd, GWL_STYLE));
    const std::string title = utf8_lossy(get_window_text(hwnd));
    const bool popup = is_popup(hwnd);
    // Made hidden and shown once its X class is set, which window managers
    // read when a window is first mapped.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_THICKFRAME) != 0 && !popup) flags |= SDL_WINDOW_RESIZABLE;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    // An owned window without a caption (an overlay, a tooltip, a menu)
    // lies where its owner put it, over the owner, without a taskbar entry:
    // the window manager neither places, decorates nor focuses it.
    if (popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    const int width = std::max(1, client.width()), height = std::max(1, client.height() + bar);
    // A popup's image has transparent parts (the margin around a panel, its
    // rounded corners): its window takes the shape of what it draws, so the
    // page beneath shows there. Where windows cannot be shaped it is a plain
    // rectangle.
    SDL_Window* window = nullptr;
    bool shaped = false;
    if (popup) {
      window = g_sdl->CreateShapedWindow(title.c_str(), static_cast<unsigned>(origin.x), static_cast<unsigned>(origin.y),
                                         static_cast<unsigned>(width), static_cast<unsigned>(height), flags);
      shaped = window != nullptr;
    }
    if (!window) window = g_sdl->CreateWindow(title.c_str(), origin.x, origin.y, width, height, flags);
    if (!window) {
      QEL_WARN(kLogTarget, "no SDL window for window {}: {}", hwnd.value, g_sdl->GetError());
      return;
    }
    set_x11_class(g_sdl, window, app_class());
    auto& w = windows_[hwnd.value];
    w.window = window;
    w.id = g_sdl->GetWindowID(window);
    w.x_window = x11_window(g_sdl, window);
    w.order = ++shown_count_;
    w.popup = popup;
    w.shaped = shaped;
    w.owner = get_ancestor(hwnd, GA_ROOTOWNER);
    w.bar = bar;
    // The window's big icon, else its class's.
    Hicon icon{static_cast<uint64_t>(send_message(hwnd, WM_GETICON, ICON_BIG, 0))};
    if (!icon) {
      if (const detail::Window* record = detail::own(hwnd)) icon = record->cls->cls.icon;
    }
    show_icon(window, icon);
    // A window without a frame asks its procedure where its caption and
    // sizing edges are.
    if ((style & WS_POPUP) != 0 && !popup) {
      g_sdl->SetWindowHitTest(window, &SdlBackend::hit_test, reinterpret_cast<void*>(static_cast<uintptr_t>(hwnd.value)));
    }
    g_sdl->ShowWindow(window);
    show_frame(hwnd, w, true);
    if (w.bar > 0) show_bar(hwnd, w, true);
  }

  void window_hidden(Hwnd hwnd) override {
    auto it = windows_.find(hwnd.value);
    if (it == windows_.end()) return;
    g_sdl->HideWindow(it->second.window);
    if (it->second.popup) give_keyboard_back(it->second.owner);
  }

  void window_moved(Hwnd hwnd, const Rect&) override {
    close_gone_windows();
    auto it = windows_.find(hwnd.value);
    // The window the window manager resized has that size already; others
    // moved meanwhile (the overlays of its new layout) follow.
    if (it == windows_.end() || hwnd == applying_resize_) return;
    Shown& w = it->second;
    const Rect client = get_client_rect(hwnd);
    const int32_t bar = bar_height(hwnd);
    const Point origin = client_to_screen(hwnd, {0, -bar});
    g_sdl->SetWindowSize(w.window, std::max(1, client.width()), std::max(1, client.height() + bar));
    g_sdl->SetWindowPosition(w.window, origin.x, origin.y);
    if (bar != w.bar) {
      // A bar came or went: the client image moves with it.
      w.bar = bar;
      w.bar_shown = 0;
      show_frame(hwnd, w, true);
    } else if (w.shaped) {
      // Another part of the owner lies beneath now.
      show_frame(hwnd, w, true);
    }
    if (w.bar > 0) show_bar(hwnd, w, true);
  }

  void window_destroyed(Hwnd hwnd) override {
    auto it = windows_.find(hwnd.value);
    if (it == windows_.end()) return;
    const Hwnd owner = it->second.popup ? it->second.owner : Hwnd{};
    g_sdl->DestroyWindow(it->second.window);
    windows_.erase(it);
    if (owner) give_keyboard_back(owner);
  }

  void window_icon_changed(Hwnd hwnd, Hicon icon) override {
    if (auto it = windows_.find(hwnd.value); it != windows_.end()) show_icon(it->second.window, icon);
  }

  void cursor_changed(Hcursor cursor) override {
    if (current_thread_id() != thread_id_) return;
    const uint32_t id = system_cursor_id(cursor);
    if (id == 0) {
      g_sdl->ShowCursor(SDL_DISABLE);
      return;
    }
    const SDL_SystemCursor shape = sdl_cursor(id);
    SDL_Cursor*& c = cursors_[shape];
    if (c == nullptr) c = g_sdl->CreateSystemCursor(shape);
    if (c != nullptr) g_sdl->SetCursor(c);
    g_sdl->ShowCursor(SDL_ENABLE);
  }

  uint32_t sdl_window_id_for_testing(Hwnd hwnd) const {
    auto it = windows_.find(hwnd.value);
    return it == windows_.end() ? 0 : it->second.id;
  }

 private:
  struct Shown {
    SDL_Window* window = nullptr;
    uint32_t id = 0;
    uint64_t x_window = 0;  // 0 under another video driver
    // Between the first move or size the window manager reported and the
    // end of its quiet time.
    bool in_size_move = false;
    clock::Instant last_step;
    // The count of SDL windows made before this one, plus one.
    uint64_t order = 0;
    bool popup = false;
    // Made as a shaped window: an image it shows sets its shape when that
    // differs from the last one set.
    bool shaped = false;
    ShapeMask shape;
    Hwnd owner;  // the window at the end of its owner chain
    // The menu bar's height above the client image (0: none), and the
    // generation and width of the picture it shows now.
    int32_t bar = 0;
    uint64_t bar_shown = 0;
    int32_t bar_width = 0;
  };

  // An open popup menu: its SDL window, items and rows, the row under the
  // pointer or chosen by the keys, and what the person did.
  struct OpenMenu {
    SDL_Window* window = nullptr;
    uint32_t id = 0;
    uint64_t x_window = 0;
    Hwnd owner;
    bool bar_item = false;
    std::vector<MenuItemView> items;
    PopupLayout layout;
    std::optional<size_t> hover;
    MenuProgress progress;
  };

  // Without a window manager SDL gives the keyboard to each window it
  // shows, and a popup that goes leaves it to no window: the active window
  // takes it back when it belongs to the popup's owner (`root_owner`, the
  // end of the owner chain).
  void give_keyboard_back(Hwnd root_owner) {
    const Hwnd active = get_active_window();
    if (!active || get_ancestor(active, GA_ROOTOWNER) != get_ancestor(root_owner, GA_ROOTOWNER)) return;
    auto it = windows_.find(active.value);
    if (it == windows_.end()) return;
    g_sdl->SetWindowInputFocus(it->second.window);
    // Taking the keyboard raises the window: the popups it owns go back
    // over it.
    for (const auto& [hwnd, w] : windows_) {
      if (w.popup && w.owner == root_owner && is_window_visible(Hwnd{hwnd})) g_sdl->RaiseWindow(w.window);
    }
  }

  static int32_t bar_height(Hwnd hwnd) {
    auto info = menu::get_menu_bar_info(hwnd, menu::OBJID_MENU, 0);
    return info ? std::max(0, info->bar.height()) : 0;
  }

  // Paints the window's menu bar into the strip above its client image
  // when its picture changed (or `whole`).
  void show_bar(Hwnd hwnd, Shown& w, bool whole) {
    SDL_Surface* surface = g_sdl->GetWindowSurface(w.window);
    if (surface == nullptr) return;
    const detail::BarPicture picture = detail::menu_bar_picture(hwnd);
    if (!whole && picture.generation == w.bar_shown && surface->w == w.bar_width) return;
    w.bar_shown = picture.generation;
    w.bar_width = surface->w;
    put_pixels(w.window, draw_menu_bar(surface->w, w.bar, picture.ops), 0, 0);
  }

  // Copies a canvas into the SDL window's surface at (x, y) and shows it.
  static void put_pixels(SDL_Window* window, const Canvas& canvas, int x, int y) {
    SDL_Surface* surface = g_sdl->GetWindowSurface(window);
    if (surface == nullptr || canvas.pixels.empty()) return;
    const int width = std::min(canvas.width, surface->w - x), height = std::min(canvas.height, surface->h - y);
    if (width <= 0 || height <= 0) return;
    if (SDL_MUSTLOCK(surface)) g_sdl->LockSurface(surface);
    auto* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch +
                static_cast<ptrdiff_t>(x) * surface->format->BytesPerPixel;
    g_sdl->ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, canvas.pixels.data(), canvas.width * 4,
                         surface->format->format, dst, surface->pitch);
    if (SDL_MUSTLOCK(surface)) g_sdl->UnlockSurface(surface);
    const SDL_Rect rect{x, y, width, height};
    g_sdl->UpdateWindowSurfaceRects(window, &rect, 1);
  }

 public:
  bool open_menu(std::vector<MenuItemView> items, Point at, Hwnd owner, bool bar_item) override {
    if (current_thread_id() != thread_id_ || menu_) return false;
    auto open = std::make_unique<OpenMenu>();
    open->layout = layout_popup(items);
    open->items = std::move(items);
    open->owner = owner;
    open->bar_item = bar_item;
    // Kept on the owner's monitor: a menu that would leave it at the right
    // or the bottom opens to the left or above the point.
    Point p = at;
    if (auto info = get_monitor_info(monitor_from_point(at, MONITOR_DEFAULTTONEAREST))) {
      const Rect work = info->work;
      if (p.x + open->layout.width > work.right) p.x = std::max(work.left, work.right - open->layout.width);
      if (p.y + open->layout.height > work.bottom) p.y = std::max(work.top, p.y - open->layout.height);
    }
    open->window = g_sdl->CreateWindow("", p.x, p.y, std::max(1, open->layout.width), std::max(1, open->layout.height),
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU |
                                           SDL_WINDOW_SKIP_TASKBAR);
    if (open->window == nullptr) {
      QEL_WARN(kLogTarget, "no SDL window for a menu: {}", g_sdl->GetError());
      return false;
    }
    set_x11_class(g_sdl, open->window, app_class());
    g_sdl->ShowWindow(open->window);
    open->id = g_sdl->GetWindowID(open->window);
    open->x_window = x11_window(g_sdl, open->window);
    menu_ = std::move(open);
    paint_menu();
    return true;
  }

  MenuProgress menu_progress() const override { return menu_ ? menu_->progress : MenuProgress{}; }

  void close_menu() override {
    if (!menu_) return;
    g_sdl->DestroyWindow(menu_->window);
    const Hwnd owner = get_ancestor(menu_->owner, GA_ROOTOWNER);
    menu_.reset();
    give_keyboard_back(owner);
  }

 private:
  void paint_menu() {
    if (!menu_) return;
    put_pixels(menu_->window, draw_popup(menu_->layout, menu_->items, menu_->hover), 0, 0);
  }

  void end_menu_with(MenuOutcome outcome, size_t index = 0) {
    if (menu_->progress.outcome == MenuOutcome::open) menu_->progress = MenuProgress{outcome, index};
  }

  // An event while a menu is open: true when the menu took it. The mouse
  // over the menu moves its highlight and a release there chooses; a press
  // elsewhere dismisses it. Up and Down move the highlight, Enter chooses,
  // Escape (or Alt, or F10) dismisses, Left and Right step along the bar, a
  // letter chooses the item it is the mnemonic of. Every other key and
  // mouse event is swallowed; window events go on as usual.
  bool menu_event(const SDL_Event& event) {
    OpenMenu& m = *menu_;
    switch (event.type) {
      case SDL_MOUSEMOTION: {
        if (event.motion.windowID != m.id) return true;
        const auto row = choosable_row_at(m.layout, m.items, Point{event.motion.x, event.motion.y});
        if (row != m.hover) {
          m.hover = row;
          paint_menu();
        }
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.windowID != m.id) end_menu_with(MenuOutcome::dismissed);
        return true;
      case SDL_MOUSEBUTTONUP:
        if (event.button.windowID == m.id) {
          if (auto row = choosable_row_at(m.layout, m.items, Point{event.button.x, event.button.y})) {
            end_menu_with(MenuOutcome::chosen, *row);
          }
        }
        return true;
      case SDL_MOUSEWHEEL:
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
        return true;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_UP || key == SDLK_DOWN) {
          m.hover = next_choosable(m.items, m.hover, key == SDLK_DOWN ? 1 : -1);
          paint_menu();
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) {
          if (m.hover) end_menu_with(MenuOutcome::chosen, *m.hover);
        } else if (key == SDLK_ESCAPE || key == SDLK_LALT || key == SDLK_RALT || key == SDLK_F10) {
          end_menu_with(MenuOutcome::dismissed);
        } else if ((key == SDLK_LEFT || key == SDLK_RIGHT) && m.bar_item) {
          end_menu_with(key == SDLK_RIGHT ? MenuOutcome::next : MenuOutcome::previous);
        } else if (key > 0 && key < 0x80) {
          const char16_t typed = detail::fold_mnemonic(static_cast<char16_t>(key));
          for (size_t i = 0; i < m.items.size(); ++i) {
            if (detail::menu_label_mnemonic(m.items[i].text) == typed &&
                choosable_row_at(m.layout, m.items,
                                 Point{m.layout.rows[i].left, m.layout.rows[i].top}) == std::optional<size_t>(i)) {
              end_menu_with(MenuOutcome::chosen, i);
              break;
            }
          }
        }
        return true;
      }
      case SDL_WINDOWEVENT:
        if (event.window.windowID != m.id) return false;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) paint_menu();
        return true;
      case SDL_QUIT:
        end_menu_with(MenuOutcome::dismissed);
        return false;
      default:
        return false;
    }
  }

  // The desktop's monitors from SDL's displays.
  static void read_monitors() {
    std::vector<SdlDisplay> displays;
    const int count = g_sdl->GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect bounds{}, usable{};
      if (g_sdl->GetDisplayBounds(i, &bounds) != 0) continue;
      if (g_sdl->GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
      SdlDisplay d;
      const char* name = g_sdl->GetDisplayName(i);
      d.name = name != nullptr ? name : "";
      d.bounds = Rect{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
      d.usable = Rect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
      float diagonal = 0, horizontal = 0, vertical = 0;
      if (g_sdl->GetDisplayDPI(i, &diagonal, &horizontal, &vertical) == 0) d.dpi = horizontal;
      SDL_DisplayMode mode;
      if (g_sdl->GetCurrentDisplayMode(i, &mode) == 0) d.refresh_hz = mode.refresh_rate;
      displays.push_back(std::move(d));
    }
    const env::Read scale = env::get(kScaleVariable);
    std::optional<uint32_t> forced;
    if (scale.kind == env::ReadKind::value) {
      forced = forced_dpi(scale.value);
      if (!forced) QEL_WARN(kLogTarget, "{}={} is not a scale factor from 0.5 to 8; ignored", kScaleVariable, scale.value);
    }
    set_monitors(monitors_from_displays(displays, forced));
  }

  // The icon's pixels, straight, as the SDL window's icon.
  static void show_icon(SDL_Window* window, Hicon icon) {
    auto image = icon::icon_image(icon);
    if (!image) return;
    std::vector<uint8_t> straight = image->pixels;
    for (size_t i = 0; i + 3 < straight.size(); i += 4) {
      const uint8_t a = straight[i + 3];
      for (size_t c = 0; c < 3; ++c) straight[i + c] = codec::unpremultiply(straight[i + c], a);
    }
    // BGRA bytes are SDL's ARGB8888 on little-endian machines.
    SDL_Surface* surface = g_sdl->CreateRGBSurfaceWithFormatFrom(straight.data(), static_cast<int>(image->width),
                                                                 static_cast<int>(image->height), 32,
                                                                 static_cast<int>(image->width * 4),
                                                                 SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return;
    g_sdl->SetWindowIcon(window, surface);
    g_sdl->FreeSurface(surface);
  }

  // A move or size the window manager made, as a step of the modal loop:
  // WM_ENTERSIZEMOVE before the first, WM_MOVING or WM_SIZING (whose
  // rectangle the procedure may change: it is given back to the window
  // manager), the set_window_pos sequence; WM_EXITSIZEMOVE after the quiet
  // time. A report of the rectangle the window has already is no step (it
  // answers our own move or size).
  void size_move_step(Hwnd hwnd, Shown& w, const Rect& reported, bool sizing) {
    if (reported == get_window_rect(hwnd)) return;
    if (!w.in_size_move) {
      w.in_size_move = true;
      send_message(hwnd, WM_ENTERSIZEMOVE, 0, 0);
      if (!is_window(hwnd)) return;
    }
    w.last_step = clock::source().now();
    Rect r = reported;
    send_message(hwnd, sizing ? WM_SIZING : WM_MOVING, sizing ? WMSZ_BOTTOMRIGHT : 0, reinterpret_cast<LParam>(&r));
    if (!is_window(hwnd)) return;
    applying_resize_ = r == reported ? hwnd : Hwnd{};
    set_window_pos(hwnd, Hwnd{}, r.left, r.top, r.width(), r.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | (sizing ? 0u : SWP_NOSIZE));
    applying_resize_ = Hwnd{};
  }

  void end_quiet_size_moves() {
    const clock::Instant now = clock::source().now();
    std::vector<Hwnd> ended;
    for (auto& [hwnd, w] : windows_) {
      if (w.in_size_move && now - w.last_step >= kSizeMoveQuiet) {
        w.in_size_move = false;
        ended.push_back(Hwnd{hwnd});
      }
    }
    for (Hwnd hwnd : ended) {
      if (is_window(hwnd)) send_message(hwnd, WM_EXITSIZEMOVE, 0, 0);
    }
  }

  // The window manager's close request, as the close button gives it.
  static void request_close(Hwnd hwnd) {
    if (auto posted = post_message(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); !posted) {
      QEL_WARN(kLogTarget, "the close request of window {} was lost: {}", hwnd.value, system_message(posted.error()));
    }
  }

  // The X class of every window: the application's identity (the shell
  // groups a process's windows under it), else SDL's own.
  static std::string app_class() { return utf8_lossy(notify::process_app_id()); }

  // Another X client destroyed the X window `x` (0: no such event). An
  // open menu is dismissed; a window of ours loses its SDL window and,
  // unless it is a popup (which its owner places and removes), hears the
  // close its close button gives. The window stays in `lost_` for a
  // while: one still shown then is shown anew (show_kept_windows).
  void on_x_destroyed(uint64_t x) {
    if (x == 0) return;
    if (menu_ && menu_->x_window == x) {
      end_menu_with(MenuOutcome::dismissed);
      return;
    }
    auto it = std::find_if(windows_.begin(), windows_.end(), [x](const auto& entry) { return entry.second.x_window == x; });
    if (it == windows_.end()) return;
    // SDL may have made the window again under a new X window.
    if (x11_window(g_sdl, it->second.window) != x) return;
    const Hwnd hwnd{it->first};
    const bool popup = it->second.popup;
    const Hwnd owner = it->second.owner;
    QEL_INFO(kLogTarget, "window {} was destroyed by another program: it closes", hwnd.value);
    g_sdl->DestroyWindow(it->second.window);
    windows_.erase(it);
    lost_.push_back(Lost{hwnd, clock::source().now()});
    if (popup) {
      give_keyboard_back(owner);
    } else {
      request_close(hwnd);
    }
  }

  // The windows whose requests found their X window gone: destroyed by
  // another client, as its DestroyNotify will say.
  void close_gone_windows() {
    for (const uint64_t x : take_x11_gone_resources()) on_x_destroyed(x);
  }

  // The lost windows whose time is up: one still shown (its close did not
  // hide or destroy it) gets a new SDL window.
  void show_kept_windows() {
    if (lost_.empty()) return;
    const clock::Instant now = clock::source().now();
    std::vector<Hwnd> kept;
    std::erase_if(lost_, [&](const Lost& lost) {
      if (now - lost.at < kLostWindowGrace) return false;
      if (is_window(lost.hwnd) && is_window_visible(lost.hwnd) && !windows_.contains(lost.hwnd.value)) {
        kept.push_back(lost.hwnd);
      }
      return true;
    });
    for (Hwnd hwnd : kept) {
      QEL_INFO(kLogTarget, "window {} stayed open after its close: it is shown again", hwnd.value);
      window_shown(hwnd);
    }
  }

  // Whether the next window event waiting gives the keyboard to a popup.
  bool focus_goes_to_popup() const {
    SDL_Event next;
    if (g_sdl->PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) != 1) return false;
    return next.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && shown_as_popup(next.window.windowID);
  }

  static uint32_t wake_event() { return g_wake_event.load(std::memory_order_relaxed); }

  static void push(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    g_sdl->PushEvent(&e);
  }

  // On the compositor's thread: a window's image changed.
  static void on_frame(Hwnd) { push(wake_event() + 1); }

  // A window the desktop shows: not a child, not message-only (owned
  // windows are shown too, each in an SDL window of its own).
  static bool is_desktop_window(Hwnd hwnd) {
    const detail::Window* record = detail::own(hwnd);
    return record != nullptr && record->top_level() && (record->style & WS_CHILD) == 0;
  }

  // An owned window without a caption: a popup over its owner.
  static bool is_popup(Hwnd hwnd) {
    const uint32_t style = static_cast<uint32_t>(get_window_long(hwnd, GWL_STYLE));
    return get_window_long(hwnd, GWLP_HWNDPARENT) != 0 && (style & WS_CAPTION) != WS_CAPTION;
  }

  bool shown_as_popup(uint32_t sdl_id) const {
    for (const auto& [hwnd, w] : windows_) {
      if (w.id == sdl_id) return w.popup;
    }
    return false;
  }

  Hwnd find(uint32_t sdl_id) const {
    for (const auto& [hwnd, w] : windows_) {
      if (w.id == sdl_id) return Hwnd{hwnd};
    }
    return {};
  }

  static SDL_SystemCursor sdl_cursor(uint32_t idc) {
    switch (idc) {
      case IDC_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
      case IDC_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
      case IDC_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
      case IDC_APPSTARTING: return SDL_SYSTEM_CURSOR_WAITARROW;
      case IDC_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
      case IDC_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
      case IDC_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
      case IDC_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
      case IDC_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
      case IDC_NO: return SDL_SYSTEM_CURSOR_NO;
      case IDC_HAND: return SDL_SYSTEM_CURSOR_HAND;
      default: return SDL_SYSTEM_CURSOR_ARROW;
    }
  }

  // SDL asks while it handles a press in a borderless window (on this
  // thread): the procedure's WM_NCHITTEST at that point decides whether the
  // window manager drags or sizes the window.
  static SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* area, void* data) {
    const Hwnd hwnd{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data))};
    if (!is_window(hwnd)) return SDL_HITTEST_NORMAL;
    const Point screen = client_to_screen(hwnd, Point{area->x, area->y});
    switch (send_message(hwnd, WM_NCHITTEST, 0, make_lparam(screen.x, screen.y))) {
      case HTCAPTION: return SDL_HITTEST_DRAGGABLE;
      case HTLEFT: return SDL_HITTEST_RESIZE_LEFT;
      case HTRIGHT: return SDL_HITTEST_RESIZE_RIGHT;
      case HTTOP: return SDL_HITTEST_RESIZE_TOP;
      case HTBOTTOM: return SDL_HITTEST_RESIZE_BOTTOM;
      case HTTOPLEFT: return SDL_HITTEST_RESIZE_TOPLEFT;
      case HTTOPRIGHT: return SDL_HITTEST_RESIZE_TOPRIGHT;
      case HTBOTTOMLEFT: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
      case HTBOTTOMRIGHT: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
      default: return SDL_HITTEST_NORMAL;
    }
  }

  // Mouse events come in the SDL window's client coordinates; the ones SDL
  // makes from touches carry the touch signature.
  void send_mouse(uint32_t window_id, int x, int y, uint32_t which, MouseInput input) {
    const Hwnd hwnd = find(window_id);
    if (!hwnd) return;
    // Above the client area lies the menu bar, when the window has one.
    input.screen = client_to_screen(hwnd, Point{x, y - windows_[hwnd.value].bar});
    input.window = hwnd;
    if (which == SDL_TOUCH_MOUSEID) input.extra_info = MI_WP_SIGNATURE | MI_WP_TOUCH;
    send_input(input);
  }

  void on_mouse_motion(const SDL_MouseMotionEvent& e) {
    send_mouse(e.windowID, e.x, e.y, e.which, MouseInput{WM_MOUSEMOVE});
  }

  void on_mouse_button(const SDL_MouseButtonEvent& e) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    MouseInput input;
    switch (e.button) {
      case SDL_BUTTON_LEFT: input.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
      case SDL_BUTTON_RIGHT: input.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
      case SDL_BUTTON_MIDDLE: input.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
      case SDL_BUTTON_X1:
      case SDL_BUTTON_X2:
        input.message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
        input.x_button = e.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
        break;
      default: return;
    }
    send_mouse(e.windowID, e.x, e.y, e.which, input);
  }

  // A notch is WHEEL_DELTA; finer wheels give parts of it. Positive is away
  // from the person (up) and to the right, as in SDL's unflipped events.
  void on_mouse_wheel(const SDL_MouseWheelEvent& e) {
    const Hwnd hwnd = find(e.windowID);
    const float sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    auto delta = [sign](float precise) { return static_cast<int32_t>(std::lround(precise * sign * WHEEL_DELTA)); };
    if (const int32_t dy = delta(e.preciseY); dy != 0) {
      send_input(MouseInput{WM_MOUSEWHEEL, get_cursor_pos(), dy, 0, 0, hwnd});
    }
    if (const int32_t dx = delta(e.preciseX); dx != 0) {
      send_input(MouseInput{WM_MOUSEHWHEEL, get_cursor_pos(), dx, 0, 0, hwnd});
    }
  }

  // A key-down takes the text SDL reports right after it (the desktop's
  // layout typed it), so translate_message gives those characters.
  void on_key(const SDL_KeyboardEvent& e) {
    const KeyPosition key = key_position(e.keysym.scancode, e.keysym.sym);
    if (key.vk == 0) return;  // no such key here
    KeyInput input{key.vk, key.scan, key.extended, e.type == SDL_KEYUP};
    input.altgr = e.keysym.scancode == SDL_SCANCODE_RALT && e.keysym.sym == SDLK_MODE;
    std::u16string text;
    // While the desktop's input method composes, its text commits the
    // composition rather than coming with the key.
    if (!input.up && !ime::composing()) {
      input.has_text = true;
      SDL_Event next;
      if (g_sdl->PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
          next.type == SDL_TEXTINPUT) {
        (void)g_sdl->PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        text = utf16_lossy(next.text.text);
        input.text = text;
      }
    }
    send_input(input);
  }

  void on_window_event(const SDL_WindowEvent& e) {
    const Hwnd hwnd = find(e.windowID);
    if (!hwnd) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A popup never takes the activation from its owner.
        if (!shown_as_popup(e.windowID) && get_active_window() != hwnd) set_foreground_window(hwnd);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        // Another program's window (or none) has the keyboard now, unless
        // one of ours takes it with the next event; the keyboard going to
        // one of our popups or an open menu leaves the activation where it
        // is.
        if (get_active_window() == hwnd && !menu_ && !focus_goes_to_popup()) {
          detail::deactivate_for_other_program(detail::current_queue(), Hwnd{});
        }
        break;
      case SDL_WINDOWEVENT_LEAVE:
        send_pointer_left();
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The new client size, kept with the window's frame around it.
        const Rect window_rect = get_window_rect(hwnd);
        const Rect client = get_client_rect(hwnd);
        const int32_t frame_w = window_rect.width() - client.width();
        const int32_t frame_h = window_rect.height() - client.height();
        Shown& w = windows_[hwnd.value];
        size_move_step(hwnd, w,
                       Rect{window_rect.left, window_rect.top, window_rect.left + e.data1 + frame_w,
                            window_rect.top + e.data2 - w.bar + frame_h},
                       true);
        if (is_window(hwnd) && w.bar > 0) show_bar(hwnd, w, true);
        break;
      }
      case SDL_WINDOWEVENT_MOVED: {
        // SDL's position is the client area's, or its bar's above it.
        const Rect window_rect = get_window_rect(hwnd);
        const Point origin = client_to_screen(hwnd, Point{0, -windows_[hwnd.value].bar});
        const int32_t x = e.data1 - (origin.x - window_rect.left), y = e.data2 - (origin.y - window_rect.top);
        size_move_step(hwnd, windows_[hwnd.value],
                       Rect{x, y, x + window_rect.width(), y + window_rect.height()}, false);
        break;
      }
      case SDL_WINDOWEVENT_EXPOSED: {
        Shown& w = windows_[hwnd.value];
        show_frame(hwnd, w, true);
        if (w.bar > 0) show_bar(hwnd, w, true);
        break;
      }
      case SDL_WINDOWEVENT_CLOSE:
        request_close(hwnd);
        break;
      default:
        break;
    }
  }

  // What lies beneath a shaped window: its owner's SDL surface, which holds
  // the owner's whole image (its menu bar too), and where that surface's
  // corner is on the screen.
  struct Beneath {
    SDL_Surface* surface = nullptr;
    Point origin;
    // Whether the screen point lies on the surface.
    bool covers(int32_t x, int32_t y) const {
      return surface != nullptr && x >= origin.x && y >= origin.y && x - origin.x < surface->w &&
             y - origin.y < surface->h;
    }
  };

  struct Blit {
    SDL_Window* window;
    std::vector<SDL_Rect>* rects;
    int top;  // the client image's first row in the SDL window (below a menu bar)
    ShapeMask* shape;  // a shaped window's current shape; null for another window
    Point origin;  // where a shaped window's corner belongs on the screen
    Beneath beneath;  // a shaped window's owner
    std::vector<uint8_t>* rows;  // scratch for the blended rows
  };

  // Copies the window's composed image into its SDL surface, inside the
  // damage, and updates those rectangles on screen; true when the image had
  // changed (or, with `whole`, when there is one).
  bool show_frame(Hwnd hwnd, Shown& w, bool whole) {
    Blit blit{w.window, &rects_, w.bar, w.shaped ? &w.shape : nullptr,
              w.shaped ? client_to_screen(hwnd, {0, 0}) : Point{}, {}, &rows_};
    if (w.shaped) {
      if (auto it = windows_.find(w.owner.value); it != windows_.end() && it->first != hwnd.value) {
        blit.beneath.surface = g_sdl->GetWindowSurface(it->second.window);
        blit.beneath.origin = client_to_screen(w.owner, {0, -it->second.bar});
      }
    }
    return gfx::take_window_output(hwnd, &SdlBackend::copy_to_surface, &blit, whole);
  }

  // Whether the image's pixel is in a shaped window's shape (see
  // kShapeAlphaCutoff).
  static bool in_shape(const Blit& blit, const draw::PixelView& image, uint32_t x, uint32_t y) {
    const uint8_t alpha = image.row(y)[x * 4 + 3];
    if (alpha >= kShapeAlphaCutoff) return true;
    return alpha > 0 && blit.beneath.covers(blit.origin.x + static_cast<int32_t>(x),
                                            blit.origin.y + blit.top + static_cast<int32_t>(y));
  }

  // Whether the image gives the window another shape than the one it has:
  // another size, or a pixel inside the damage (where alone the image
  // changed) that is in the shape now and was not before, or the other way
  // round. The stored shape becomes the image's.
  static bool shape_changed(const Blit& blit, ShapeMask& shape, const draw::PixelView& image,
                            std::span<const gfx::PixelRect> damage) {
    const auto in_shape = [&](uint32_t x, uint32_t y) -> uint8_t { return SdlBackend::in_shape(blit, image, x, y); };
    if (shape.width != image.width || shape.height != image.height) {
      shape.width = image.width;
      shape.height = image.height;
      shape.pixels.resize(static_cast<size_t>(image.width) * image.height);
      for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) shape.pixels[static_cast<size_t>(y) * image.width + x] = in_shape(x, y);
      }
      return true;
    }
    bool changed = false;
    for (const gfx::PixelRect& r : damage) {
      const uint32_t left = static_cast<uint32_t>(std::max(0, r.left)), top = static_cast<uint32_t>(std::max(0, r.top));
      const uint32_t right = std::min(static_cast<uint32_t>(std::max(0, r.right)), image.width);
      const uint32_t bottom = std::min(static_cast<uint32_t>(std::max(0, r.bottom)), image.height);
      for (uint32_t y = top; y < bottom; ++y) {
        uint8_t* stored = shape.pixels.data() + static_cast<size_t>(y) * image.width;
        for (uint32_t x = left; x < right; ++x) {
          const uint8_t now = in_shape(x, y);
          changed |= stored[x] != now;
          stored[x] = now;
        }
      }
    }
    return changed;
  }

  // Sets a shaped window's shape from the alpha of its whole image (which
  // must have the window's size). The shaping moves a window that it
  // reshapes for the first time or after a resize: its corner is put back.
  static void set_shape(const Blit& blit, const draw::PixelView& image) {
    // SDL takes the shape from a surface's alpha: one whose alpha is 255 in
    // the shape and 0 outside.
    std::vector<uint8_t>& mask = *blit.rows;
    mask.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        if (in_shape(blit, image, x, y)) mask[(static_cast<size_t>(y) * image.width + x) * 4 + 3] = 0xFF;
      }
    }
    SDL_Surface* shape = g_sdl->CreateRGBSurfaceWithFormatFrom(mask.data(), static_cast<int>(image.width),
                                                               static_cast<int>(image.height), 32,
                                                               static_cast<int>(image.width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (shape == nullptr) return;
    SDL_WindowShapeMode mode{};
    mode.mode = ShapeModeBinarizeAlpha;
    mode.parameters.binarizationCutoff = kShapeAlphaCutoff;
    if (g_sdl->SetWindowShape(blit.window, shape, &mode) != 0) {
      QEL_DEBUG(kLogTarget, "a popup window keeps its shape: {}", g_sdl->GetError());
    }
    g_sdl->FreeSurface(shape);
    g_sdl->SetWindowPosition(blit.window, blit.origin.x, blit.origin.y);
  }

  // The rectangle of a shaped window's image, made opaque into `blit.rows`
  // (ARGB8888, (right - left) pixels a row): a pixel over the owner is
  // blended over the owner's pixel there; another translucent one is
  // un-premultiplied, so that the edge of a rounded panel keeps the panel's
  // colour rather than darkening towards black.
  static void opaque_rows(const Blit& blit, const draw::PixelView& image, int left, int top, int right, int bottom) {
    const size_t width = static_cast<size_t>(right - left);
    std::vector<uint8_t>& out = *blit.rows;
    out.resize(width * static_cast<size_t>(bottom - top) * 4);
    std::vector<uint8_t> under(width * 4);
    const Beneath& beneath = blit.beneath;
    for (int y = top; y < bottom; ++y) {
      const uint8_t* in = image.row(static_cast<uint32_t>(y)) + static_cast<size_t>(left) * 4;
      uint8_t* row = out.data() + static_cast<size_t>(y - top) * width * 4;
      std::memcpy(row, in, width * 4);
      // The owner's pixels beneath this row, from `first` to `last`.
      const int32_t screen_y = blit.origin.y + blit.top + y;
      int32_t first = 0, last = 0;
      if (beneath.covers(beneath.origin.x, screen_y)) {
        first = std::max<int32_t>(left, beneath.origin.x - blit.origin.x);
        last = std::min<int32_t>(right, beneath.origin.x + beneath.surface->w - blit.origin.x);
      }
      if (last > first) {
        SDL_Surface* s = beneath.surface;
        const auto* from = static_cast<const uint8_t*>(s->pixels) +
                           static_cast<ptrdiff_t>(screen_y - beneath.origin.y) * s->pitch +
                           static_cast<ptrdiff_t>(blit.origin.x + first - beneath.origin.x) * s->format->BytesPerPixel;
        g_sdl->ConvertPixels(last - first, 1, s->format->format, from, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                             under.data() + static_cast<size_t>(first - left) * 4, static_cast<int>(width * 4));
      }
      for (int x = left; x < right; ++x) {
        uint8_t* p = row + static_cast<size_t>(x - left) * 4;
        const uint32_t alpha = p[3];
        if (alpha == 0xFF) continue;
        if (x >= first && x < last) {
          const uint8_t* q = under.data() + static_cast<size_t>(x - left) * 4;
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + (q[c] * (255 - alpha) + 127) / 255);
        } else if (alpha > 0) {
          for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255 + alpha / 2) / alpha));
        }
        p[3] = 0xFF;
      }
    }
  }

  static void copy_to_surface(void* context, const draw::PixelView& image, std::span<const gfx::PixelRect> damage) {
    auto& blit = *static_cast<Blit*>(context);
    SDL_Surface* surface = g_sdl->GetWindowSurface(blit.window);
    if (!surface) return;
    if (blit.shape != nullptr && !damage.empty() && static_cast<int>(image.width) == surface->w &&
        static_cast<int>(image.height) == surface->h && shape_changed(blit, *blit.shape, image, damage)) {
      set_shape(blit, image);
    }
    blit.rects->clear();
    if (SDL_MUSTLOCK(surface)) g_sdl->LockSurface(surface);
    for (const gfx::PixelRect& r : damage) {
      const int left = std::max(0, r.left), top = std::max(0, r.top);
      const int right = std::min({r.right, static_cast<int>(image.width), surface->w});
      const int bottom = std::min({r.bottom, static_cast<int>(image.height), surface->h - blit.top});
      if (right <= left || bottom <= top) continue;
      auto* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(top + blit.top) * surface->pitch +
                  static_cast<ptrdiff_t>(left) * surface->format->BytesPerPixel;
      // The composed image is premultiplied BGRA, which is SDL's ARGB8888
      // on little-endian machines; SDL converts to the surface's format.
      // A shaped window's translucent pixels are first made opaque: over
      // what lies beneath.
      const uint8_t* src = image.row(static_cast<uint32_t>(top)) + static_cast<size_t>(left) * 4;
      int src_pitch = static_cast<int>(image.stride);
      if (blit.shape != nullptr) {
        opaque_rows(blit, image, left, top, right, bottom);
        src = blit.rows->data();
        src_pitch = (right - left) * 4;
      }
      g_sdl->ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_ARGB8888, src, src_pitch,
                           surface->format->format, dst, surface->pitch);
      blit.rects->push_back(SDL_Rect{left, top + blit.top, right - left, bottom - top});
    }
    if (SDL_MUSTLOCK(surface)) g_sdl->UnlockSurface(surface);
    if (!blit.rects->empty()) {
      g_sdl->UpdateWindowSurfaceRects(blit.window, blit.rects->data(), static_cast<int>(blit.rects->size()));
    }
  }

  const uint32_t thread_id_;
  std::unordered_map<uint64_t, Shown> windows_;
  std::vector<SDL_Rect> rects_;
  std::vector<uint8_t> rows_;
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors_{};
  Hwnd applying_resize_;
  uint64_t shown_count_ = 0;
  // The windows whose X window another program destroyed, and when.
  struct Lost {
    Hwnd hwnd;
    clock::Instant at;
  };
  std::vector<Lost> lost_;
  std::unique_ptr<OpenMenu> menu_;
  SdlDrops drops_{g_sdl};
};

}  // namespace

std::shared_ptr<Backend> create_backend(std::string* error) {
  g_sdl = load_sdl_library(error);
  if (!g_sdl) return nullptr;
  // Each window's close request is its own event, and SIGINT and SIGTERM
  // are the window system's (end_signals.h), as under the headless backend.
  g_sdl->SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  g_sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window surfaces are the display's own framebuffers: SDL then never
  // makes a shown window again for a renderer's visual, which would put it
  // over the popups it owns.
  g_sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (g_sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = g_sdl->GetError();
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing: a run
  // there would go on with windows no one can see or close.
  const char* driver = g_sdl->GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && is_invisible_driver(driver) && (asked == nullptr || std::string_view(asked) != driver)) {
    if (error) *error = fmt::format(kNoDisplay, driver);
    g_sdl->QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  start_x11(g_sdl);
  if (g_wake_event.load(std::memory_order_relaxed) == 0) {
    const uint32_t first = g_sdl->RegisterEvents(2);
    if (first == static_cast<uint32_t>(-1)) {
      if (error) *error = "no SDL user events left";
      g_sdl->QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
    g_wake_event.store(first, std::memory_order_relaxed);
  }
  return std::make_shared<SdlBackend>();
}

namespace testing {
uint32_t sdl_window_id(Hwnd hwnd) {
  SdlBackend* backend = g_instance.load(std::memory_order_acquire);
  return backend ? backend->sdl_window_id_for_testing(hwnd) : 0;
}
}  // namespace testing

}  // namespace os::window::sdl
