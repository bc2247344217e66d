/*
 * Registers and cancels the script's timeouts, intervals and frame callbacks, and tells the engine
 * when it must next wake up. A timer lives in two places: the table owns its callback by id, and
 * the heap orders deadlines. An id missing from the table is what marks a heap entry stale, so
 * clearing a timer only needs to erase the table entry. Callbacks taken out of either store are
 * kept in locals declared outside the borrowed block, so they are released only once the borrow
 * has ended.
 */
#include "qel_js/context/timers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "qel_js/host/host.h"

namespace qel_js::inline context::timers {
namespace {

// Delays of this many seconds or more do not fit the clock (2^63 ns).
constexpr double kLongestDelay = 9223372036.854775807;
// Below this many seconds a delay is zero.
constexpr double kSmallestDelay = 1.0 / 2147483648.0;
// Stale queue entries are dropped once there are more than this many and
// more than twice the live ones.
constexpr size_t kStaleSlack = 64;

// The standard heap algorithms put the largest element first; this comparator turns them round, so
// `front()` is the earliest deadline. Every heap call on the queue must pass it, or the order
// breaks.
const std::greater<QueueEntry> kMinHeap{};

JSValue throw_conversion_error(JSContext* ctx, JSValueConst value, const char* type) {
  const std::string message =
      fmt::format(fmt::runtime(kConversionError), host::value_kind_name(host::value_kind(ctx, value)), type);
  return JS_ThrowTypeError(ctx, "%s", message.c_str());
}

// Rebuilds the queue once stale entries dominate, so that a script which keeps setting and
// clearing timers does not grow it without end. With 100 live and 200 stale entries nothing
// happens; with 99 and 201 the queue is rebuilt.
void compact(TimerState& state) {
  const size_t live = state.table.size();
  const size_t stale = state.queue.size() > live ? state.queue.size() - live : 0;
  if (stale <= kStaleSlack || stale <= 2 * live) return;
  if (live == 0) {
    state.queue.clear();
    return;
  }
  std::erase_if(state.queue, [&](const QueueEntry& e) { return !state.table.contains(e.id); });
  // Erasing from the middle destroys the heap order, so it is built anew.
  std::make_heap(state.queue.begin(), state.queue.end(), kMinHeap);
}

}  // namespace

uint32_t advance_id(uint32_t& counter) {
  counter = counter == UINT32_MAX ? 1 : counter + 1;
  return counter;
}

std::optional<deadline::Duration> delay_duration(double delay_ms) {
  // The negated comparison also catches NaN. Infinity gives a zero delay here, unlike a huge
  // finite number, which gives none.
  if (!(delay_ms > 0) || !std::isfinite(delay_ms)) return deadline::Duration{};
  const double secs = delay_ms / 1000;
  if (secs < kSmallestDelay) return deadline::Duration{};
  if (secs >= kLongestDelay) return std::nullopt;
  // Whole seconds and the fraction are converted apart, to keep the nanoseconds exact in integers:
  // 1500.25 ms becomes 1 s and 500250000 ns. The product of the whole part fits 64 bits after the
  // range check above, and the addition is checked.
  const double whole = std::floor(secs);
  // Nanoseconds rounded to the nearest, ties to even (the default rounding).
  const double nanos = std::nearbyint((secs - whole) * 1e9);
  int64_t total = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(whole) * 1'000'000'000, static_cast<int64_t>(nanos), &total))
    return std::nullopt;
  return deadline::Duration(total);
}

std::optional<uint32_t> id_argument(JSContext* ctx, JSValueConst value) {
  double number;
  if (JS_IsNumber(value)) {
    if (JS_ToFloat64(ctx, &number, value) < 0) return std::nullopt;
  } else if (JS_IsString(value)) {
    handles::CString text(ctx, value);
    if (!text.ok()) {
      // Clears the exception that the failed conversion left pending, so clearing a timer does not
      // throw.
      handles::take_exception(ctx);
      return std::nullopt;
    }
    const std::string s = text.str();
    // A decimal number: no leading white space, no hexadecimal form.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '+' || s[0] == '-' || s[0] == '.'))
      return std::nullopt;
    if (s.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    number = std::strtod(s.c_str(), &end);
    // The whole text must be consumed, so "3x" is no id.
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const double truncated = std::trunc(number);
  // The range is checked before the cast, since converting an out-of-range double to an integer is
  // undefined. 1.5 counts as id 1, 0.9 as none.
  if (!std::isfinite(truncated) || truncated < 1 || truncated > 4294967295.0) return std::nullopt;
  return static_cast<uint32_t>(truncated);
}

JSValue set(JSContext* ctx, TimerGroups& groups, const qel_util::Clock& clock, bool repeat, int argc,
            JSValueConst* argv) {
  JSValueConst callback = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, callback)) return throw_conversion_error(ctx, callback, "function");
  double delay = 0;
  // An undefined delay is an absent one: `setTimeout(fn, options.delay)`
  // without a delay given waits no time, as `setTimeout(fn)` does.
  if (argc > 1 && !JS_IsUndefined(argv[1])) {
    if (!JS_IsNumber(argv[1])) return throw_conversion_error(ctx, argv[1], "f64");
    JS_ToFloat64(ctx, &delay, argv[1]);
  }
  const std::optional<deadline::Duration> duration = delay_duration(delay);
  handles::HeldValue held = handles::HeldValue::dup(ctx, callback);
  std::optional<TimerEntry> replaced;
  uint32_t id;
  {
    auto state = groups.timers.borrow_mut();
    // The id is used up even when the timer is never scheduled, so the script still gets a number
    // that it can pass to the clearing functions.
    id = advance_id(state->next_id);
    std::optional<deadline::Instant> due;
    if (duration) due = deadline::checked_add(clock.now(), *duration);
    if (due) {
      TimerEntry entry{std::move(held), repeat ? duration : std::nullopt};
      // When the id is already taken, `try_emplace` leaves `entry` unmoved, so it can still be
      // assigned below.
      auto [it, inserted] = state->table.try_emplace(id, std::move(entry));
      if (!inserted) {
        replaced = std::move(it->second);
        it->second = std::move(entry);
      }
      state->queue.push_back({*due, id});
      std::push_heap(state->queue.begin(), state->queue.end(), kMinHeap);
    }
  }
  // A timer that is never scheduled releases its callback here, after the
  // borrow, as does a replaced one.
  held.reset();
  replaced.reset();
  return JS_NewNumber(ctx, id);
}

void clear(TimerGroups& groups, std::optional<uint32_t> id) {
  if (!id) return;
  std::optional<TimerEntry> removed;
  {
    auto state = groups.timers.borrow_mut();
    auto it = state->table.find(*id);
    if (it != state->table.end()) {
      removed = std::move(it->second);
      state->table.erase(it);
    }
    compact(*state);
  }
}

JSValue request_frame(JSContext* ctx, TimerGroups& groups, int argc, JSValueConst* argv) {
  JSValueConst callback = argc > 0 ? argv[0] : JS_UNDEFINED;
  if (!JS_IsFunction(ctx, callback)) return throw_conversion_error(ctx, callback, "function");
  handles::HeldValue held = handles::HeldValue::dup(ctx, callback);
  uint32_t id;
  {
    auto state = groups.frames.borrow_mut();
    id = advance_id(state->next_id);
    state->callbacks.push_back({id, std::move(held)});
  }
  return JS_NewNumber(ctx, id);
}

void cancel_frame(TimerGroups& groups, std::optional<uint32_t> id) {
  if (!id) return;
  std::vector<FrameEntry> removed;
  {
    auto state = groups.frames.borrow_mut();
    auto& list = state->callbacks;
    auto first = std::find_if(list.begin(), list.end(), [&](const FrameEntry& e) { return e.id == *id; });
    if (first == list.end()) return;
    auto keep = first;
    // The first element matches, so `keep` trails `it` from then on and no element is moved onto
    // itself. The remaining callbacks keep their request order.
    for (auto it = first; it != list.end(); ++it) {
      if (it->id == *id) {
        removed.push_back(std::move(*it));
      } else {
        *keep++ = std::move(*it);
      }
    }
    list.erase(keep, list.end());
  }
}

// Needs the mutable borrow because it pops stale entries. The live entry whose deadline it returns
// stays queued.
std::optional<deadline::Instant> next_deadline(TimerGroups& groups) {
  auto state = groups.timers.borrow_mut();
  while (!state->queue.empty()) {
    const QueueEntry& top = state->queue.front();
    if (state->table.contains(top.id)) return top.deadline;
    std::pop_heap(state->queue.begin(), state->queue.end(), kMinHeap);
    state->queue.pop_back();
  }
  return std::nullopt;
}

}  // namespace qel_js::context::timers
