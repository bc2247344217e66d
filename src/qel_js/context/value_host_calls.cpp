/*
 * Gives script callbacks, native wrappers, futures and cleanups their host-side entry points by
 * handing each request, with the frame's context, to the callbacks, native_functions or reactive
 * layer. Operations that answer a HostResult carry failure in it, while spawn answers nothing and
 * so settles a failure itself. Callables given to make_function and on_cleanup are moved into
 * closures, because they run after the call that took them has returned.
 */
#include "qel_js/context/value_host_calls.h"

#include <utility>

namespace qel_js::inline context::value_host {

std::shared_ptr<native_functions::NativeObject> ScriptValueHost::native_object_of(JSValueConst v) const {
  return native_functions::native_object_of(f_.ctx, v);
}

std::string ScriptValueHost::wrapper_description(JSValueConst v) const {
  std::string name = native_functions::wrapper_class_name(f_.ctx, v);
  // An empty class name stays empty, so that no caller gets a bare "a "; the name "Blob" would
  // give "a Blob".
  return name.empty() ? std::string() : "a " + name;
}

std::shared_ptr<callbacks::CallTarget> ScriptValueHost::callback_of(JSValueConst v) const {
  return callbacks::make_function_handle(f_.ctx, v);
}

std::shared_ptr<callbacks::CallTarget> ScriptValueHost::hold_value(JSValueConst v) const {
  return callbacks::make_value_handle(f_.ctx, v);
}

HostResult<handles::Value> ScriptValueHost::make_function(std::function<void(ScriptValueHost&)> callable) {
  auto body = [callable = std::move(callable)](JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv,
                                               bool, std::span<const JSValue>) -> JSValue {
    // The frame and host live on this call's stack, so callable must not keep the reference past
    // its return.
    JsHostFrame frame{ctx, argc, argc > 0 ? argv : nullptr, this_val, JS_UNDEFINED};
    ScriptValueHost host(frame);
    callable(host);
    return JS_UNDEFINED;
  };
  handles::Value fn(f_.ctx, native_functions::new_native_function(f_.ctx, {"", 0}, std::move(body)));
  if (fn.is_exception()) return std::unexpected(thrown());
  return fn;
}

HostResult<handles::Value> ScriptValueHost::wrap_object(std::shared_ptr<native_functions::NativeObject> object) {
  return native_functions::wrap(*this, std::move(object));
}

HostResult<handles::Value> ScriptValueHost::wrap_constructed(std::shared_ptr<native_functions::NativeObject> object) {
  return native_functions::wrap_for_constructor(*this, std::move(object));
}

void ScriptValueHost::spawn(native_functions::PendingFuture future) {
  // The 0 means that no promise is tied to the future. A failure's exception is taken off the
  // context so that it cannot surface in later, unrelated work.
  if (!native_functions::queue_spawn(f_.ctx, std::move(future), 0)) handles::take_exception(f_.ctx);
}

CleanupHandle ScriptValueHost::on_cleanup(std::move_only_function<void()> callable) {
  namespace reactive = qel_core::reactive;
  if (reactive::try_current_runtime() == nullptr) return {};
  // The callable runs at most once: when the owner is cleaned, unless the
  // handle withdraws it first.
  return CleanupHandle(reactive::register_cleanup(reactive::make_cleanup(
      [callable = std::move(callable)]() mutable {
        // The callable is moved out before it is invoked, so a repeated or nested run finds it
        // empty.
        if (callable) std::exchange(callable, nullptr)();
      })));
}

}  // namespace qel_js::context::value_host
