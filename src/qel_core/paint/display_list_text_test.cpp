/*
 * Checks the text form by building small ops, fonts, gradients, nodes and drawings and comparing
 * the printed string with a literal. The helper drawing_form runs the matching write_text overload
 * on a new writer, while op and with_payload build the operations. Since nearly all comparisons
 * are exact, a change to a field name, the field order, the spacing or a unit suffix fails here.
 * The last test differs: it compares the role name tables with each other and prints nothing.
 */
#include "qel_core/paint/display_list_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace qel_core::paint {
namespace {

namespace tf = records::text_form;

// Overload resolution on T picks the write_text under test. Each call has its own Writer, so no
// nesting or text carries over between cases.
template <class T>
std::string drawing_form(const T& value) {
  tf::Writer w;
  write_text(w, value);
  return w.take();
}

// Operands not given are zero: {10, 20} leaves the last four at 0. Rule, paint and payload keep
// their defaults.
CanvasOp op(OpKind kind, std::array<float, 6> values = {}) {
  CanvasOp o;
  o.kind = kind;
  o.values = values;
  return o;
}

// T must be the type that write_text casts to for this kind, such as CanvasText for FillText,
// because the payload's type is not checked when it is read.
template <class T>
CanvasOp with_payload(OpKind kind, T payload, std::array<float, 6> values = {}) {
  CanvasOp o = op(kind, values);
  o.payload = std::make_shared<const T>(std::move(payload));
  return o;
}

TEST(DisplayListText, OperationsPrintTheirOperands) {
  CanvasOp translate = op(OpKind::Translate, {10, 20});
  // Binds the first operand to slot 0. Its value is then set to zero, and the expected Slot(0)
  // shows that the slot is printed and not Const(0.0).
  translate.slots.bind(0, 0);
  translate.values[0] = 0;
  CanvasOp translate_const = op(OpKind::Translate, {10, 0});
  CanvasOp dash = op(OpKind::LineDash);
  dash.dash = std::make_shared<const std::vector<float>>(std::vector<float>{4, 2});
  // A default PathElement is a Close, which is why the expected list ends with that name.
  CanvasOp even_odd = with_payload(OpKind::Fill, CanvasPath{{PathElement{.verb = PathVerb::MoveTo}, PathElement{}}});
  even_odd.rule = 1;
  CanvasOp composite = op(OpKind::Composite);
  // The twelfth entry of the composite table, counted from zero: Multiply.
  composite.rule = 11;
  CanvasOp variant = op(OpKind::FontVariantNumeric);
  // This rule has no name table and prints as the number itself.
  variant.rule = 12;
  CanvasOp fill_style = op(OpKind::FillStyle);
  // Colours print in decimal: 0xFF0000FF is 4278190335.
  fill_style.paint = Paint{PaintKind::Color, 0xFF0000FFu, nullptr};
  // Three of the values are given, so start and end are expected as Const(0.0).
  CanvasOp arc = with_payload(OpKind::Path, CanvasPath{{PathElement{.verb = PathVerb::Arc, .ccw = true, .values = {1, 2, 3}}}});
  // Each pair holds an op and its whole printed form. Fill and Stroke without a payload cover the
  // None path, and the second DrawImage passes no operands, so its dest is four zeros while its
  // source is filled.
  const std::pair<CanvasOp, const char*> cases[] = {
      {translate, "Translate(Slot(0), Const(20.0))"},
      {translate_const, "Translate(Const(10.0), Const(0.0))"},
      {op(OpKind::Save), "Save"},
      {op(OpKind::Fill), "Fill(None, NonZero)"},
      {even_odd, "Fill(Some([MoveTo(Const(0.0), Const(0.0)), Close]), EvenOdd)"},
      {op(OpKind::Stroke), "Stroke(None)"},
      {op(OpKind::FillRect, {0, 0, 100, 50}), "FillRect([Const(0.0), Const(0.0), Const(100.0), Const(50.0)])"},
      {dash, "LineDash([4pt, 2pt])"},
      {op(OpKind::ShadowOffset, {2, 2}), "ShadowOffset(Point { x: 2pt, y: 2pt })"},
      {op(OpKind::ShadowBlur, {4}), "ShadowBlur(4pt)"},
      {op(OpKind::MiterLimit, {10}), "MiterLimit(10.0)"},
      {composite, "Composite(Multiply)"},
      {variant, "FontVariantNumeric(FontVariant(12))"},
      {fill_style, "FillStyle(Color(Color(4278190335)))"},
      {arc, "Path(Arc { x: Const(1.0), y: Const(2.0), radius: Const(3.0), start: Const(0.0), end: Const(0.0), ccw: true })"},
      {with_payload(OpKind::FillText, CanvasText{std::make_shared<const std::string>("Hi"), std::nullopt}, {1, 2}),
       R"(FillText { text: "Hi", x: Const(1.0), y: Const(2.0), max_width: None })"},
      {with_payload(OpKind::DrawImage, CanvasImageDraw{std::make_shared<const std::string>("a.png"), std::nullopt},
                    {0, 0, 10, 10}),
       R"(DrawImage { image: CanvasImage { uri: "a.png" }, source: None, dest: [Const(0.0), Const(0.0), Const(10.0), Const(10.0)] })"},
      {with_payload(OpKind::DrawImage,
                    CanvasImageDraw{std::make_shared<const std::string>("a.png"), std::array<float, 4>{1, 2, 3, 4}}),
       R"(DrawImage { image: CanvasImage { uri: "a.png" }, source: Some(Bounds { origin: Point { x: 1px (scaled), )"
       R"(y: 2px (scaled) }, size: Size { width: 3px (scaled), height: 4px (scaled) } }), dest: [Const(0.0), )"
       R"(Const(0.0), Const(0.0), Const(0.0)] })"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports all differing cases.
  for (const auto& [o, expected] : cases) EXPECT_EQ(drawing_form(o), expected);
}

TEST(DisplayListText, FontsAndGradients) {
  // Only the size is set; weight 400, no italics, no family and variant 0 are the defaults of
  // CanvasFont, and changing one of them breaks this line.
  EXPECT_EQ(drawing_form(CanvasFont{.size = 14}), "CanvasFont { size: 14pt, weight: 400, italic: false, family: None, variant: FontVariant(0) }");
  EXPECT_EQ(drawing_form(CanvasFont{.size = 12, .family = std::make_shared<const std::string>("Inter"), .variant = 12}),
            R"(CanvasFont { size: 12pt, weight: 400, italic: false, family: Some("Inter"), variant: FontVariant(12) })");
  EXPECT_EQ(drawing_form(CanvasGradient{LinearShape{0, 0, 100, 0}, {{0.0f, 0xFF0000FFu}}}),
            "CanvasGradient { shape: Linear { start: Point { x: 0pt, y: 0pt }, end: Point { x: 100pt, y: 0pt } }, "
            "stops: [(0%, Color(4278190335))] }");
  // The initialiser is the start angle followed by the centre. With no stops the list still prints
  // as [].
  EXPECT_EQ(drawing_form(CanvasGradient{ConicShape{1.5707964f, 50, 50}, {}}),
            "CanvasGradient { shape: Conic { start_angle: 1.5707964rad, center: Point { x: 50pt, y: 50pt } }, stops: [] }");
  // The order is start point, start radius, end point, end radius, so the circles are (5, 5) with
  // radius 0 and (8, 6) with radius 10.
  EXPECT_EQ(drawing_form(CanvasGradient{RadialShape{5, 5, 0, 8, 6, 10}, {{0.25f, 0}}}),
            "CanvasGradient { shape: Radial { start: Point { x: 5pt, y: 5pt }, start_radius: 0pt, end: Point { x: 8pt, "
            "y: 6pt }, end_radius: 10pt }, stops: [(25%, Color(0))] }");
}

TEST(DisplayListText, DrawingsWithTheirTables) {
  // An empty drawing still names its four lists.
  EXPECT_EQ(drawing_form(DisplayList{}), "Drawing { ops: [], slots: [], nodes: [], view_paints: [] }");
  DisplayList d;
  d.ops.push_back(op(OpKind::Save));
  // Printed as Slot(1, 4), so this also fixes the numeric value of kSlotColor at 1.
  d.slots = {{kSlotColor, 4}};
  // The op numbers 3, 0 and 1 are out of order on purpose of the check below: view paints are
  // expected in the order they were added, not sorted. This fit is not uniform, so its align
  // prints None.
  d.view_paints.push_back({3, FitPaint{.view_width = 24, .view_height = 24}});
  d.view_paints.push_back({0, FillPaint{{kPaintCurrentColor, 0}}});
  // The cover member prints under the field name slice, and the alignment fractions 0.5 and 1
  // print as 50% and 100%.
  d.view_paints.push_back({1, FitPaint{.uniform = true, .cover = true, .align_x = 0.5f, .align_y = 1}});
  EXPECT_EQ(drawing_form(d),
            "Drawing { ops: [Save], slots: [Slot(1, 4)], nodes: [], view_paints: [(3, Fit(ViewBoxFit { view_box: Bounds { origin: "
            "Point { x: 0pt, y: 0pt }, size: Size { width: 24pt, height: 24pt } }, align: None, slice: false })), "
            "(0, Fill(CurrentColor)), (1, Fit(ViewBoxFit { view_box: Bounds { origin: Point { x: 0pt, y: 0pt }, size: "
            "Size { width: 0pt, height: 0pt } }, align: Some((50%, 100%)), slice: true }))] }");
}

// A node prints its rectangle in points, its role by the variant's name
// (the camel-cased ones too), its label and test id; a drawing lists them.
TEST(DisplayListText, CanvasNodesAndTheImageFormat) {
  using Role = records::AccessibilityRole;
  const auto text = [](const char* value) { return std::make_shared<const std::string>(value); };
  // The second string is either the whole form or just a fragment with the role. The quoted word
  // in a label checks that quotes are escaped, and role 200, which names no role, is expected to
  // print None.
  const std::vector<std::pair<CanvasNode, std::string>> cases = {
      {CanvasNode{},
       R"(CanvasNode { bounds: Bounds { origin: Point { x: 0pt, y: 0pt }, size: Size { width: 0pt, height: 0pt } }, )"
       R"(role: None, label: "", test_id: None, selected: false })"},
      {CanvasNode{1.5f, 2, 40, 20, Role::ImageButton, text("Play \"now\""), text("play"), true},
       R"(CanvasNode { bounds: Bounds { origin: Point { x: 1.5pt, y: 2pt }, size: Size { width: 40pt, height: 20pt } }, )"
       R"(role: ImageButton, label: "Play \"now\"", test_id: Some("play"), selected: true })"},
      {CanvasNode{.role = Role::MenuItemCheckbox}, "role: MenuItemCheckbox,"},
      {CanvasNode{.role = Role::TabPanel}, "role: TabPanel,"},
      {CanvasNode{.role = static_cast<Role>(200)}, "role: None,"},
  };
  for (const auto& [node, expected] : cases) {
    const std::string form = drawing_form(node);
    // A string that starts with the record name is compared whole; the rest are searched for
    // within the form. The form is added to the message there, since a failed search would not
    // show it.
    if (expected.starts_with("CanvasNode")) {
      EXPECT_EQ(form, expected);
    } else {
      EXPECT_NE(form.find(expected), std::string::npos) << form;
    }
  }
  DisplayList d;
  // Test id and selected are left out, so they print as None and false.
  d.nodes.push_back(CanvasNode{0, 0, 10, 10, Role::Checkbox, text("Done")});
  EXPECT_EQ(drawing_form(d),
            R"(Drawing { ops: [], slots: [], nodes: [CanvasNode { bounds: Bounds { origin: Point { x: 0pt, y: 0pt }, )"
            R"(size: Size { width: 10pt, height: 10pt } }, role: Checkbox, label: "Done", test_id: None, )"
            R"(selected: false }], view_paints: [] })");
  EXPECT_EQ(drawing_form(ImageFormat::Png), "Png");
}

// Every role's variant name is its script name with the words capitalised.
TEST(DisplayListText, RoleVariantsSpellTheScriptNames) {
  for (std::size_t code = 0; code < records::kAccessibilityRoleCount; ++code) {
    std::string lowered(records::kAccessibilityRoleVariants[code]);
    // std::tolower needs a value that fits an unsigned char; a negative char passed directly would
    // be undefined behaviour.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both tables are read at the same code, so an entry added to or moved in just one of them
    // fails here, with the code in the message.
    EXPECT_EQ(lowered, records::kAccessibilityRoleNames[code]) << code;
  }
}

}  // namespace
}  // namespace qel_core::paint
