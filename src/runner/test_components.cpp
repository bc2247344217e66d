#include "runner/test_components.h"

#include <memory>
#include <optional>
#include <string>

#include "os/draw/device_context.h"
#include "os/env/env.h"
#include "qel_core/css/color.h"
#include "qel_platform_windows/native/registry.h"
#include "qel_util/log.h"

namespace runner {
namespace {

namespace native = qel_platform_windows::native;

inline constexpr std::string_view kLogTarget = "runner::test_components";
inline constexpr std::string_view kColorProp = "color";

class Swatch final : public native::NativeInstance {
 public:
  explicit Swatch(std::uint32_t node) : node_(node) {}

  void paint(os::draw::DeviceContext& context, float width, float height) override {
    if (!color_) return;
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

}  // namespace

void register_test_components() {
  const std::optional<std::string> wanted = os::env::get_raw(kTestComponentsVariable);
  if (!wanted || *wanted != "1") return;
  native::register_component(std::string(kSwatchName), std::make_shared<SwatchComponent>());
}

}  // namespace runner
