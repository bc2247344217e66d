// The platform side's object for package updates, as a service call sees
// it: a shared, thread-safe record that the runner installs for the run
// (absent when the platform installed none). The updater's script API asks
// it whether the application has an updater configuration and what package
// the run started from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel_core::element {

struct RunningPackage {
  std::string version;
  uint64_t build = 0;
};

class PackageHost {
 public:
  virtual ~PackageHost() = default;
  // The updater configuration's bytes, or none. May block: called off the
  // engine thread.
  virtual std::optional<std::vector<uint8_t>> read_updater_config() const = 0;
  // The package this run started from; none for the shipped bundle.
  virtual std::optional<RunningPackage> running_package() const = 0;
};

}  // namespace qel_core::element
