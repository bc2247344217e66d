// The Avatar's decisions, pure: the initials of a name, the status names
// that `statusChange` carries, and how `fallbackDelay` becomes a timer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/records/time.h"

namespace qel_base::avatar {

enum class Status : uint8_t { Idle = 0, Loading = 1, Loaded = 2, Error = 3 };

// "idle", "loading", "loaded", "error".
std::string_view status_name(Status status);

// The initials of `name`: words split at White_Space; one word gives its
// first two characters when its first is a cased letter (Lowercase or
// Uppercase; a titlecase letter is neither), else its first alone; two or
// more words give the first character of each of the first two. Characters
// are copied as they are. `name` is UTF-8.
std::string initials(std::string_view name);

// How long the fallback waits while a load runs: zero for 0, negative or
// not a number; none (it never appears while loading) above 2147483647 ms.
struct FallbackDelay {
  qel_core::records::Duration duration;
  bool timer = true;  // false: no timer at all
  bool zero() const { return timer && duration.secs == 0 && duration.nanos == 0; }
};
FallbackDelay fallback_delay(double ms);

// Whether the fallback may show at once: no load running, or no wait.
bool fallback_allowed_now(Status status, const FallbackDelay& delay);

}  // namespace qel_base::avatar
