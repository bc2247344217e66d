// A selectable container's pieces made by hand for tests, in the
// container's coordinates: each piece a text view at its box's origin,
// laid out as one line of glyphs 10 DIPs wide (testing/text_lines.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/selectable_view/pieces.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::testing {

struct PieceSetup {
  qel_core::text::StyledText styled;
  qel_core::records::RectF box;
  bool continues = false;  // the semantics' continuation flag
  bool clips = false;      // the paint props' clip flag
  std::optional<std::string> lead_in;
};

// The pieces, numbered from node 10; their views are kept in `views`
// (emptied first).
inline selectable_view::SelectionPieces make_pieces(const std::vector<PieceSetup>& list,
                                                    std::vector<view::ViewRef>& views) {
  selectable_view::SelectionPieces p;
  views.clear();
  for (const PieceSetup& piece : list) {
    view::ViewRef v = view::new_view(static_cast<view::NodeId>(10 + p.views.size()), view::ViewKind::Text);
    auto params = std::make_shared<qel_core::text::TextParams>();
    params->styled = piece.styled;
    params->selectable = true;
    const std::uint32_t length = qel_core::text::utf16_len(piece.styled.text);
    v->text = view::TextContent{.params = params, .layout = one_line_of_glyphs(length),
                                .box = {0, 0, piece.box.width, piece.box.height}};
    v->side.edit().semantics.edit().continues = piece.continues;
    if (piece.clips) v->paint_props.edit().clip = true;
    p.views.push_back(v);
    p.layouts.push_back(v->text->layout);
    p.params.push_back(params);
    p.lengths.push_back(length);
    p.boxes.push_back(piece.box);
    p.matrices.push_back(transform::Mat4::translation(piece.box.x, piece.box.y));
    p.lead_ins.push_back(piece.lead_in);
    views.push_back(v);
  }
  return p;
}

}  // namespace qel_platform_windows::testing
