// The runtime context: what a load request carries so that a reader can
// find and admit its bytes (the asset location with the folders local
// files are read beneath, the application's grants, the resolved read
// roots, and the web loader of asset addresses under a base URL). The
// engine thread keeps its current context in a slot of its own, which the
// engine start fills with the application's context before the bundle
// runs; the engine's readers (asset reads, sounds) copy it into their
// requests. A slot read before anything was installed in it (a thread or
// runtime the start never reached) holds the context that grants nothing
// and has no assets and no read roots, and the read is logged with its
// caller: nothing is loaded unchecked for want of a context.
#pragma once

#include <memory>
#include <optional>
#include <source_location>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/access/read_roots.h"
#include "qel_core/style/asset_url.h"

namespace qel_core::image {
class WebLoader;
}

namespace qel_core::runtime {

struct RuntimeContext {
  style::AssetBase assets;
  // Never none: the default grants nothing.
  access::SharedGrants grants;
  std::shared_ptr<const access::ReadRoots> read_roots;
  // Loads addresses under a base URL; none: they fail.
  std::shared_ptr<image::WebLoader> web;
};

inline constexpr std::string_view kLogTarget = "qel_core::runtime";
inline constexpr std::string_view kNoContextInstalled =
    "{} read the runtime context of a thread that has none installed: nothing is granted";

// No assets location, the grants that allow nothing with no second set,
// empty read roots, no web loader.
RuntimeContext default_context();

// The application's context: its assets folder (none when empty), its
// grants (none: the application has no capabilities document, and
// everything is granted) and their read roots; under
// restricting grants local files are confined to the roots of the
// narrower set (the package's when it names any, else the manifest's).
// With `digests` (a running package's), only the package's files resolve
// as assets, each read checked against its signed digest. `data_dir` is
// what a `${dataDir}` root names.
RuntimeContext app_context(std::string_view assets_folder, access::SharedGrants grants,
                           const access::RuntimeDirectories& directories,
                           std::shared_ptr<const style::AssetDigests> digests = nullptr,
                           std::string_view data_dir = {});

// The calling thread's slot, made on first use holding `initial` when one
// is given, else the default context. With one given on a later use the
// slot's context is replaced (the old one dropped). The context goes when
// the thread ends.
void init_context_slot(std::optional<RuntimeContext> initial = std::nullopt);

// A copy of the calling thread's current context (its parts shared). While
// none was installed it is the default context, and the first such read on
// the thread logs kNoContextInstalled (a warning) naming `caller`.
RuntimeContext current_context(std::source_location caller = std::source_location::current());

}  // namespace qel_core::runtime
