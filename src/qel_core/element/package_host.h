// The platform side's object for package updates, as a service call sees
// it: a shared, thread-safe record that the runner installs for the run
// (absent when the platform installed none). The updater's script API asks
// it whether the application has an updater configuration and what package
// the run started from.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel_core::element {

struct RunningPackage {
  std::string version;
  uint64_t build = 0;
};

// A newer package that the feed offers.
struct OfferedPackage {
  std::string version;
  uint64_t build = 0;
  std::optional<std::string> notes;
  std::optional<uint64_t> size;
  friend bool operator==(const OfferedPackage&, const OfferedPackage&) = default;
};

// What a check of the package feed found.
struct PackageCheck {
  enum class Status : uint8_t {
    NoConfiguration,   // the app has no updater configuration
    NoPackageUpdates,  // its configuration names no package updates
    Checked,           // the feed answered: `offer` when it is newer
    Failed,            // `error` says why
  };
  Status status = Status::NoConfiguration;
  std::optional<OfferedPackage> offer;
  std::string error;
};

// How much of a download arrived, and of how much when known.
struct PackageProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;
};
using ProgressSink = std::function<void(PackageProgress)>;

// Why a package download did not land.
struct PackageDownloadError {
  bool no_offer = false;  // no check offered a package
  std::string text;
};

class PackageHost {
 public:
  virtual ~PackageHost() = default;
  // The updater configuration's bytes, or none. May block: called off the
  // engine thread.
  virtual std::optional<std::vector<uint8_t>> read_updater_config() const = 0;
  // The package this run started from; none for the shipped bundle.
  virtual std::optional<RunningPackage> running_package() const = 0;
  // Whether the updater configuration names package updates (`packages`),
  // that is whether the package feed is checked and packages installed.
  virtual bool packages_configured() const { return false; }
  // Fetches the package feed (`url` when given, else the configuration's);
  // a newer package is kept as the offer for `download_package`. Blocks.
  virtual PackageCheck check_package_feed(std::optional<std::string> url) const = 0;
  // Downloads the offered package to where the next start takes it up,
  // reporting progress on the calling thread. Blocks.
  virtual std::expected<void, PackageDownloadError> download_package(const ProgressSink& progress) const = 0;
};

}  // namespace qel_core::element
