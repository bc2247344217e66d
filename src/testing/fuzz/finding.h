// What a fuzz target does with a broken property: print what broke and
// abort, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qel_testing::fuzz {

[[noreturn]] inline void finding(std::string_view target, std::string_view what) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(target.size()), target.data(), int(what.size()), what.data());
  std::abort();
}

}  // namespace qel_testing::fuzz
