/*
 * Writes a selection as an HTML fragment by plugging its own sink into walk_selection, so the
 * layout decisions are those of the plain text. For each piece, append_piece_html goes through the
 * copied characters and opens or closes marks where the style or link changes. It also reports
 * whether it set any mark, and selection_html gives up its result when no piece did. The link
 * targets are borrowed views, so the texts behind them must outlive the PieceLink lists.
 */
#include "qel_platform_windows/selectable_view/selection_html.h"

#include "qel_core/text/copied_chars.h"
#include "qel_platform_windows/selectable_view/selected_text.h"

namespace qel_platform_windows::selectable_view {

namespace {

namespace ct = qel_core::text;

constexpr std::uint16_t kBoldWeight = 600;

// Compared as a whole to detect a change of style. Targets compare by their characters, so
// neighbouring links to the same target share one <a>.
struct Marks {
  bool bold = false;
  bool italic = false;
  std::optional<std::string_view> href;
  bool operator==(const Marks&) const = default;
  bool any() const { return bold || italic || href.has_value(); }
};

// The innermost link with a target over offset k: the first that holds it,
// then any later one that is strictly shorter.
std::optional<std::string_view> href_at(std::span<const PieceLink> links, std::uint32_t k) {
  const PieceLink* best = nullptr;
  for (const PieceLink& l : links) {
    // The end is exclusive: a link 0..2 does not hold offset 2. Links without a target are skipped
    // first, so a wider link with a target still applies beneath them.
    if (!l.href || l.start > k || l.end <= k) continue;
    if (best == nullptr || l.end - l.start < best->end - best->start) best = &l;
  }
  return best ? best->href : std::nullopt;
}

// Closes in the reverse of the order in which append_piece_html opens (a, b, i). The two have to
// change together, or the tags would cross.
void close_marks(std::string& out, const Marks& m) {
  if (m.italic) out += "</i>";
  if (m.bold) out += "</b>";
  if (m.href) out += "</a>";
}

// Escaped text with each line feed written as <br>.
void append_lines(std::string& out, std::string_view s) {
  for (std::size_t lf = s.find('\n'); lf != std::string_view::npos; lf = s.find('\n')) {
    ct::escape_html(out, s.substr(0, lf));
    out += "<br>";
    s.remove_prefix(lf + 1);
  }
  ct::escape_html(out, s);
}

}  // namespace

bool append_piece_html(std::string& out, const ct::StyledText& styled, std::uint32_t start, std::uint32_t end,
                       std::span<const PieceLink> links) {
  Marks open;
  bool marked = false;
  ct::for_each_copied_char(styled, start, end, [&](const ct::CopiedChar& c) {
    // Skipping before the marks are compared keeps a character that copies as nothing from
    // splitting a bold stretch or counting as marked.
    if (c.bytes.empty()) return;
    Marks now;
    // Without a run the character gets no marks at all, not even a link that covers it.
    if (c.run != nullptr) {
      now.bold = c.run->style.weight >= kBoldWeight;
      now.italic = c.run->style.italic != 0;
      now.href = href_at(links, c.offset);
    }
    if (now != open) {
      // Any change closes everything and reopens what still holds. With "ab" bold and a link over
      // b, the bold ends after a and starts again inside the link.
      close_marks(out, open);
      if (now.href) {
        out += "<a href=\"";
        ct::escape_html(out, *now.href);
        out += "\">";
      }
      if (now.bold) out += "<b>";
      if (now.italic) out += "<i>";
      open = now;
      marked = marked || now.any();
    }
    append_lines(out, c.bytes);
  });
  // Each piece ends with its marks closed, so the breaks between pieces never fall inside an open
  // tag.
  close_marks(out, open);
  return marked;
}

std::vector<PieceLink> text_links(const ct::StyledText& text) {
  std::vector<PieceLink> links;
  links.reserve(text.links.size());
  for (const ct::TextLink& l : text.links) {
    links.push_back(PieceLink{l.start, l.end, l.target ? std::optional<std::string_view>(*l.target) : std::nullopt});
  }
  return links;
}

std::vector<std::vector<PieceLink>> piece_links(const SelectionPieces& pieces) {
  // Sized up front so that the index equals the piece index, with an empty list where a piece has
  // no params.
  std::vector<std::vector<PieceLink>> links(pieces.params.size());
  for (std::size_t i = 0; i < pieces.params.size(); ++i) {
    if (pieces.params[i]) links[i] = text_links(pieces.params[i]->styled);
  }
  return links;
}

std::optional<std::string> selection_html(const SelectionPieces& pieces, const std::vector<PieceRange>& ranges,
                                          std::span<const std::vector<PieceLink>> links) {
  struct HtmlSink final : SelectionSink {
    const SelectionPieces& pieces;
    std::span<const std::vector<PieceLink>> links;
    std::string out = "<meta charset=\"utf-8\"><p>";
    bool marked = false;
    HtmlSink(const SelectionPieces& p, std::span<const std::vector<PieceLink>> l) : pieces(p), links(l) {}
    void on_break(PieceBreak b) override {
      switch (b) {
        case PieceBreak::Cell: out += '\t'; break;
        case PieceBreak::Line: out += "<br>"; break;
        case PieceBreak::Paragraph: out += "</p><p>"; break;
      }
    }
    void on_piece(std::size_t i, const PieceRange* range) override {
      if (range == nullptr) return;
      if (starts_with_lead_in(pieces, *range)) {
        // The lead-in goes in before the piece's marks and does not set marked, so it cannot cause
        // HTML by itself.
        ct::escape_html(out, *pieces.lead_ins[i]);
        out += ' ';
      }
      const std::span<const PieceLink> piece_links = i < links.size() ? std::span(links[i]) : std::span<const PieceLink>();
      // The call stands to the left of ||, so it still runs, and writes its text, once marked is
      // true.
      marked = append_piece_html(out, pieces.params[i]->styled, range->start, range->end, piece_links) || marked;
    }
  } sink(pieces, links);
  walk_selection(pieces, ranges, sink);
  if (!sink.marked) return std::nullopt;
  sink.out += "</p>";
  return std::move(sink.out);
}

}  // namespace qel_platform_windows::selectable_view
