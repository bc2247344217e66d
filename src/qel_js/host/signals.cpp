#include <algorithm>
#include <cstdint>

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/runtime.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::host {
namespace {

// Writes the value that `make(ctx)` builds inside the entry into the device
// signal; effects that the write makes due run before it returns. Nothing
// is built when the entry does not run (a stopped VM).
template <class Make>
void write_device_value(JsHost& host, DeviceValue which, Make make) {
  enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    handles::Value value(ctx, make(ctx));
    signals::write_signal(ctx, *st, st->environment_slots[kDeviceSlots[static_cast<size_t>(which)]], value.get());
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    report_pending_exception(host, ctx, result);
    JS_FreeValue(ctx, result);
  });
}

// {fps, refreshRate, dropped, memory}, in that order; undefined (with the
// exception discarded) when a step fails.
JSValue snapshot_object(JSContext* ctx, const qel_core::ambient::FrameStatsFigures& figures) {
  auto number = [&](double x) { return globals::integer_or_float(ctx, x); };
  auto optional = [&](const auto& x) { return x ? number(static_cast<double>(*x)) : JS_NULL; };
  const std::pair<const char*, JSValue> properties[] = {
      {"fps", number(figures.third)},
      {"refreshRate", optional(figures.second)},
      {"dropped", number(figures.fourth)},
      {"memory", optional(figures.first)},
  };
  JSValue object = globals::plain_object(ctx, properties);
  if (!JS_IsException(object)) return object;
  handles::take_exception(ctx);
  return JS_UNDEFINED;
}

}  // namespace

JSValue device_signal(JSContext* ctx, DeviceValue which) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  return JS_DupValue(ctx, st->environment_signals[kDeviceSlots[static_cast<size_t>(which)]].get());
}

void update_perf_overlay(JsHost& host, const qel_core::ambient::FrameStatsSummary& snapshot) {
  write_device_value(host, DeviceValue::PerfStats, [&](JSContext* ctx) {
    return snapshot ? snapshot_object(ctx, *snapshot) : JS_NULL;
  });
}

void set_fps_enabled(JsHost& host, bool on) {
  write_device_value(host, DeviceValue::FpsEnabled, [on](JSContext*) { return on ? JS_TRUE : JS_FALSE; });
}

void set_input_modality(JsHost& host, bool pointer) {
  write_device_value(host, DeviceValue::InputModality, [pointer](JSContext* ctx) {
    return JS_NewString(ctx, pointer ? kPointerModality : kKeyboardModality);
  });
}

MemoryUsage memory_usage(JsHost& host) {
  MemoryUsage usage;
  if (!host.context.borrow()->has_value()) return usage;
  enter_lock_only(host, [&](JSContext* ctx) {
    JSMemoryUsage figures{};
    JS_ComputeMemoryUsage(JS_GetRuntime(ctx), &figures);
    usage.heap_bytes = static_cast<uint64_t>(std::max<int64_t>(figures.malloc_size, 0));
    usage.objects = static_cast<uint64_t>(std::max<int64_t>(figures.obj_count, 0));
  });
  return usage;
}

void collect_garbage(JsHost& host) {
  enter_js(host, [&](JSContext* ctx) {
    JS_RunGC(JS_GetRuntime(ctx));
    // The collector's finalizers disposed the nodes of the wrappers it
    // freed; the arena gives back the free slots at its end.
    state::JsContextState* st = state::context_state(ctx);
    if (st != nullptr && st->reactive != nullptr) qel_core::reactive::trim_arena(*st->reactive);
    // The heap is not growing now: the segment of pages taken ahead for
    // its growth goes back until it grows again.
    if (auto vm = host.vm.borrow(); *vm) (*vm)->account.pages.release_ahead();
  });
}

}  // namespace qel_js::host
