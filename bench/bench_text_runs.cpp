// Styled text runs and the text layout key: splitting 10 KB of ASCII (the
// fast path, one run), italic text with an emoji every 40 bytes (the
// cluster walk), and hashing a 1 KB text of 20 runs. Copying a styled
// selection of 10,000 characters as HTML: one piece, and 100 pieces of a
// selectable container laid out as lines.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/selectable_view/selection_html.h"
#include "qel_platform_windows/view/view.h"

namespace {

namespace text = qel_core::text;

// Appends the 44-byte phrase until the size is reached, then cuts to exactly `bytes`: for 10,240
// that is 233 copies, 10,252 bytes, less 12. Cutting anywhere is fine in ASCII.
std::string ascii_text(size_t bytes) {
  std::string s;
  const std::string_view words = "the quick brown fox jumps over the lazy dog ";
  while (s.size() < bytes) s.append(words);
  s.resize(bytes);
  return s;
}

// Not cut to size, since a cut could split the four-byte emoji. Each piece is 41 bytes, so a
// request for 10,240 gives 250 pieces and 10,250 bytes.
std::string italic_with_emoji(size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    s.append("some words in italic, then ");
    s.append("\xF0\x9F\x98\x80");  // U+1F600
    s.append(" and more ");
  }
  return s;
}

void run_split(benchmark::State& state, const std::string& piece, const text::TextRunStyle& style) {
  text::StyledText styled;
  for (auto _ : state) {
    // split_runs appends to `styled`, so without the clearing the text would grow with each pass.
    // Clearing also keeps the vector's capacity for the next pass.
    styled.text.clear();
    styled.runs.clear();
    text::split_runs(styled, piece, style);
    benchmark::DoNotOptimize(styled.runs.data());
  }
  // Read after the loop, when `styled` still holds the result of the last split.
  state.counters["runs"] = double(styled.runs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(piece.size()));
}

void BM_SplitRunsAscii10K(benchmark::State& state) { run_split(state, ascii_text(10 * 1024), {}); }
BENCHMARK(BM_SplitRunsAscii10K);

void BM_SplitRunsItalicEmoji10K(benchmark::State& state) {
  text::TextRunStyle italic;
  italic.italic = 1;
  run_split(state, italic_with_emoji(10 * 1024), italic);
}
BENCHMARK(BM_SplitRunsItalicEmoji10K);

void BM_HashTextKey1K20Runs(benchmark::State& state) {
  const std::string body = ascii_text(1024);
  text::StyledText styled;
  for (int i = 0; i < 20; ++i) {
    text::TextRunStyle style;
    style.weight = uint16_t(i % 2 ? 700 : 400);
    style.size = 14.0f + float(i % 3);
    // Multiplying before dividing makes each end the next begin, with no gap: 0 to 51, 51 to 102,
    // and at last 972 to 1,024. Neighbouring runs always differ in weight.
    size_t begin = body.size() * size_t(i) / 20, end = body.size() * size_t(i + 1) / 20;
    text::split_runs(styled, std::string_view(body).substr(begin, end - begin), style);
  }
  // The styled text is complete by now, so only the hashing is timed.
  for (auto _ : state) benchmark::DoNotOptimize(text::hash_text_key(styled));
  state.counters["runs"] = double(styled.runs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_HashTextKey1K20Runs);

// 10,000 characters in runs of 50 that go plain, bold, italic, bold italic
// in turn, with "<", "&" and a line feed to escape along the way.
text::StyledText styled_selection_text(size_t chars) {
  text::StyledText s;
  const std::string_view words = "copy <this> & that\nand then some more plain words";
  for (uint32_t run = 0; s.text.size() < chars; ++run) {
    text::TextRunStyle style;
    style.weight = run % 2 == 1 ? 700 : 400;
    style.italic = run % 4 >= 2 ? 1 : 0;
    const auto start = static_cast<uint32_t>(s.text.size());
    // The last run is shortened so that the text is exactly `chars` long: 100 characters become
    // runs of 49, 49 and 2. The text is ASCII, so byte offsets serve as run positions.
    s.text.append(words.substr(0, std::min(words.size(), chars - s.text.size())));
    s.runs.push_back({style, start, static_cast<uint32_t>(s.text.size())});
  }
  return s;
}

void BM_CopyPieceHtml10K(benchmark::State& state) {
  const text::StyledText s = styled_selection_text(10000);
  std::string out;
  for (auto _ : state) {
    // The HTML is appended to `out`; clearing it keeps one copy per pass, and `html_bytes` then
    // gives the size of a single copy.
    out.clear();
    benchmark::DoNotOptimize(qel_platform_windows::selectable_view::append_piece_html(out, s, 0, 10000));
  }
  state.counters["html_bytes"] = double(out.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_CopyPieceHtml10K);

void BM_CopySelectionHtml10K(benchmark::State& state) {
  namespace sv = qel_platform_windows::selectable_view;
  namespace view = qel_platform_windows::view;
  const text::StyledText s = styled_selection_text(100);
  sv::SelectionPieces pieces;
  std::vector<sv::PieceRange> ranges;
  // The vectors of `pieces` are parallel: entry i of each describes piece i, and a range names its
  // piece by that index. Every pass must therefore push to all of them, even a null layout.
  for (uint32_t i = 0; i < 100; ++i) {
    view::ViewRef v = view::new_view(10 + i, view::ViewKind::Text);
    auto params = std::make_shared<text::TextParams>();
    params->styled = s;
    pieces.views.push_back(v);
    pieces.layouts.push_back(nullptr);
    pieces.params.push_back(params);
    pieces.lengths.push_back(100);
    // Boxes 20 tall at steps of 24 stack the pieces as separate lines with a gap of 4, the first
    // from 0 to 20 and the second from 24 to 44.
    pieces.boxes.push_back({0, 24.0f * float(i), 300, 20});
    pieces.matrices.emplace_back();
    pieces.lead_ins.emplace_back();
    ranges.push_back({i, 0, 100});
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::optional<std::string> html = sv::selection_html(pieces, ranges);
    // An empty optional counts as 0 bytes, so a run that yields no HTML shows in the counter.
    bytes = html ? html->size() : 0;
    benchmark::DoNotOptimize(html);
  }
  state.counters["html_bytes"] = double(bytes);
  // 100 pieces of 100 characters, the same total as the single piece above, so the two rates can
  // be compared.
  state.SetBytesProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_CopySelectionHtml10K);

}  // namespace

BENCHMARK_MAIN();
