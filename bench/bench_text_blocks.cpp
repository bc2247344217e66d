// The run collection of text blocks: 1,000 paragraphs, each of plain text
// and ten pressable nested spans (22 runs, ten press regions), rebuilt with
// unchanged content, so the figure is the walk over the paragraph's
// elements, the run splitting and the comparison with the stored content.
// And the short-last-line search: a `text-pretty` paragraph whose width
// moves over 50 widths, one frame a width, on the fixed-advance text
// system; counters give the line layouts made for each width.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/records/event_kind.h"

namespace {

using qel_core::style::StyleInput;
namespace messages = qel_core::messages;
namespace records = qel_core::records;
using qel_core::frame::testing::kTextKind;

constexpr int kParagraphs = 1000;
constexpr int kSpans = 10;

void BM_RebuildParagraphsOfPressableSpans(benchmark::State& state) {
  qel_core::frame::testing::CoreFixture f;
  f.style(1, {{"flexDirection", StyleInput::str("column")}});
  records::NodeId next = 3;
  std::vector<records::NodeId> paragraphs;
  for (int p = 0; p < kParagraphs; ++p) {
    const records::NodeId text = next;
    next += 2;
    f.create(text, kTextKind);
    for (int s = 0; s < kSpans; ++s) {
      const records::NodeId plain = next;
      next += 2;
      f.create_text(plain, "some words ");
      f.insert(text, plain);
      const records::NodeId span = next;
      next += 2;
      f.create(span, kTextKind);
      f.listen(span, records::to_byte(records::EventKind::Press));
      const records::NodeId inner = next;
      next += 2;
      f.create_text(inner, "a link");
      f.insert(span, inner);
      f.insert(text, span);
    }
    f.insert(1, text);
    paragraphs.push_back(text);
  }
  (void)qel_core::frame::watch_step(f.core);
  std::vector<std::uint32_t> keys;
  for (records::NodeId id : paragraphs) keys.push_back(f.key(id));
  for (auto _ : state) {
    for (std::uint32_t key : keys) benchmark::DoNotOptimize(qel_core::frame::rebuild_text_block(f.core, key));
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_RebuildParagraphsOfPressableSpans)->Unit(benchmark::kMicrosecond);

constexpr int kWidths = 50;

void BM_PrettyParagraphOverWidths(benchmark::State& state) {
  qel_core::frame::testing::CoreFixture f;
  f.style(1, {{"flexDirection", StyleInput::str("column")}, {"alignItems", StyleInput::str("flex-start")}});
  f.paragraph(3, 5, "Quarterly revenue summary for the northern region and a word");
  f.apply({messages::SetNativeProp{
      3, qel_core::commands::testing::pv(messages::PropKind::Class, qel_core::commands::testing::shared("text-pretty"))}});
  f.style(3, {{"width", StyleInput::num(150)}});
  f.insert(1, 3);
  (void)qel_core::frame::watch_step(f.core);
  const int line_layouts = f.text_system->counts.line_layouts;
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWidths; ++w) {
      f.style(3, {{"width", StyleInput::num(150 + w)}});
      benchmark::DoNotOptimize(qel_core::frame::watch_step(f.core));
      ++frames;
    }
  }
  state.counters["line_layouts_per_width"] =
      static_cast<double>(f.text_system->counts.line_layouts - line_layouts) / static_cast<double>(frames);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_PrettyParagraphOverWidths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
