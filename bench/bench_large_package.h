// The 100 MiB package of the package benchmarks: the header and signature
// that src/qel_package/package/testdata/make_packages.py recorded around a
// data area made again by the same rule (a source, then an asset whose
// byte k is k % 251).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "os/files/files.h"

namespace bench_package {

inline constexpr size_t kAssetSize = 100 * 1024 * 1024;
inline constexpr std::string_view kSource = "export const answer = 42;\n";

// A file of the package fixtures' folder.
inline std::string fixture(const std::string& name) {
  auto text = os::files::read_file(std::string(QEL_BENCH_SOURCE_DIR) + "/src/qel_package/package/testdata/" + name);
  if (!text) std::abort();
  return std::move(*text);
}

}  // namespace bench_package
