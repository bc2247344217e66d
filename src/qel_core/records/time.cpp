/*
 * Keeps instants as whole seconds plus a nanosecond remainder and checks sums for wraparound. Both
 * clock readers look first at a thread-local setting and fall back to the system clocks, so
 * swapping that setting redirects them on that thread alone. Zone ids are checked in full before a
 * byte is stored.
 */
#include "qel_core/records/time.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "qel_util/panic.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_core::records {

namespace {

constexpr std::string_view kZoneInfo = "zoneinfo/";
constexpr std::string_view kUtc = "UTC";
constexpr std::string_view kZoneLengthMessage = "a zone name holds at most 63 bytes";

ClockSetting& thread_setting() {
  // Built on a thread's first call, with no clock set; the reference lets set_thread_clock replace
  // it in place.
  thread_local ClockSetting setting;
  return setting;
}

ManualClock* thread_manual_clock() {
  ClockSetting& s = thread_setting();
  // A setting marked set but holding no clock gives null too, so callers need just one test.
  return s.set ? s.manual.get() : nullptr;
}

bool zone_byte_ok(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '/' || c == ':' || c == '_';
}


}  // namespace

std::optional<Instant> checked_add(Instant at, Duration d) {
  uint64_t secs = at.secs + d.secs;
  // An unsigned sum that wrapped is smaller than either operand.
  if (secs < at.secs) return std::nullopt;
  // Widened first, since two 32-bit nanosecond counts can add up past 32 bits.
  uint64_t nanos = static_cast<uint64_t>(at.nanos) + d.nanos;
  // `d` may arrive unnormalised: carry every whole second.
  uint64_t carry = nanos / kNanosPerSecond;
  nanos %= kNanosPerSecond;
  // The carry can wrap the seconds as well. Without a wrap, {1, 0} plus {0, 2,500,000,000} carries
  // 2 and leaves 500,000,000, hence {3, 500,000,000}.
  if (secs + carry < secs) return std::nullopt;
  return Instant{secs + carry, static_cast<uint32_t>(nanos)};
}

Instant add(Instant at, Duration d) {
  std::optional<Instant> sum = checked_add(at, d);
  if (!sum) qel_util::invariant_stop(kInstantOverflowMessage);
  return *sum;
}

std::optional<Instant> checked_deadline(Instant at, Duration d) {
  std::optional<Instant> sum = checked_add(at, d);
  using Steady = qel_util::Instant::duration;
  // One second below the clock's last whole second, so that a full nanosecond part still fits: a
  // signed 64-bit nanosecond count ends near 9,223,372,036.85 s, which puts the limit at
  // 9,223,372,035.
  constexpr uint64_t kLatestSecs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Steady::max()).count()) - 1;
  if (!sum || sum->secs > kLatestSecs) return std::nullopt;
  return sum;
}

Duration saturating_sub(Instant later, Instant earlier) {
  if (later <= earlier) return {};
  uint64_t secs = later.secs - earlier.secs;
  uint32_t nanos;
  if (later.nanos >= earlier.nanos) {
    nanos = later.nanos - earlier.nanos;
  } else {
    // With fewer nanoseconds, the later instant must have more seconds, so the borrow cannot wrap:
    // {3, 100} less {1, 200} is {1, 999,999,900}.
    --secs;
    nanos = later.nanos + kNanosPerSecond - earlier.nanos;
  }
  return {secs, nanos};
}

Instant from_steady(qel_util::Instant at) {
  const int64_t count = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  const uint64_t ns = count < 0 ? 0 : static_cast<uint64_t>(count);
  return Instant{ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)};
}

qel_util::Instant to_steady(Instant at) {
  return qel_util::Instant{} + std::chrono::duration_cast<qel_util::Instant::duration>(
                                   std::chrono::seconds(at.secs) + std::chrono::nanoseconds(at.nanos));
}

Instant monotonic_now() {
  if (ManualClock* clock = thread_manual_clock()) return from_steady(clock->now());
  return from_steady(std::chrono::steady_clock::now());
}

double now() {
  if (ManualClock* clock = thread_manual_clock()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock->system_now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e6;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0.0 : static_cast<double>(ms.count());
}

bool has_manual_clock() { return thread_manual_clock() != nullptr; }

ClockSetting set_thread_clock(ClockSetting setting) { return std::exchange(thread_setting(), std::move(setting)); }

std::optional<ZoneName> parse_zone_name(std::string_view text) {
  text = qel_util::white_space::trim(text);
  if (size_t at = text.rfind(kZoneInfo); at != std::string_view::npos) {
    text = text.substr(at + kZoneInfo.size());
  } else {
    // Reading front() needs at least one byte, so empty text leaves first.
    if (text.empty()) return std::nullopt;
    if (text.front() == ':') text.remove_prefix(1);
  }
  if (text.empty() || text.size() > ZoneName::kCapacity) return std::nullopt;
  for (char c : text) {
    if (!zone_byte_ok(static_cast<unsigned char>(c))) return std::nullopt;
  }
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    std::string_view part = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading, trailing or doubled slash shows up here as an empty part.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  ZoneName zone;
  zone.present = 1;
  // No terminator is written: a 63-byte name fills the array, and the length alone marks its end.
  std::copy(text.begin(), text.end(), zone.text);
  zone.length = static_cast<uint8_t>(text.size());
  return zone;
}

std::string zone_name_text(const ZoneName& zone) {
  // Checked before the view is formed, which would otherwise reach past the array.
  if (zone.length > ZoneName::kCapacity) qel_util::invariant_stop(kZoneLengthMessage);
  std::string_view bytes(zone.text, zone.length);
  if (!qel_util::utf::is_valid_utf8(bytes)) return std::string(kUtc);
  return std::string(bytes);
}

}  // namespace qel_core::records
