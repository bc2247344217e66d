#include "qel_js/ui/reactive_exports.h"

#include "qel_js/context/handles.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::reactive_exports {
namespace {

namespace reactive = qel_core::reactive;

constexpr const char* kNoState = "the reactive runtime is not set up";

JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

state::JsContextState* state_or_throw(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || st->reactive == nullptr) JS_ThrowInternalError(ctx, "%s", kNoState);
  return st != nullptr && st->reactive != nullptr ? st : nullptr;
}

}  // namespace

JSValue signal(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  std::optional<signals::Equality> equality = signals::equality_of_options(ctx, arg(argc, argv, 1));
  if (!equality) return JS_EXCEPTION;
  return signals::new_signal_object(ctx, *st, arg(argc, argv, 0), *equality);
}

JSValue computed(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  std::optional<signals::Equality> equality = signals::equality_of_options(ctx, arg(argc, argv, 1));
  if (!equality) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, *st, arg(argc, argv, 0), *equality);
}

JSValue effect(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  signals::create_script_effect(ctx, *st, arg(argc, argv, 0));
  return signals::finish_call(ctx, *st, JS_UNDEFINED);
}

JSValue batch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  reactive::RuntimeScope scope(*st->reactive);
  const reactive::BatchToken token = reactive::open_batch(false);
  JSValue result = JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
  if (JS_IsException(result)) {
    signals::keep_exception(ctx, *st, handles::take_exception(ctx), reactive::kNone, false);
    result = JS_UNDEFINED;
  }
  reactive::end_batch(token);
  return signals::finish_call(ctx, *st, result);
}

JSValue untracked(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  reactive::RuntimeScope scope(*st->reactive);
  const reactive::ObserverGuard guard = reactive::suspend_observer();
  JSValue result = JS_Call(ctx, arg(argc, argv, 0), JS_UNDEFINED, 0, nullptr);
  reactive::restore_observer(guard);
  return result;
}

JSValue cleanup(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState* st = state_or_throw(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  JSValueConst function = arg(argc, argv, 0);
  signals::add_script_cleanup(ctx, *st, function);
  return JS_DupValue(ctx, function);
}

}  // namespace qel_js::ui::reactive_exports
