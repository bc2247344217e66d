/*
 * Checks the image sources of a canvas drawing against the app's grants, and yields a drawing in
 * which refused images are gone and rewritten sources replaced. The draw operations and the
 * separate image list go through one resolver, so a source gets the same outcome in both. View
 * paints refer to operations by index and are renumbered once the kept operations are known. The
 * input drawing is never modified: it is handed back as is when nothing changed, and copied
 * otherwise.
 */
#include "qel_core/commands/canvas_images.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "qel_core/access/denied_message.h"
#include "qel_core/commands/media_grant.h"

namespace qel_core::commands {

namespace {

using paint::CanvasImageDraw;
using paint::CanvasOp;
using paint::OpKind;

// Resolves sources through the grant check, the network cache and this
// drawing's cache of file sources.
class Resolver {
 public:
  Resolver(const access::GrantScope& grants, const access::ReadRoots& roots, ImageGrantCache& network)
      : grants_(grants), roots_(roots), network_(network) {}

  // The text to draw for the source, or none when it is refused.
  const std::optional<std::string>& resolve(const std::string& source) {
    // Outcomes are keyed by the source alone, refusals included, so the network cache holds only
    // for the grants and roots it was filled under. The returned reference points into a cache
    // that a later call may clear: use it before resolving again.
    if (auto it = network_.find(source); it != network_.end()) return it->second;
    if (auto it = files_.find(source); it != files_.end()) return it->second;
    std::optional<std::string> outcome = source;
    const MediaGrant grant = grant_media_source(grants_, roots_, source);
    if (std::holds_alternative<Refused>(grant)) {
      outcome.reset();
    } else if (const auto* granted = std::get_if<Granted>(&grant); granted && granted->rewritten) {
      outcome = *granted->rewritten;
    }
    // File outcomes end with this resolver, so the next drawing checks its files again; the others
    // outlive it in the caller's cache.
    if (access::media_source_permission(source, std::nullopt) == "fs") {
      return files_.emplace(source, std::move(outcome)).first->second;
    }
    // Clearing comes before the insertion, so the entry returned below survives it.
    if (network_.size() >= kImageGrantCacheLimit) network_.clear();
    return network_.emplace(source, std::move(outcome)).first->second;
  }

 private:
  const access::GrantScope& grants_;
  const access::ReadRoots& roots_;
  ImageGrantCache& network_;
  ImageGrantCache files_;
};

const CanvasImageDraw* image_of(const CanvasOp& op) {
  // The kind is what makes the cast below valid, so it is tested first.
  if (op.kind != OpKind::DrawImage || !op.payload) return nullptr;
  return static_cast<const CanvasImageDraw*>(op.payload.get());
}

}  // namespace

FilteredDrawing filter_canvas_images(const access::GrantScope& grants, const access::ReadRoots& roots,
                                     ImageGrantCache& network_cache,
                                     std::shared_ptr<const messages::CanvasDrawing> drawing) {
  FilteredDrawing out;
  if (!drawing || access::is_unrestricted(grants)) {
    out.drawing = std::move(drawing);
    return out;
  }
  Resolver resolver(grants, roots, network_cache);
  bool changed = false;

  // The operations, with where each kept one lands (none: taken out).
  const std::vector<CanvasOp>& ops = drawing->display.ops;
  std::vector<CanvasOp> kept_ops;
  // With three operations and the middle one refused, this becomes {0, none, 1}: a view paint at 2
  // moves to 1, and one at 1 is dropped.
  std::vector<std::optional<std::uint32_t>> new_index(ops.size());
  kept_ops.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const CanvasImageDraw* image = image_of(ops[i]);
    if (image && image->uri) {
      const std::optional<std::string>& to_draw = resolver.resolve(*image->uri);
      if (!to_draw) {
        out.refused.push_back(*image->uri);
        changed = true;
        continue;
      }
      if (*to_draw != *image->uri) {
        // The copied operation still shares its payload with the input, so the new source goes
        // into a payload of its own.
        CanvasOp resolved = ops[i];
        auto draw = std::make_shared<CanvasImageDraw>(*image);
        draw->uri = std::make_shared<const std::string>(*to_draw);
        resolved.payload = std::move(draw);
        new_index[i] = static_cast<std::uint32_t>(kept_ops.size());
        kept_ops.push_back(std::move(resolved));
        changed = true;
        continue;
      }
    }
    new_index[i] = static_cast<std::uint32_t>(kept_ops.size());
    kept_ops.push_back(ops[i]);
  }

  // The image list the UI loads from: the same outcome for each entry.
  std::vector<std::string> images;
  images.reserve(drawing->images.size());
  for (const std::string& source : drawing->images) {
    const std::optional<std::string>& to_draw = resolver.resolve(source);
    if (!to_draw) {
      out.refused.push_back(source);
      changed = true;
      continue;
    }
    if (*to_draw != source) changed = true;
    images.push_back(*to_draw);
  }

  // A source can be refused by several operations and again by the image list; sorting brings the
  // duplicates together for `unique`, and each is reported once.
  std::sort(out.refused.begin(), out.refused.end());
  out.refused.erase(std::unique(out.refused.begin(), out.refused.end()), out.refused.end());
  if (!changed) {
    out.drawing = std::move(drawing);
    return out;
  }
  auto filtered = std::make_shared<messages::CanvasDrawing>(*drawing);
  filtered->display.ops = std::move(kept_ops);
  filtered->images = std::move(images);
  std::vector<paint::ViewPaint> views;
  views.reserve(drawing->display.view_paints.size());
  for (paint::ViewPaint view : drawing->display.view_paints) {
    // A view paint past the operations stays past them.
    if (view.op < new_index.size()) {
      if (!new_index[view.op]) continue;
      view.op = *new_index[view.op];
    }
    views.push_back(view);
  }
  filtered->display.view_paints = std::move(views);
  out.drawing = std::move(filtered);
  return out;
}

}  // namespace qel_core::commands
