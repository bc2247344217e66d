// Reader of layout fixtures: an HTML document whose body holds one
// `<div id="root">` with nested `<div>` boxes, every layout property in a
// `style` attribute, no text and no style sheets. The boxes become a
// StandaloneTree; `dump_boxes_json` prints every box's border box as
// [x, y, width, height] in document order, the root first, in the root's
// space (its border box at 0, 0).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qel_layout/standalone_tree.h"
#include "qel_layout/style.h"

namespace qel_layout {

struct HtmlFixture {
  StandaloneTree tree;
  std::vector<NodeKey> elements;  // document order, the root first
  NodeKey root() const { return elements.front(); }
};

// Parses a `style` attribute's declarations over the initial values of a
// div, with the inherited direction of its parent. Unknown properties and
// unparsable values are errors, so that a fixture never relies on something
// the engine ignores.
std::expected<LayoutStyle, std::string> parse_inline_style(
    std::string_view declarations, Direction inherited_direction = Direction::ltr);

std::expected<HtmlFixture, std::string> read_html_fixture(std::string_view html);

// The viewport the fixtures are recorded in.
inline constexpr float kFixtureViewportWidth = 800;
inline constexpr float kFixtureViewportHeight = 600;

// Lays the fixture out in the fixture viewport.
void lay_out_fixture(HtmlFixture& fixture);

std::string dump_boxes_json(const HtmlFixture& fixture);

}  // namespace qel_layout
