/*
 * When the environment asks for it, registers two factories whose instances report what they
 * receive through the log, where a test can read it. Each instance is created with its view's id,
 * which tags its log lines. The drawn one keeps a parsed colour between a prop change and the next
 * paint. The other owns a window, and the id stored in that window's user data is how the window
 * procedure knows which view it logs for.
 */
#include "runner/test_components.h"

#include <memory>
#include <optional>
#include <string>

#include "os/draw/device_context.h"
#include "os/env/env.h"
#include "os/window/links.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/css/color.h"
#include "qel_platform_windows/native/registry.h"
#include "qel_util/log.h"

namespace runner {
namespace {

namespace native = qel_platform_windows::native;
namespace w = os::window;

inline constexpr std::string_view kLogTarget = "runner::test_components";
inline constexpr std::string_view kColorProp = "color";

class Swatch final : public native::NativeInstance {
 public:
  explicit Swatch(std::uint32_t node) : node_(node) {}

  void paint(os::draw::DeviceContext& context, float width, float height) override {
    // With no colour held, the view is left untouched instead of being filled with a default.
    if (!color_) return;
    // Takes one byte of the packed colour as 0 to 1: for 0x22c55eff, shift 24 gives 0x22, so 34 /
    // 255 is about 0.13 for red, and shift 0 gives alpha 1.
    const auto channel = [this](int shift) { return static_cast<float>((*color_ >> shift) & 0xFF) / 255.0f; };
    auto brush = context.create_solid_color_brush({channel(24), channel(16), channel(8), channel(0)});
    if (brush) context.fill_rectangle({0, 0, width, height}, **brush);
  }

  void set_prop(std::string_view name, const qel_util::JsonValue* value) override {
    if (value == nullptr) {
      QEL_INFO(kLogTarget, "swatch {}: {} removed", node_, name);
    } else {
      QEL_INFO(kLogTarget, "swatch {}: {} = {}", node_, name, qel_util::json::to_string(*value));
    }
    // Other props are logged above but change nothing here. A removed colour, or one that is not a
    // string, clears the held value, so the next paint draws nothing.
    if (name != kColorProp) return;
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    color_ = text != nullptr ? qel_core::css::parse_color(*text) : std::nullopt;
  }

 private:
  std::uint32_t node_;
  std::optional<qel_core::css::PackedColor> color_;  // 0xRRGGBBAA
};

class SwatchComponent final : public native::NativeComponent {
 public:
  std::unique_ptr<native::NativeInstance> create(const native::NativeContext& context) override {
    return std::make_unique<Swatch>(context.view_id);
  }
};

inline constexpr std::u16string_view kWindowClass = u"QelTestComponentWindow";

// Logs where the window went, in its parent's client pixels.
w::LResult window_proc(w::Hwnd hwnd, std::uint32_t message, w::WParam wparam, w::LParam lparam) {
  if (message == w::WM_WINDOWPOSCHANGED) {
    const auto node = w::get_window_long(hwnd, w::GWLP_USERDATA);
    if (!w::is_window_visible(hwnd)) {
      QEL_INFO(kLogTarget, "window {}: hidden", node);
    } else {
      const w::Rect screen = w::get_window_rect(hwnd);
      const w::Hwnd parent = w::get_ancestor(hwnd, w::GA_PARENT);
      // The window rectangle is in screen pixels, so the parent's client origin is subtracted:
      // left 130 with an origin at 100 logs 30. Without a parent the origin is (0, 0) and screen
      // pixels are logged.
      const w::Point origin = parent ? w::client_to_screen(parent, {0, 0}) : w::Point{};
      QEL_INFO(kLogTarget, "window {}: at ({}, {}), {} x {}", node, screen.left - origin.x, screen.top - origin.y,
               screen.width(), screen.height());
    }
  }
  // The message still goes on to the default procedure, which derives the size and move messages
  // from it.
  return w::def_window_proc(hwnd, message, wparam, lparam);
}

// A component shown by a window of its own.
class TestWindow final : public native::NativeInstance {
 public:
  // The window starts hidden, as its style lacks the visible flag. If creation fails the handle
  // stays null, window() returns nullopt and the destructor has nothing to destroy.
  explicit TestWindow(std::uint32_t node) {
    auto made = w::create_window({.class_name = std::u16string(kWindowClass), .style = w::WS_POPUP});
    if (!made) return;
    window_ = *made;
    (void)w::set_window_long(window_, w::GWLP_USERDATA, node);
  }
  ~TestWindow() override {
    if (window_) (void)w::destroy_window(window_);
  }
  std::optional<os::Hwnd> window() override {
    if (!window_) return std::nullopt;
    return window_;
  }

 private:
  w::Hwnd window_{};
};

class TestWindowComponent final : public native::NativeComponent {
 public:
  std::unique_ptr<native::NativeInstance> create(const native::NativeContext& context) override {
    return std::make_unique<TestWindow>(context.view_id);
  }
};

}  // namespace

void register_test_components() {
  const std::optional<std::string> wanted = os::env::get_raw(kTestComponentsVariable);
  // Exactly "1" turns the components on; unset or other text registers nothing.
  if (!wanted || *wanted != "1") return;
  native::register_component(std::string(kSwatchName), std::make_shared<SwatchComponent>());
  (void)w::register_class({std::u16string(kWindowClass), 0, window_proc});
  native::register_component(std::string(kWindowName), std::make_shared<TestWindowComponent>());
}

}  // namespace runner
