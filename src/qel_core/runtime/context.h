// The runtime context: what a load request carries so that a reader can
// find and admit its bytes (the asset location with the folders local
// files are read beneath, the application's grants, the resolved read
// roots, and the web loader of asset addresses under a base URL). The
// engine thread keeps its current context in a slot of its own, which the
// engine start fills with the application's context before the bundle
// runs; the engine's readers (asset reads, sounds) copy it into their
// requests. Before that the slot holds the context that grants everything
// and has no assets and no read roots.
#pragma once

#include <memory>
#include <optional>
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
  // Never none: the default grants everything.
  access::SharedGrants grants;
  std::shared_ptr<const access::ReadRoots> read_roots;
  // Loads addresses under a base URL; none: they fail.
  std::shared_ptr<image::WebLoader> web;
};

// No assets location, the grants that allow everything with no second set,
// empty read roots, no web loader.
RuntimeContext default_context();

// The application's context: its assets folder (none when empty), its
// grants (none: everything is granted) and their read roots; under
// restricting grants local files are confined to the roots of the
// narrower set (the package's when it names any, else the manifest's).
// With `digests` (a running package's), only the package's files resolve
// as assets, each read checked against its signed digest.
RuntimeContext app_context(std::string_view assets_folder, access::SharedGrants grants,
                           const access::RuntimeDirectories& directories,
                           std::shared_ptr<const style::AssetDigests> digests = nullptr);

// The calling thread's slot, made on first use holding `initial` when one
// is given, else the default context. With one given on a later use the
// slot's context is replaced (the old one dropped). The context goes when
// the thread ends.
void init_context_slot(std::optional<RuntimeContext> initial = std::nullopt);

// A copy of the calling thread's current context (its parts shared).
RuntimeContext current_context();

}  // namespace qel_core::runtime
