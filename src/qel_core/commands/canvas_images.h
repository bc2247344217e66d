// The image grant filter of canvas drawings: before a drawing is applied
// to a canvas element or rendered offscreen, every image it draws is
// resolved under the application's grants. A granted source stays, or is
// replaced by the form the grant check resolved it to; a refused one is
// taken out of the drawing (its DrawImage operations and its entries in
// the drawing's image list), and its text is reported to the caller.
//
// Outcomes are cached: sources that name files (asset: addresses, relative
// paths, local files) only for the one drawing, since the read roots they
// depend on belong to the moment; all others (web addresses, inline data)
// in the caller's cache, which lives as long as the core and is emptied
// before an insert once it holds 1,024 entries. Engine thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/read_roots.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::commands {

// The subject a refused canvas image is reported with.
inline constexpr std::string_view kCanvasImageWords = "a canvas image";
inline constexpr std::size_t kImageGrantCacheLimit = 1024;

// A source's outcome: the text to draw, or none when refused.
using ImageGrantCache = std::unordered_map<std::string, std::optional<std::string>>;

struct FilteredDrawing {
  // The drawing itself when nothing changed, else a new one.
  std::shared_ptr<const messages::CanvasDrawing> drawing;
  // The refused sources, sorted by their bytes, each once.
  std::vector<std::string> refused;
};

// Under grants that allow everything the drawing is passed on untouched.
// View paints keep naming the operations they stood for; one whose
// operation was taken out is dropped.
FilteredDrawing filter_canvas_images(const access::GrantScope& grants, const access::ReadRoots& roots,
                                     ImageGrantCache& network_cache,
                                     std::shared_ptr<const messages::CanvasDrawing> drawing);

}  // namespace qel_core::commands
