// Positions under a point among a container's pieces, units around a
// position, the per-piece ranges of a selection, and what the selection
// amounts to as text, start offset and bounds. The pieces are made by hand
// in the container's coordinates: one line each, glyphs 10 wide, 20 high.
#include "qel_platform_windows/selectable_view/piece_hit.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/selectable_view/selected_text.h"
#include "qel_platform_windows/testing/selection_pieces.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::selectable_view {
namespace {

using qel_core::records::RectF;
using P = SelectionPoint;

// One piece as a test states it. `continues` and `lead_in` are set by hand, so these tests rest on
// no collecting walk: a lead-in is there because the case says so, not because a bullet was found
// beside the text.
struct HitPiece {
  std::string text;
  RectF box;
  bool continues = false;
  std::optional<std::string> lead_in;
};

// A test may call make() many times, once per table row; the calls in one test share this one
// `views` list.
class PieceHit : public testing::UiFixture {
 protected:
  // The container's pieces, each view placed at its box's origin.
  SelectionPieces make(const std::vector<HitPiece>& list) {
    std::vector<testing::PieceSetup> setups;
    for (const HitPiece& piece : list) {
      // The reference is good only for this pass, since the next emplace_back may move the setups.
      // It is taken anew each time round.
      testing::PieceSetup& s = setups.emplace_back();
      s.styled.text = piece.text;
      s.box = piece.box;
      s.continues = piece.continues;
      s.lead_in = piece.lead_in;
    }
    return testing::make_pieces(setups, views);
  }
  std::vector<view::ViewRef> views;
};

// Glyphs are 10 wide, so x 36 falls in the glyph from 30 to 40, past its middle at 35, and the
// nearest caret is 4. The overlap case lands 25 into the later piece, exactly on a glyph's middle,
// and gives the caret before that glyph, 2.
TEST_F(PieceHit, APointMapsToThePositionOfItsPieceRowColumnOrGap) {
  struct Case {
    const char* what;
    std::vector<HitPiece> pieces;
    float x, y;
    P expected;
  };
  // Two paragraphs of a column, 40 apart.
  const std::vector<HitPiece> column{{"aaaaaaaaaa", {0, 0, 100, 20}}, {"bbbbbbbbbb", {0, 60, 100, 20}}};
  // In the column the gap runs from y 20 to 60. At 35 the distances are 15 up and 25 down, so the
  // upper paragraph wins; at 40 both are 20 and the tie goes up; at 45 the lower one wins at its
  // start. The two cases "beside a row" differ only by `l1`: with a piece beside it on the upper
  // line, the cell above the point no longer draws it, and the row's own piece answers with its
  // end.
  const Case cases[] = {
      {"on a glyph's second half: after it", column, 36, 10, {0, 4}},
      {"on the right edge: no hit, but in its column, its end", column, 100, 10, {0, 10}},
      {"above every piece: the start of the first", column, 50, -30, {0, 0}},
      {"below every piece, outside every column: the end of the last", column, 300, 200, {1, 10}},
      {"in the gap, nearer the paragraph above", column, 50, 35, {0, 10}},
      {"in the gap, equally near: the one above", column, 50, 40, {0, 10}},
      {"in the gap, nearer the paragraph below", column, 50, 45, {1, 0}},
      {"left of an indented paragraph on its line: clamped to its near edge",
       {{"aaaaaaaaaa", {0, 0, 100, 20}}, {"bbbbbbbbbb", {40, 30, 100, 20}}}, 10, 40, {1, 0}},
      {"of two overlapping pieces the later one",
       {{"aaaaaaaaaa", {0, 0, 100, 20}}, {"bbbbbbbbbb", {50, 0, 100, 20}}}, 75, 10, {1, 2}},
      {"beside a row, nearer a cell above that is no line of its own: its end",
       {{"left", {0, 40, 40, 20}}, {"right", {200, 0, 50, 20}}}, 220, 50, {1, 5}},
      {"beside a row, under a cell on the line above it: the row's piece",
       {{"l1", {0, 0, 20, 20}}, {"right", {200, 0, 50, 20}}, {"l2", {0, 40, 20, 20}}}, 220, 50, {2, 2}},
      {"in a column's gap, nearer the lower cell",
       {{"r1", {200, 0, 20, 20}}, {"r2", {200, 100, 20, 20}}}, 210, 90, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SelectionPieces p = make(c.pieces);
    EXPECT_EQ(position_at_point(p, c.x, c.y), std::optional<P>(c.expected));
  }
  // Every row of the table expects a position, even far outside the boxes, so this is the one
  // input here that gives none.
  EXPECT_EQ(position_at_point(make({}), 0, 0), std::nullopt) << "no pieces, no position";
}

// The text is four units long: a, the two halves of the pair, b. The literal is split before the b
// because a hex escape takes as many hex digits as follow, and b is one.
TEST_F(PieceHit, AnOffsetInsideASurrogatePairSnapsToItsStart) {
  // U+1F600 takes units 1 and 2, each a glyph here: past the first half of
  // unit 1's glyph the nearest caret lies between the two.
  const SelectionPieces p = make({{"a\xF0\x9F\x98\x80" "b", {0, 0, 40, 20}}});
  // Unit 1's glyph covers 10 to 20. At 16 the nearest caret is 2, inside the pair, so the answer
  // falls back to 1.
  EXPECT_EQ(position_in_piece(p, 0, 16, 10), (P{0, 1}));
  // At 26 the nearest caret is 3, just behind the pair, which is a valid position and stays.
  EXPECT_EQ(position_in_piece(p, 0, 26, 10), (P{0, 3}));
  EXPECT_EQ(position_in_piece(p, 0, 36, 10), (P{0, 4}));
}

// `from` and `to` are the two ends of the unit, the second one exclusive. Ends may name different
// pieces.
TEST_F(PieceHit, UnitsAreWordsAcrossContinuingPiecesOrTheWholeRun) {
  struct Case {
    const char* what;
    std::vector<HitPiece> pieces;
    P at;
    std::uint8_t granularity;
    P from, to;
  };
  // In the bold case the word starts at unit 4 of "say hel" and ends at unit 2 of "lo there", so
  // the pair crosses pieces. Where "hello" fills the first piece to its end, {0, 9} and {1, 0} are
  // the same place in the run, and the earlier form is expected. The block case starts from
  // "three", reaches back to "two", which it continues, and stops before "four", which continues
  // nothing.
  const Case cases[] = {
      {"characters: the point", {{"hello world", {0, 0, 110, 20}}}, {0, 3}, kByCharacter, {0, 3}, {0, 3}},
      {"the word under the point", {{"hello world", {0, 0, 110, 20}}}, {0, 8}, kByWord, {0, 6}, {0, 11}},
      {"at the very end: the last word", {{"hello world", {0, 0, 110, 20}}}, {0, 11}, kByWord, {0, 6}, {0, 11}},
      {"a bold run inside a word is one word",
       {{"say hel", {0, 0, 70, 20}}, {"lo there", {70, 0, 80, 20}, true}}, {1, 1}, kByWord, {0, 4}, {1, 2}},
      {"a word ending on the boundary ends in the earlier piece",
       {{"say hello", {0, 0, 90, 20}}, {" there", {90, 0, 60, 20}, true}}, {0, 6}, kByWord, {0, 4}, {0, 9}},
      {"without the continuation the word stops at the piece",
       {{"say hel", {0, 0, 70, 20}}, {"lo there", {70, 0, 80, 20}}}, {1, 1}, kByWord, {1, 0}, {1, 2}},
      {"a block is the run of continuing pieces",
       {{"one", {0, 0, 30, 20}}, {"two", {0, 30, 30, 20}}, {"three", {30, 30, 50, 20}, true}, {"four", {0, 60, 40, 20}}},
       {2, 1}, kByBlock, {1, 0}, {2, 5}},
      {"a link is one word with links", {{"see a.b/c now", {0, 0, 130, 20}}}, {0, 6}, kByLinkWord, {0, 4}, {0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SelectionPieces p = make(c.pieces);
    EXPECT_EQ(expand_to_unit(p, c.at, c.granularity), std::pair(c.from, c.to));
  }
}

// The pieces are 3, 0, 4 and 2 units long, and those lengths close each range that the selection
// runs through.
TEST_F(PieceHit, RangesRunFromStartToEndWithoutEmptyParts) {
  const SelectionPieces p =
      make({{"abc", {0, 0, 30, 20}}, {"", {0, 30, 0, 20}}, {"defg", {0, 60, 40, 20}}, {"hi", {0, 90, 20, 20}}});
  // The anchor lies after the focus, so the ends are swapped first: piece 0 gives 1 to its end at
  // 3, piece 2 is whole, and piece 3 gives 0 to 1.
  EXPECT_EQ(piece_ranges(P{3, 1}, P{0, 1}, p),
            (std::vector<PieceRange>{{0, 1, 3}, {2, 0, 4}, {3, 0, 1}}))
      << "normalised, the empty piece left out";
  // Piece 9 does not exist. The walk stops at piece 3, which counts as covered to its full length
  // of 2.
  EXPECT_EQ(piece_ranges(P{2, 2}, P{9, 0}, p), (std::vector<PieceRange>{{2, 2, 4}, {3, 0, 2}}))
      << "cut at the last piece";
  // Two equal ends and a missing end both mean no selection, so neither may give a range.
  EXPECT_TRUE(piece_ranges(P{1, 0}, P{1, 0}, p).empty());
  EXPECT_TRUE(piece_ranges(std::nullopt, P{1, 0}, p).empty());
}

TEST_F(PieceHit, TheSelectedTextIsLaidOutAsADocument) {
  struct Case {
    const char* what;
    std::vector<HitPiece> pieces;
    P from, to;
    std::string text;
    // The offset of the selection's start in the text of the whole container, counted with the
    // separators and bullets that a copy would contain.
    std::uint32_t start;
  };
  const Case cases[] = {
      {"paragraphs 12 apart: a blank line", {{"one", {0, 0, 30, 20}}, {"two", {0, 32, 30, 20}}}, {0, 0}, {1, 3},
       "one\n\ntwo", 0},
      {"lines 4 apart: one line feed", {{"one", {0, 0, 30, 20}}, {"two", {0, 24, 30, 20}}}, {0, 0}, {1, 3},
       "one\ntwo", 0},
      {"cells of a row: tabs",
       {{"a", {0, 0, 10, 20}}, {"b", {50, 0, 10, 20}}, {"c", {100, 0, 10, 20}}}, {0, 0}, {2, 1}, "a\tb\tc", 0},
      {"two rows of cells, far apart: one line feed",
       {{"a", {0, 0, 10, 20}}, {"b", {50, 0, 10, 20}}, {"c", {0, 40, 10, 20}}, {"d", {50, 40, 10, 20}}}, {0, 0},
       {3, 1}, "a\tb\nc\td", 0},
      {"a continuing bold run: no separator",
       {{"say ", {0, 0, 40, 20}}, {"bold", {40, 0, 40, 20}, true}, {" words", {80, 0, 60, 20}, true}}, {0, 2},
       {2, 3}, "y bold wo", 2},
      {"an item from its start: bullet and space",
       {{"intro", {0, 0, 50, 20}}, {"item", {20, 32, 40, 20}, false, "\u2022"}}, {1, 0}, {1, 4},
       "\u2022 item", 7},
      {"an item from one character in: no bullet",
       {{"intro", {0, 0, 50, 20}}, {"item", {20, 32, 40, 20}, false, "\u2022"}}, {1, 1}, {1, 4}, "tem", 10},
      {"from the second paragraph: the first, its line feeds and blank line",
       {{"one", {0, 0, 30, 20}}, {"two", {0, 32, 30, 20}}}, {1, 1}, {1, 3}, "wo", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SelectionPieces p = make(c.pieces);
    // The `from` end is the anchor here, and the last argument must come back as `dragging`.
    const SelectionReport r = selection_report(p, c.from, c.to, true);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.start, c.start);
    EXPECT_TRUE(r.dragging);
  }
}

// The anchor is placed after the focus on purpose: text and bounds must come out in document
// order, while the named ends must keep their roles.
TEST_F(PieceHit, TheReportBoundsTheSelectedGlyphsAndNamesTheEnds) {
  const SelectionPieces p = make({{"aaaaaaaaaa", {0, 0, 100, 20}}, {"bbbbbbbbbb", {0, 24, 100, 20}}});
  // From the end of the first line to the start of the second, focus first.
  const SelectionReport r = selection_report(p, P{1, 3}, P{0, 7}, false);
  // The bounds are read only once they are known to be set. The selected glyphs span x 70 to 100
  // on the first line and 0 to 30 on the second, y 0 to 20 and 24 to 44, so the enclosing box is
  // wider than either part.
  ASSERT_TRUE(r.has_bounds);
  EXPECT_EQ(r.bounds, (RectF{0, 0, 100, 44})) << "one box enclosing both partial lines";
  EXPECT_EQ(r.text, "aaa\nbbb");
  EXPECT_FALSE(r.dragging);
  ASSERT_TRUE(r.nodes_known);
  // The nodes expected here are numbered from 10 in piece order, so piece 1 is node 11.
  EXPECT_EQ(r.anchor_node, 11u);
  EXPECT_EQ(r.anchor_offset, 3u) << "the anchor's own offset, not the start";
  EXPECT_EQ(r.focus_node, 10u);
  EXPECT_EQ(r.focus_offset, 7u);
  const qel_core::records::FieldList payload = selection_payload(r);
  std::vector<std::string> keys;
  // Keys are gathered in payload order, so the check below pins their order as well as their
  // names.
  for (const auto& f : payload.fields) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "start", "dragging", "bounds", "anchorNode", "anchorNodeOffset",
                                            "focusNode", "focusNodeOffset"}));
  const SelectionReport none = selection_report(p, P{0, 2}, P{0, 2}, true);
  EXPECT_TRUE(none.empty()) << "a collapsed selection reports nothing";
  // An empty report still gives a payload, with three fields instead of the eight above.
  EXPECT_EQ(selection_payload(none).fields.size(), 3u);
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view
