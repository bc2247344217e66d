/*
 * Splits setting the scrollbar theme in two: the argument is decoded at the call, so a bad one
 * comes back as an error, and the returned operation later queues a task with the theme and the
 * view hook on the current runtime's executor.
 */
#include "qel_base/scrollbar/set_theme.h"

#include <memory>
#include <optional>
#include <utility>

#include "qel_base/scrollbar/theme.h"
#include "qel_core/executor/task.h"
#include "qel_core/system/service_error.h"
#include "qel_util/panic.h"

namespace qel_base::scrollbar {

namespace ex = qel_core::executor;
namespace r = qel_core::reactive;

inline constexpr std::string_view kNoExecutorMessage = "the core sets the executor";

std::expected<qel_core::components::library::ModuleOperation, std::string> set_theme(
    std::span<const decode::Input> arguments, qel_core::components::library::ViewScrollbarHook hook) {
  std::optional<messages::ScrollbarTheme> theme;
  if (!arguments.empty()) {
    const decode::Input& in = arguments.front();
    decode::ValueKind kind = in.host.kind(in.value);
    // A missing, undefined or null argument leaves `theme` empty, and the task then goes out
    // without a theme.
    if (kind != decode::ValueKind::Undefined && kind != decode::ValueKind::Null) {
      decode::DecodeResult<messages::ScrollbarTheme> decoded = decode_theme(in);
      if (!decoded) {
        return std::unexpected(qel_core::system::invalid_arg_error(kSetThemeCall, kThemeArgument, decoded.error()).message);
      }
      theme = std::move(*decoded);
    }
  }
  return [hook, theme = std::move(theme)]() {
    r::ReactiveRuntime* runtime = r::try_current_runtime();
    if (runtime == nullptr || !runtime->executor) qel_util::invariant_stop(kNoExecutorMessage);
    ex::TaskRecord record;
    record.kind = ex::TaskRecord::Kind::ScrollbarTheme;
    ex::ScrollbarHooksTask task;
    task.view_hook = hook;
    // Copied, not moved: the operation keeps its own theme and can run again.
    if (theme) task.theme = r::make_value<messages::ScrollbarTheme>(*theme);
    record.payload = std::move(task);
    runtime->executor->enqueue_and_notify(std::move(record));
  };
}

}  // namespace qel_base::scrollbar
