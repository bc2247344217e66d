// What the rest of the runner knows of a running update package: its
// identity (`PackageInfo`, shared and read-only) and, while the package is
// on trial, the handle through which the engine ends the trial (`Trial`).
// The shipped bundle has neither.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qel_engine::updates {

struct PackageInfo {
  std::string id;
  std::string name;
  std::string version;
  // The SHA-256 of the package file, 64 lower-case hex digits.
  std::string sha256;
  uint64_t build = 0;
  friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

// Ends a package's trial. The first of the two calls acts, every later call
// does nothing; both may come from any thread.
class Trial {
 public:
  virtual ~Trial() = default;
  // The record as it appears in logs.
  virtual std::string describe() const = 0;
  // The package ran long enough without a fatal error: install it.
  virtual void healthy() = 0;
  // The script failed fatally: the next start goes back.
  virtual void failed(std::string_view reason) = 0;
};

using SharedPackageInfo = std::shared_ptr<const PackageInfo>;
using SharedTrial = std::shared_ptr<Trial>;

}  // namespace qel_engine::updates
