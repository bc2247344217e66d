// libFuzzer target: parse, serialize and reparse random inputs, with a base
// and one setter (see url_roundtrip.h for the input's layout). Built by
// build.sh beside this file, outside the CMake build: the Debian clang
// cannot compile this project's C++23 (its libstdc++ <expected>), so the
// code is built by GCC with -fsanitize-coverage=trace-pc,trace-cmp. This
// libFuzzer refuses GCC's trace-pc callback, so build.sh renames it in the
// instrumented objects to qel_fuzz_trace_pc, which feeds libFuzzer's extra
// counters below; the trace-cmp callbacks are libFuzzer's own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qel_core/url/fuzz/url_roundtrip.h"

namespace {

// One saturating counter per hashed program counter of a basic block;
// libFuzzer reads the section as coverage.
constexpr std::size_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t counters[kCounters];

}  // namespace

extern "C" {

__attribute__((no_sanitize_address, no_sanitize("undefined"))) void qel_fuzz_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  std::uint8_t& counter = counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
  if (counter != 0xFF) ++counter;
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broke = qel_core::url::fuzz::check_input(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broke.empty()) {
    std::fprintf(stderr, "url_fuzzer: %s\n", broke.c_str());
    std::abort();
  }
  return 0;
}

}  // extern "C"
