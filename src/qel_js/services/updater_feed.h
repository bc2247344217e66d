// The package feed's work for `checkForPackage` and `downloadPackage` of
// `qel/updater`: each runs the package host's blocking operation on a new
// "qel-files" thread and wakes the waiting task with its answer. The
// download reports its progress to the script's `onProgress` as
// {received, total} (total null when unknown), posted from the engine
// thread; progress that arrives faster than the engine turns is merged
// into its latest record.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qel_core/element/package_host.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/native_functions.h"

namespace qel_js::services::updater_feed {

using PackageHostRef = std::shared_ptr<const qel_core::element::PackageHost>;

// checkForPackage: null without a host or a configuration, the missing
// feature without package updates, else null (nothing newer) or
// {version, build, notes, size}; a failed check rejects with its text.
native_functions::AsyncResult check_for_package(PackageHostRef host, std::optional<std::string> url);

// downloadPackage: the package refusal without a host or an offer, else
// undefined once the package landed; a failed download rejects with its
// text.
native_functions::AsyncResult download_package(PackageHostRef host, callbacks::CallTargetRef on_progress);

}  // namespace qel_js::services::updater_feed
