// A selection copied as HTML: the marks of one piece's runs and links, and
// the layout of pieces into cells, lines and paragraphs. Pieces are made by
// hand in the container's coordinates.
#include "qel_platform_windows/selectable_view/selection_html.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/selectable_view/selected_text.h"
#include "qel_platform_windows/testing/selection_pieces.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::selectable_view {
namespace {

namespace text = qel_core::text;
using qel_core::records::RectF;

// Has to match the opening that HtmlSink writes, since the expected fragments are built from it.
constexpr const char* kMeta = "<meta charset=\"utf-8\"><p>";

// The defaults give a run that earns no marks, so a case names only what differs.
struct StyledRun {
  std::string text;
  std::uint16_t weight = 400;
  bool italic = false;
  bool excluded = false;
};

// Joins the runs into one text and measures before and after each append, so the runs lie end to
// end in UTF-16 units: "ab" and "cd" cover 0..2 and 2..4.
text::StyledText styled_of(const std::vector<StyledRun>& runs) {
  text::StyledText s;
  for (const StyledRun& r : runs) {
    text::TextRunStyle style;
    style.weight = r.weight;
    style.italic = r.italic ? 1 : 0;
    const std::uint32_t start = text::utf16_len(s.text);
    s.text += r.text;
    s.runs.push_back({style, start, text::utf16_len(s.text), static_cast<std::uint8_t>(r.excluded ? 1 : 0)});
  }
  return s;
}

// The default end of 1000 is beyond the test texts and relies on clamping to mean the whole text.
std::string piece_html(const text::StyledText& s, std::vector<PieceLink> links = {}, std::uint32_t start = 0,
                       std::uint32_t end = 1000, bool* marked = nullptr) {
  std::string out;
  const bool m = append_piece_html(out, s, start, end, links);
  if (marked != nullptr) *marked = m;
  return out;
}

TEST(SelectionHtmlPieceTest, RunsAndLinksBecomeMarks) {
  // The field what appears in the failure message to tell which row of the table failed.
  struct Case {
    const char* what;
    std::vector<StyledRun> runs;
    std::vector<PieceLink> links;
    std::string html;
    bool marked;
  };
  const Case cases[] = {
      {"weight 599 is not bold", {{"a", 599}}, {}, "a", false},
      {"weight 600 is", {{"a", 600}}, {}, "<b>a</b>", true},
      {"bold then italic", {{"ab", 700}, {"c", 400, true}}, {}, "<b>ab</b><i>c</i>", true},
      {"bold italic closes in reverse", {{"a", 700, true}, {"b"}}, {}, "<b><i>a</i></b>b", true},
      {"a quote in an href", {{"ab"}}, {{0, 1, "x\"y&z"}}, "<a href=\"x&quot;y&amp;z\">a</a>b", true},
      {"a link without a target marks nothing", {{"ab"}}, {{0, 2, std::nullopt}}, "ab", false},
      {"the innermost link wins", {{"abc"}}, {{0, 3, "out"}, {1, 2, "in"}},
       "<a href=\"out\">a</a><a href=\"in\">b</a><a href=\"out\">c</a>", true},
      {"a link inside bold", {{"ab", 700}}, {{1, 2, "u"}}, "<b>a</b><a href=\"u\"><b>b</b></a>", true},
      {"escaping leaves the apostrophe", {{"<it's> & \"q\"", 700}}, {}, "<b>&lt;it's&gt; &amp; &quot;q&quot;</b>",
       true},
      {"a line feed is <br>, a CR stays", {{"a\nb\r\nc", 700}}, {}, "<b>a<br>b\r<br>c</b>", true},
      {"an excluded run writes nothing", {{"a", 700}, {"hidden", 400, false, true}, {"b", 700}}, {}, "<b>ab</b>",
       true},
  };
  // The returned flag is checked beside the HTML, because selection_html decides by that flag
  // alone whether there is a fragment.
  for (const Case& c : cases) {
    bool marked = false;
    EXPECT_EQ(piece_html(styled_of(c.runs), c.links, 0, 1000, &marked), c.html) << c.what;
    EXPECT_EQ(marked, c.marked) << c.what;
  }
}

// Offsets are in UTF-16 units throughout, and the expected strings show which characters a range
// takes in.
TEST(SelectionHtmlPieceTest, RangesAttachmentsAndTextPastTheRuns) {
  // Inline objects copy as their attachment's text, or as nothing.
  text::StyledText s = styled_of({{"a\xEF\xBF\xBC" "b\xEF\xBF\xBC" "c", 700}});
  // Only the object at unit 1 gets an attachment. The one at unit 3 has none and leaves no trace
  // between b and c, and the attachment's text is escaped like any other.
  s.attachments.push_back({std::make_shared<const std::string>("<img>"), 1});
  EXPECT_EQ(piece_html(s), "<b>a&lt;img&gt;bc</b>");
  // A range inside the text, and one past it (clamped).
  const text::StyledText word = styled_of({{"ab"}, {"cd", 700}});
  // The units are a 0, b 1, c 2 and d 3, so 1..3 takes the plain b and the bold c.
  EXPECT_EQ(piece_html(word, {}, 1, 3), "b<b>c</b>");
  EXPECT_EQ(piece_html(word, {}, 3, 99), "<b>d</b>");
  // The range starts past the text's four units, so nothing is written, not even an empty pair of
  // tags.
  EXPECT_EQ(piece_html(word, {}, 5, 9), "");
  // A character beyond U+FFFF counts two units.
  EXPECT_EQ(piece_html(styled_of({{"\xF0\x9F\x98\x80", 400}, {"x", 700}}), {}, 2, 3), "<b>x</b>");
  // Text past the last run takes the last run's style; no runs, no marks.
  text::StyledText tail = styled_of({{"a", 700}});
  // Only the text grows. The run still ends at 1, which leaves b outside every run.
  tail.text += "b";
  EXPECT_EQ(piece_html(tail), "<b>ab</b>");
  text::StyledText bare;
  bare.text = "plain";
  // The link covers the whole word but has no effect, since links are looked up only for
  // characters that have a run.
  EXPECT_EQ(piece_html(bare, {{0, 5, "u"}}), "plain");
}

// One hand-made piece: box decides cells, lines and paragraphs, while continues and clips bear on
// whether it joins the piece before.
struct Piece {
  std::vector<StyledRun> runs;
  RectF box;
  bool continues = false;
  bool clips = false;
  std::optional<std::string> lead_in;
};

class SelectionHtml : public testing::UiFixture {
 protected:
  // The views go into a fixture member, so they last for the whole test and not just for this
  // call.
  SelectionPieces make(const std::vector<Piece>& list) {
    std::vector<testing::PieceSetup> setups;
    for (const Piece& piece : list) {
      setups.push_back({styled_of(piece.runs), piece.box, piece.continues, piece.clips, piece.lead_in});
    }
    return testing::make_pieces(setups, views);
  }
  // The whole of every piece selected.
  static std::vector<PieceRange> all(const SelectionPieces& p) {
    // An empty piece would get the range 0..0 here, not the null range that walk_selection gives
    // to unselected empty pieces.
    std::vector<PieceRange> r;
    for (std::size_t i = 0; i < p.views.size(); ++i) r.push_back({i, 0, p.lengths[i]});
    return r;
  }
  std::vector<view::ViewRef> views;
};

// The HTML and the plain text lay the pieces out alike.
TEST_F(SelectionHtml, PiecesBecomeCellsLinesAndParagraphsInBothForms) {
  const StyledRun bold{"B", 700};
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    std::string html;
    std::string plain;
  };
  // The first box mostly spans y 0 to 20, so the second y gives the gap directly: 28 leaves 8 and
  // 27.9 leaves 7.9. At y 5 the boxes overlap and make cells. The continuing and the clipping
  // piece both sit at y 40, a gap of 20, so only the join explains their different results. In the
  // last row the lead-in's < is escaped in the HTML alone and stays outside the <b>.
  const Case cases[] = {
      {"a gap of 8 is a paragraph", {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {0, 28, 50, 20}}}, "<b>B</b></p><p>x",
       "B\n\nx"},
      {"a gap of 7.9 is a line", {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {0, 27.9f, 50, 20}}}, "<b>B</b><br>x", "B\nx"},
      {"side by side: cells", {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {60, 5, 50, 20}}}, "<b>B</b>\tx", "B\tx"},
      {"a gap after a row of two cells is a line",
       {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {60, 0, 50, 20}}, {{{"y"}}, {0, 40, 50, 20}}}, "<b>B</b>\tx<br>y",
       "B\tx\ny"},
      {"a continuing piece joins the one before",
       {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {0, 40, 50, 20}, true}}, "<b>B</b>x", "Bx"},
      // A clipping view is no continuation: it keeps its own paragraph.
      {"a clipping piece does not join",
       {{{bold}, {0, 0, 50, 20}}, {{{"x"}}, {0, 40, 50, 20}, false, true}}, "<b>B</b></p><p>x", "B\n\nx"},
      {"a lead-in before a piece copied from its start",
       {{{bold}, {0, 0, 50, 20}, false, false, "\xE2\x80\xA2<"}}, "\xE2\x80\xA2&lt; <b>B</b>",
       "\xE2\x80\xA2< B"},
  };
  for (const Case& c : cases) {
    // Both forms are made from the same pieces and ranges, so a difference in layout can come only
    // from the sinks.
    const SelectionPieces p = make(c.pieces);
    const std::vector<PieceRange> ranges = all(p);
    EXPECT_EQ(selection_html(p, ranges), std::string(kMeta) + c.html + "</p>") << c.what;
    std::string plain;
    // Asks for the copied form, since the HTML also goes through the copied characters. The
    // function appends, hence the fresh string for each case.
    append_selected_text(p, ranges, plain, true);
    EXPECT_EQ(plain, c.plain) << c.what;
  }
}

