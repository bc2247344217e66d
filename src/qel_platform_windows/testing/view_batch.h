// The first frame's batch as the engine sends it: a box (node 2) under the
// root with a text child (node 3): create, insert, frame, paint and text.
#pragma once

#include <memory>
#include <vector>

#include "qel_core/text/text_system.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::testing {

inline std::vector<qel_core::records::ViewUpdate> box_with_text() {
  namespace vu = qel_core::records;
  auto paint = std::make_shared<vu::NodePaint>();
  paint->background_color = 0x336699FFu;
  auto params = std::make_shared<qel_core::text::TextParams>();
  params->styled.text = "Hello";
  std::vector<vu::ViewUpdate> updates;
  updates.emplace_back(vu::CreateView{.node = 2, .kind = vu::ViewKind::Plain});
  updates.emplace_back(vu::CreateView{.node = 3, .kind = vu::ViewKind::Text});
  updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 2});
  updates.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 2, .child = 3});
  updates.emplace_back(vu::SetFrame{.frame = {10, 20, 200, 100}, .node = 2});
  updates.emplace_back(vu::SetFrame{.frame = {5, 5, 80, 20}, .node = 3});
  updates.emplace_back(vu::SetPaint{.node = 2, .paint = paint});
  updates.emplace_back(
      vu::SetTextLayout{.node = 3, .params = params, .layout = nullptr, .box = {0, 0, 80, 20}});
  return updates;
}

}  // namespace qel_platform_windows::testing
