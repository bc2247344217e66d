// `Updater` of `qel/updater`: the script's application updates. Every
// member checks its arguments; `checkForPackage` and `downloadPackage` then
// ask the package host to check the package feed and to download the
// package it offered (updater_feed.h). The other members answer that there
// is nothing to do, that the operation is not available here
// ("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"), or, for `runningPackage` and
// `shellInfo`, what they know.
//
// The configuration probe behind `checkForUpdate` and `checkForPackage`
// asks the call's package host, off the engine thread on a "qel-files"
// thread, whether the application has an updater configuration: none
// resolves null, one rejects with the missing-feature error. Nothing is
// kept between calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qel_core/fs/run_blocking.h"
#include "qel_core/decode/abort_signal.h"
#include "qel_core/element/package_host.h"
#include "qel_core/executor/requests.h"
#include "qel_js/services/library.h"

namespace qel_js::services::updater {

using qel_core::executor::ServiceError;

inline constexpr const char* kUnavailableCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";
inline constexpr const char* kNoUpdaterFeature =
    "this runtime was built without the `updater` feature of the platform layer, so it cannot update the app";
inline constexpr const char* kInstallRefusal =
    "no update this run can install: check `canInstall` of `checkForUpdate`'s update, or send the user to its `url`";
inline constexpr const char* kPackageRefusal = "no package to download: checkForPackage found none";
inline constexpr const char* kAborted = "the download was aborted";
inline constexpr const char* kQelVersion = "0.9.0";

// An update that a check found; no check of this runner finds one.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  bool can_install = false;
  bool shell = false;
};
using CheckOutcome = std::expected<std::optional<UpdateInfo>, ServiceError>;

// An Error with `code` "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM".
ServiceError unavailable(std::string message);

// The configuration probe: without a package host nothing is found at
// once; otherwise a blocking job (fs/run_blocking.h: the task runtime's
// pool, or a "qel-files" thread) asks the host for the configuration's
// bytes and answers only whether there were any.
class ConfigProbe {
 public:
  explicit ConfigProbe(std::shared_ptr<const qel_core::element::PackageHost> host) : host_(std::move(host)) {}
  std::optional<CheckOutcome> poll(const qel_core::executor::Waker& waker);

 private:
  std::shared_ptr<const qel_core::element::PackageHost> host_;
  std::optional<qel_core::fs::Blocking<bool>> probe_;
};

// The update steps, each a refusal here: the download (an aborted signal
// first), install on quit, install and restart.
std::expected<void, ServiceError> download_step(const qel_core::decode::SharedAbortState& signal);
std::expected<void, ServiceError> install_on_quit_step();
std::expected<void, ServiceError> install_and_restart_step();

library::ServiceObject updater_service();

}  // namespace qel_js::services::updater