TEST_F(SelectionHtml, PlainSelectionsHaveNoHtmlAndPartsKeepTheirOwnMarks) {
  const SelectionPieces plain = make({{{{"ab"}}, {0, 0, 50, 20}}, {{{"cd"}}, {0, 40, 50, 20}}});
  // The gap of 20 makes two paragraphs, but layout alone does not count as a mark, so the result
  // is still none.
  EXPECT_EQ(selection_html(plain, all(plain)), std::nullopt);

  // Bold only in the part left unselected: no HTML.
  const SelectionPieces p = make({{{{"ab"}, {"CD", 700}}, {0, 0, 50, 20}, false, false, "1."}});
  // Units 0..2 are just "ab". The bold run starts at 2, and neither it nor the lead-in "1." brings
  // about a fragment.
  EXPECT_EQ(selection_html(p, {{0, 0, 2}}), std::nullopt);
  // A selection from inside the piece: no lead-in.
  EXPECT_EQ(selection_html(p, {{0, 1, 3}}), std::string(kMeta) + "b<b>C</b></p>");
  // Starting at 0 brings in the lead-in and its space, both before the text and outside the bold,
  // which covers only the C at unit 2.
  EXPECT_EQ(selection_html(p, {{0, 0, 3}}), std::string(kMeta) + "1. ab<b>C</b></p>");
  // Links come per piece.
  const std::vector<std::vector<PieceLink>> links = {{{0, 2, "https://e.x/?a=1&b=\"2\""}}};
  // Unit 1 is a plain b, so the link alone is enough for a fragment. The outer list has one entry
  // per piece, and the & and quotes of the target are escaped inside the attribute.
  EXPECT_EQ(selection_html(p, {{0, 1, 2}}, links),
            std::string(kMeta) + "<a href=\"https://e.x/?a=1&amp;b=&quot;2&quot;\">b</a></p>");
}

}  // namespace
}  // namespace qel_platform_windows::selectable_view
