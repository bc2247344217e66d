/*
 * Keeps one signal per device value on the context state and lets the host write to it from
 * outside script. A signal is made the first time device_signal is asked for it, and later calls
 * return the same one, so script that read it earlier sees the host's writes. Both setters go
 * through write_device_value, which builds the value and stores it within one entry. Memory
 * figures are read in a separate entry and touch no signal.
 */
#include <algorithm>
#include <cstdint>

#include "qel_js/globals.h"
#include "qel_js/host.h"
#include "qel_js/signals.h"
#include "qel_js/state.h"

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
    handles::Value signal(ctx, device_signal(ctx, which));
    if (signal.is_exception()) {
      report_pending_exception(host, ctx, signal.get());
      return;
    }
    handles::Value value(ctx, make(ctx));
    if (auto handle = signals::live_signal(ctx, *st, signal.get())) signals::write_signal(ctx, *st, *handle, value.get());
  });
}

// {fps, refreshRate, dropped, memory}, in that order; undefined (with the
// exception discarded) when a step fails.
JSValue snapshot_object(JSContext* ctx, const qel_core::element::ambient::FrameStatsFigures& figures) {
  handles::Value object(ctx, JS_NewObject(ctx));
  auto number = [&](double x) { return globals::integer_or_float(ctx, x); };
  auto optional = [&](const auto& x) { return x ? number(static_cast<double>(*x)) : JS_NULL; };
  // All four values exist before the first is stored, so the loop visits each one even after a
  // failure, either handing it over or freeing it.
  const std::pair<const char*, JSValue> properties[] = {
      {"fps", number(figures.third)},
      {"refreshRate", optional(figures.second)},
      {"dropped", number(figures.fourth)},
      {"memory", optional(figures.first)},
  };
  bool made = !object.is_exception();
  for (const auto& [name, value] : properties) {
    if (made && !JS_IsException(value)) {
      // Defining the property takes over the value's reference even when it fails, so only the
      // other branch frees.
      made = JS_DefinePropertyValueStr(ctx, object.get(), name, value, JS_PROP_C_W_E) >= 0;
    } else {
      JS_FreeValue(ctx, value);
      made = false;
    }
  }
  if (!made) {
    handles::take_exception(ctx);
    return JS_UNDEFINED;
  }
  return object.release();
}

}  // namespace

JSValue device_signal(JSContext* ctx, DeviceValue which) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  handles::HeldValue& slot = st->device_signals[static_cast<size_t>(which)];
  if (!slot) {
    const JSValue initial = which == DeviceValue::FpsEnabled ? JS_FALSE : JS_NULL;
    handles::Value made(ctx, signals::new_signal_object(ctx, *st, initial));
    if (made.is_exception()) return JS_EXCEPTION;
    // A failed creation returned above with the slot still empty, so the next call tries again.
    slot = handles::HeldValue(std::move(made));
  }
  // The slot keeps its own reference and the caller owns the one returned.
  return JS_DupValue(ctx, slot.get());
}

void update_perf_overlay(JsHost& host, const qel_core::element::ambient::FrameStatsSummary& snapshot) {
  write_device_value(host, DeviceValue::PerfStats, [&](JSContext* ctx) {
    return snapshot ? snapshot_object(ctx, *snapshot) : JS_NULL;
  });
}

void set_fps_enabled(JsHost& host, bool on) {
  write_device_value(host, DeviceValue::FpsEnabled, [on](JSContext*) { return on ? JS_TRUE : JS_FALSE; });
}

MemoryUsage memory_usage(JsHost& host) {
  MemoryUsage usage;
  enter_lock_only(host, [&](JSContext* ctx) {
    JSMemoryUsage figures{};
    JS_ComputeMemoryUsage(JS_GetRuntime(ctx), &figures);
    // The engine's figures are signed; a negative one becomes 0 here, since a plain cast of -1
    // would give 18446744073709551615.
    usage.heap_bytes = static_cast<uint64_t>(std::max<int64_t>(figures.malloc_size, 0));
    usage.objects = static_cast<uint64_t>(std::max<int64_t>(figures.obj_count, 0));
  });
  return usage;
}

}  // namespace qel_js::host
