#include "qel_js/context/env.h"

#include <cmath>

#include "qel_js/host/host.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline context::env {

void replace_number_map(JSContext* ctx, std::shared_ptr<const NumberMap> map) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr || !map) return;
  {
    auto numbers = st->numbers.borrow_mut();
    if (numbers->map && (numbers->map == map || *numbers->map == *map)) return;
    numbers->map = map;
  }
  for (const auto& [name, value] : *map) {
    signals::ReactiveHandle handle;
    {
      auto numbers = st->numbers.borrow_mut();
      auto it = numbers->signals.find(name);
      if (it == numbers->signals.end()) {
        it = numbers->signals.emplace(name, signals::create_signal_node(ctx, *st, JS_UNDEFINED)).first;
      }
      handle = it->second;
    }
    const double d = value;
    JSValue number = (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) ? JS_NewInt32(ctx, static_cast<int32_t>(d))
                                                                              : JS_NewFloat64(ctx, d);
    signals::write_signal(ctx, *st, handle, number);
  }
}

std::optional<signals::ReactiveHandle> number_signal(JSContext* ctx, std::string_view name) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return std::nullopt;
  auto numbers = st->numbers.borrow();
  auto it = numbers->signals.find(name);
  if (it == numbers->signals.end()) return std::nullopt;
  return it->second;
}

}  // namespace qel_js::context::env

namespace qel_js::host {

void apply_number_map(JsHost& host, std::shared_ptr<const env::NumberMap> map) {
  enter_js(host, [&](JSContext* ctx) { env::replace_number_map(ctx, std::move(map)); });
}

}  // namespace qel_js::host
