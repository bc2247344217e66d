// The diagnostic text form of a canvas drawing: the compact form of a
// drawing of 100 operations (paths, styles, transforms, text), as a
// warning or a debug line prints it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qel_core/paint/display_list_text.h"

namespace {

using namespace qel_core::paint;

// One pass adds ten operations and the size is tested only between passes, so ten passes give
// exactly 100. The resize after the loop keeps that count if the number of operations in a pass
// changes.
DisplayList hundred_ops() {
  DisplayList d;
  // The path and the label are created once and shared by pointer, so ten Fill operations refer to
  // the same path.
  auto path = std::make_shared<const CanvasPath>(CanvasPath{{PathElement{.verb = PathVerb::MoveTo, .values = {1, 2}},
                                                             PathElement{.verb = PathVerb::LineTo, .values = {30, 40}},
                                                             PathElement{}}});
  auto label = std::make_shared<const CanvasText>(CanvasText{std::make_shared<const std::string>("Total: 42"), 120.0f});
  for (int i = 0; d.ops.size() < 100; ++i) {
    d.ops.push_back(CanvasOp{.kind = OpKind::Save});
    // The offset varies by pass, 0, 1.5, 3 and so on, so both whole and fractional numbers get
    // written.
    d.ops.push_back(CanvasOp{.kind = OpKind::Translate, .values = {static_cast<float>(i) * 1.5f, 10}});
    d.ops.push_back(CanvasOp{.kind = OpKind::FillStyle, .paint = Paint{PaintKind::Color, 0x3366CCFFu, nullptr}});
    d.ops.push_back(CanvasOp{.kind = OpKind::FillRect, .values = {0, 0, 100.25f, 50}});
    d.ops.push_back(CanvasOp{.kind = OpKind::Fill, .payload = path});
    d.ops.push_back(CanvasOp{.kind = OpKind::FillText, .values = {4, 12}, .payload = label});
    d.ops.push_back(CanvasOp{.kind = OpKind::LineWidth, .values = {2}});
    d.ops.push_back(CanvasOp{.kind = OpKind::Stroke});
    d.ops.push_back(CanvasOp{.kind = OpKind::Restore});
    d.ops.push_back(CanvasOp{.kind = OpKind::GlobalAlpha, .values = {0.5f}});
  }
  d.ops.resize(100);
  return d;
}

void BM_DrawingCompactForm(benchmark::State& state) {
  const DisplayList drawing = hundred_ops();
  std::size_t length = 0;
  for (auto _ : state) {
    // A new writer for each pass starts with empty text, so `length` is that of one drawing and
    // the writer's own setup is part of the time.
    qel_core::records::text_form::Writer w;
    write_text(w, drawing);
    length = w.text().size();
    benchmark::DoNotOptimize(length);
  }
  state.counters["chars"] = static_cast<double>(length);
}
BENCHMARK(BM_DrawingCompactForm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
