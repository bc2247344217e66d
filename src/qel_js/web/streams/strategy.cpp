/*
 * Implements the two queuing strategy classes and reads strategy arguments handed in by script.
 * Both constructors funnel into one routine that stores a converted high water mark in a record,
 * which the getters reach again through a brand check. The `size` getters hand out function
 * objects kept per slot in the context's cache, not per instance. Separately,
 * read_queuing_strategy turns any script object into a StrategyInit, and high_water_mark_or then
 * applies the default and the range check.
 */
#include "qel_js/web/streams/strategy.h"

#include <array>
#include <cmath>
#include <memory>

#include "qel_js/context/state.h"

namespace qel_js::web {

// The first call for a slot creates the function and later calls clone the stored handle, so
// script sees the same function object each time. Each slot must keep to one `entry`, because a
// filled slot ignores the argument.
JsResult<Held> cached_function(JSContext* ctx, size_t slot, JSCFunction* entry) {
  WebCache* cache = ensure_intrinsics(ctx);
  if (cache == nullptr) return std::unexpected(Pending{});
  // Slot 3 on an empty cache grows it to 4 cells. Growth may move the cells, so the reference
  // below is taken only afterwards.
  if (cache->functions.size() <= slot) cache->functions.resize(slot + 1);
  Held& cell = cache->functions[slot];
  if (!JS_IsFunction(ctx, cell.get())) {
    JSValue made = JS_NewCFunction(ctx, entry, "size", 1);
    // Leaving before the assignment keeps the cell unfilled, so a later call tries again.
    if (JS_IsException(made)) return std::unexpected(Pending{});
    cell = Held(ctx, made);
  }
  return cell.clone();
}

}  // namespace qel_js::web

namespace qel_js::web::streams {
namespace {

// Used by the highWaterMark getter, which both classes share and which therefore cannot name one
// of them.
constexpr const char* kAnyStrategyName = "queuing strategy";
constexpr const char* kCountName = "CountQueuingStrategy";
constexpr const char* kByteLengthName = "ByteLengthQueuingStrategy";

JSValue byte_length_size(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return JS_GetPropertyStr(ctx, arg(argc, argv, 0), "byteLength");
}

JSValue count_size(JSContext* ctx, JSValueConst, int, JSValueConst*) noexcept { return JS_NewInt32(ctx, 1); }

// Both constructors: magic-free, the class from the row that calls.
JSValue construct_strategy(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv, uint32_t index) {
  JSValueConst init = arg(argc, argv, 0);
  if (!JS_IsObject(init)) return JS_ThrowTypeError(ctx, "%s", kStrategyNeedsInit);
  auto mark = get_property(ctx, init, "highWaterMark");
  if (!mark) return JS_EXCEPTION;
  // Undefined is refused before conversion, which would otherwise turn a missing member into NaN.
  // Null passes here and goes on to to_number.
  if (JS_IsUndefined(mark->get())) return JS_ThrowTypeError(ctx, "%s", kHighWaterMarkRequired);
  auto number = to_number(ctx, mark->get());
  if (!number) return JS_EXCEPTION;
  auto record = std::make_unique<QueuingStrategyRecord>();
  // No range check happens here: -1 or NaN is stored as converted.
  record->high_water_mark = *number;
  return returned(create_web_object(ctx, new_target, index, std::move(record)));
}

JSValue byte_length_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  return construct_strategy(ctx, new_target, argc, argv, kByteLengthQueuingStrategyClass);
}

JSValue count_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  return construct_strategy(ctx, new_target, argc, argv, kCountQueuingStrategyClass);
}

JSValue high_water_mark_get(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = brand_check<QueuingStrategyRecord>(ctx, this_value, kAnyStrategyName);
  if (!record) return JS_EXCEPTION;
  return number_value(ctx, (*record)->high_water_mark);
}

JSValue size_get(JSContext* ctx, JSValueConst this_value, const char* type_name, size_t slot, JSCFunction* entry) {
  {
    // The inner scope ends the record handle before cached_function calls into the engine; only
    // the check's outcome matters.
    auto record = brand_check<QueuingStrategyRecord>(ctx, this_value, type_name);
    if (!record) return JS_EXCEPTION;
  }
  return returned(cached_function(ctx, slot, entry));
}

JSValue byte_length_size_get(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return size_get(ctx, this_value, kByteLengthName, kByteLengthSizeSlot, byte_length_size);
}

JSValue count_size_get(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return size_get(ctx, this_value, kCountName, kCountSizeSlot, count_size);
}

constexpr std::array<AccessorEntry, 2> kByteLengthAccessors = {{
    {"highWaterMark", high_water_mark_get, nullptr},
    {"size", byte_length_size_get, nullptr},
}};

constexpr std::array<AccessorEntry, 2> kCountAccessors = {{
    {"highWaterMark", high_water_mark_get, nullptr},
    {"size", count_size_get, nullptr},
}};

}  // namespace

ClassMembers byte_length_strategy_members() { return {{}, kByteLengthAccessors, {}, {}, byte_length_construct}; }

ClassMembers count_strategy_members() { return {{}, kCountAccessors, {}, {}, count_construct}; }

// Undefined or null gives an empty init. Otherwise highWaterMark is read and converted before
// `size` is read, an order that script getters can observe, and the first failure stops the rest.
JsResult<StrategyInit> read_queuing_strategy(JSContext* ctx, JSValueConst strategy) {
  StrategyInit init;
  if (JS_IsUndefined(strategy) || JS_IsNull(strategy)) return init;
  if (!JS_IsObject(strategy)) return std::unexpected(throw_type_error(ctx, kStrategyNotObject));
  auto mark = get_property(ctx, strategy, "highWaterMark");
  if (!mark) return std::unexpected(mark.error());
  if (!JS_IsUndefined(mark->get())) {
    auto number = to_number(ctx, mark->get());
    if (!number) return std::unexpected(number.error());
    init.high_water_mark = *number;
  }
  auto size = get_property(ctx, strategy, "size");
  if (!size) return std::unexpected(size.error());
  // An undefined `size` is accepted and stored as undefined, while null is rejected like any other
  // non-function.
  if (!JS_IsUndefined(size->get()) && !JS_IsFunction(ctx, size->get()))
    return std::unexpected(throw_type_error(ctx, kSizeNotFunction));
  init.size = std::move(*size);
  return init;
}

JsResult<double> high_water_mark_or(JSContext* ctx, const StrategyInit& init, double fallback) {
  if (!init.high_water_mark) return fallback;
  const double mark = *init.high_water_mark;
  // NaN needs its own test because `NaN < 0` is false. Zero and infinity pass; -1 raises a
  // RangeError. The fallback returns earlier, unchecked.
  if (std::isnan(mark) || mark < 0) return std::unexpected(throw_range_error(ctx, kBadHighWaterMark));
  return mark;
}

}  // namespace qel_js::web::streams
