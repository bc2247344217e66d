// For tests: a canvas display list that names image sources and draws
// nothing else, and the canvas update carrying it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::testing {

class Drawing : public qel_core::view_update::CanvasDisplayList {
 public:
  explicit Drawing(std::vector<std::string> sources) : sources_(std::move(sources)) {}
  std::span<const std::string> image_sources() const override { return sources_; }

 private:
  std::vector<std::string> sources_;
};

inline qel_core::view_update::SetCanvas canvas_update(qel_core::node_id::NodeId node,
                                                      std::vector<std::string> sources) {
  return {node, std::make_shared<const Drawing>(std::move(sources))};
}

}  // namespace qel_platform_windows::testing
