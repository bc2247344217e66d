// The queuing strategies of the streams: the classes
// ByteLengthQueuingStrategy and CountQueuingStrategy, and the reading of a
// stream constructor's `strategy` argument.
//
// Both classes share one record (the highWaterMark as converted, NaN and
// negative values kept: only the stream constructors refuse them) and
// differ in the `size` function their getter answers. The two size
// functions are made once per context and kept in the web cache's
// function slots, so every instance and every read gives the same object.
#pragma once

#include <optional>

#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"

namespace qel_js::web::streams {

inline constexpr const char* kStrategyNeedsInit = "the strategy needs { highWaterMark }";
inline constexpr const char* kHighWaterMarkRequired = "highWaterMark is required";
inline constexpr const char* kStrategyNotObject = "the queuing strategy must be an object";
inline constexpr const char* kSizeNotFunction = "size must be a function";
inline constexpr const char* kBadHighWaterMark = "highWaterMark must be a non-negative number";

// The function-cache slots of the two size functions.
inline constexpr size_t kByteLengthSizeSlot = 0;
inline constexpr size_t kCountSizeSlot = 1;

class QueuingStrategyRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kQueuingStrategyRecord;
  uint32_t record_type() const override { return kRecordType; }
  double high_water_mark = 0;
};

// A stream constructor's strategy: the mark when given, and the `size`
// member (undefined, or a function).
struct StrategyInit {
  std::optional<double> high_water_mark;
  Held size;
};

ClassMembers byte_length_strategy_members();
ClassMembers count_strategy_members();

// Reads `strategy` as the stream constructors do: undefined and null are
// empty; `highWaterMark` then `size` are read (getters run in that order).
JsResult<StrategyInit> read_queuing_strategy(JSContext* ctx, JSValueConst strategy);

// The mark a stream uses: the given one, or `fallback` when absent;
// RangeError for NaN and negative marks.
JsResult<double> high_water_mark_or(JSContext* ctx, const StrategyInit& init, double fallback);

}  // namespace qel_js::web::streams

namespace qel_js::web {

// The function of `slot` in the context's function cache, made from
// `entry` (name "size", length 1) on first use.
JsResult<Held> cached_function(JSContext* ctx, size_t slot, JSCFunction* entry);

}  // namespace qel_js::web
