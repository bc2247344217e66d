// The coverage counters of the fuzz build. GCC's -fsanitize-coverage=trace-pc
// calls __sanitizer_cov_trace_pc at every basic block; the link renames those
// calls (--wrap) to the function below, which bumps one saturating counter
// per hashed caller address in the section libFuzzer reads as extra
// coverage. Compiled without coverage of its own, or it would call itself.
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kCounters];

}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize("undefined"))) void
__wrap___sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uint8_t& counter = counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
  if (counter != 0xFF) ++counter;
}

// GCC also reports floating-point comparisons, which this libFuzzer has no
// callbacks for; they give no guidance and are dropped.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
