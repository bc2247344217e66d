/*
 * Parses a keystroke, stops on one that has a platform role, and registers the rest with the
 * executor until the calling run's cleanup removes it. The executor is held weakly: registration
 * and cleanup both lock it first and do nothing once it is gone.
 */
#include "qel_base/keys/bind.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>

#include "qel_core/executor/key_bindings.h"
#include "qel_core/input/keymap.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/panic.h"

namespace qel_base::keys {

namespace ex = qel_core::executor;
namespace r = qel_core::reactive;

namespace {
constexpr std::string_view kOnKey = "on_key: ";
}

void bind_for_run(const std::weak_ptr<ex::TaskExecutor>& executor, std::string keystroke, uint8_t flag,
                  std::function<void()> handler) {
  const std::shared_ptr<ex::TaskExecutor> list = executor.lock();
  if (!list) return;
  // Parsing and the role message read this text before the binding takes over the shared pointer,
  // so the move further down has to stay after them.
  auto text = std::make_shared<const std::string>(std::move(keystroke));
  std::expected<qel_core::input::Keystroke, std::string> parsed = qel_core::input::parse_keystroke(*text, false);
  if (!parsed) qel_util::invariant_stop(std::string(kOnKey) + parsed.error());
  if (std::optional<std::string_view> role =
          qel_core::input::role_description(*parsed, qel_core::input::PlatformKind::Windows)) {
    qel_util::invariant_stop(fmt::format("{}{} cannot be bound: {}", kOnKey, *text, *role));
  }
  ex::KeyBinding binding;
  binding.keystroke = std::move(text);
  binding.parsed = *parsed;
  binding.flag = flag;
  binding.options = ex::kForFocusOption;
  binding.handler = std::make_shared<const std::function<void()>>(std::move(handler));
  binding.scope = r::current_owner_handle();
  // The cleanup knows the binding only by this id, so it is registered after the call.
  const uint32_t id = ex::bind_key(*list, std::move(binding));
  r::on_cleanup(r::make_cleanup([executor, id] {
    if (const std::shared_ptr<ex::TaskExecutor> e = executor.lock()) ex::unbind_key(*e, id);
  }));
}

}  // namespace qel_base::keys
