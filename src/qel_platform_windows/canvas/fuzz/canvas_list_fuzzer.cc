// libFuzzer target: canvas display lists as a script could record them,
// read from the bytes (slots of every kind, operations 0 to 34 with their
// numbers, slots and payloads: path segments, Path2Ds, paints and
// gradients, fonts, texts, images, dashes), then walked for damage,
// answered by the damage index, split into their prefix and replayed into
// a picture. Nothing crashes; every damage answer is a known kind, and a
// rectangle is finite with no negative side.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "qel_core/paint/display_list.h"
#include "qel_platform_windows/canvas/damage_index.h"
#include "qel_platform_windows/canvas/damage_walk.h"
#include "qel_platform_windows/canvas/draw_view.h"
#include "qel_platform_windows/canvas/replay.h"
#include "qel_platform_windows/view/image_state.h"
#include "testing/fuzz/finding.h"

namespace {

namespace cp = qel_core::paint;
namespace canvas = qel_platform_windows::canvas;
using qel_testing::fuzz::finding;

// Turns the input into values, front to back. Reading past the end gives zeros instead of failing,
// so the builders below need no length checks and an operation cut short by the end is still
// completed.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t word() {
    std::uint32_t w = 0;
    // Lowest byte first: the bytes 01 02 00 00 make 0x0201, or 513.
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{byte()} << (8 * i);
    return w;
  }
  // Mostly small numbers, sometimes any bits (NaN and infinities included).
  float number() {
    const std::uint8_t b = byte();
    if (b == 0xFF) return std::bit_cast<float>(word());
    // The byte is taken as signed: 0x04 gives 3.0, 0x7F gives 95.25 and 0x80 gives -96. 0xFF never
    // gets here, as it announces four bytes of raw float bits.
    return static_cast<float>(static_cast<std::int8_t>(b)) * 0.75f;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

cp::PathElement element(Reader& r) {
  cp::PathElement e;
  e.verb = static_cast<cp::PathVerb>(r.byte() % 10);
  e.ccw = (r.byte() & 1) != 0;
  for (float& v : e.values) v = r.number();
  for (std::size_t i = 0; i < e.values.size(); ++i) {
    // Values below 40 bind a slot, while the list has at most 16, so bindings to slots that do not
    // exist are covered too. Past the end of the input the byte is 0, which binds slot 0.
    if (const std::uint8_t s = r.byte(); s < 40) e.slots.bind(i, s);
  }
  return e;
}

// The slot index may be any byte, far beyond the list's slots. The shapes and stops are built in
// braces, which fixes the reads from left to right; as arguments in parentheses their order would
// be open and one input could give different lists.
cp::Paint paint(Reader& r) {
  switch (r.byte() % 3) {
    case 0: return {cp::PaintKind::Color, r.word(), nullptr};
    case 1: return {cp::PaintKind::Slot, r.byte(), nullptr};
    default: {
      auto g = std::make_shared<cp::CanvasGradient>();
      switch (r.byte() % 3) {
        case 0: g->shape = cp::LinearShape{r.number(), r.number(), r.number(), r.number()}; break;
        case 1:
          g->shape = cp::RadialShape{r.number(), r.number(), r.number(), r.number(), r.number(), r.number()};
          break;
        default: g->shape = cp::ConicShape{r.number(), r.number(), r.number()}; break;
      }
      // Up to four stops, none included, with offsets neither sorted nor kept within 0 to 1.
      const int stops = r.byte() % 5;
      for (int i = 0; i < stops; ++i) g->stops.push_back({r.number(), r.word()});
      return {cp::PaintKind::Gradient, 0, std::move(g)};
    }
  }
}

cp::CanvasOp operation(Reader& r) {
  cp::CanvasOp op;
  op.kind = static_cast<cp::OpKind>(r.byte() % 35);
  op.rule = r.byte();
  // Half of the bytes are folded into 0 to 29 and the other half stay as they are, up to 127: 0x81
  // is 129 and becomes 9, while 0x50 stays 80.
  if ((op.rule & 0x80) != 0) op.rule %= 30;
  for (float& v : op.values) v = r.number();
  // Slots are bound whatever the kind, so operands that the operation does not take can be bound
  // as well.
  for (std::size_t i = 0; i < op.values.size(); ++i) {
    if (const std::uint8_t s = r.byte(); s < 40) op.slots.bind(i, s);
  }
  switch (op.kind) {
    case cp::OpKind::Path: {
      auto p = std::make_shared<cp::CanvasPath>();
      p->elements.push_back(element(r));
      op.payload = std::move(p);
      break;
    }
    case cp::OpKind::Fill:
    case cp::OpKind::Stroke:
    case cp::OpKind::Clip:
      // A count of zero leaves the payload empty, which is the form without a Path2D.
      if (const int n = r.byte() % 5; n > 0) {
        auto p = std::make_shared<cp::CanvasPath>();
        for (int i = 0; i < n; ++i) p->elements.push_back(element(r));
        op.payload = std::move(p);
      }
      break;
    case cp::OpKind::FillStyle:
    case cp::OpKind::StrokeStyle:
    case cp::OpKind::ShadowColor: op.paint = paint(r); break;
    case cp::OpKind::LineDash: {
      auto d = std::make_shared<std::vector<float>>();
      for (int i = r.byte() % 5; i > 0; --i) d->push_back(r.number());
      op.dash = std::move(d);
      break;
    }
    case cp::OpKind::Font: {
      auto f = std::make_shared<cp::CanvasFont>();
      f->size = r.number();
      // Runs from 0 to 1020 in steps of 4.
      f->weight = static_cast<std::uint16_t>(r.byte() * 4);
      f->italic = (r.byte() & 1) != 0;
      f->variant = r.byte();
      op.payload = std::move(f);
      break;
    }
    case cp::OpKind::FillText:
    case cp::OpKind::StrokeText: {
      auto t = std::make_shared<cp::CanvasText>();
      std::string text;
      // Raw bytes, so the text need not be valid UTF-8.
      for (int i = r.byte() % 6; i > 0; --i) text.push_back(static_cast<char>(r.byte()));
      t->text = std::make_shared<const std::string>(std::move(text));
      if ((r.byte() & 1) != 0) t->max_width = r.number();
      op.payload = std::move(t);
      break;
    }
    case cp::OpKind::DrawImage: {
      auto d = std::make_shared<cp::CanvasImageDraw>();
      d->uri = std::make_shared<const std::string>((r.byte() & 1) != 0 ? "a@2x.png" : "missing.png");
      if ((r.byte() & 1) != 0) d->source = std::array<float, 4>{r.number(), r.number(), r.number(), r.number()};
      op.payload = std::move(d);
      break;
    }
    default: break;
  }
  return op;
}

// Owns the list it hands out, so the pointer from display_list is good for as long as the shared
// object lives.
class FuzzList final : public qel_core::records::CanvasDisplayList {
 public:
  std::span<const std::string> image_sources() const override { return {}; }
  const cp::DisplayList* display_list() const override { return &list; }
  cp::DisplayList list;
};

void check(const canvas::CanvasDamage& d, const char* what) {
  // Relies on kDamageWhole being the highest of the kinds.
  if (d.kind > canvas::kDamageWhole) finding("canvas_list_fuzzer", what);
  if (d.kind == canvas::kDamageRect &&
      (!std::isfinite(d.x) || !std::isfinite(d.y) || !(d.width >= 0) || !(d.height >= 0) || !std::isfinite(d.width) ||
       !std::isfinite(d.height))) {
    finding("canvas_list_fuzzer", what);
  }
}

}  // namespace

// Canvas text asks fontconfig for fonts; fontconfig keeps its configuration
// and font cache for the life of the process (as the tests' suppressions
// say), which is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made on the first input and shared by all later ones, as are the factory and context below.
  // Without a device every input ends here.
  static auto device = os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
  if (!device) return 0;
  static qel_platform_windows::gfx::GraphicsDevice graphics{*device, *os::draw::create_factory(),
                                                            *os::draw::create_device_context(*device)};
  Reader r(data, size);
  auto fuzz_list = std::make_shared<FuzzList>();
  cp::DisplayList& list = fuzz_list->list;
  // Up to 16 slots, each with a tag from 0 to 3 and any 32 bits as its value, whether or not they
  // suit the tag.
  for (int i = r.byte() % 17; i > 0; --i) list.slots.push_back({r.byte() % 4u, r.word()});
  std::vector<std::uint32_t> changed;
  // Indexes run to 47, so a changed slot may lie outside the table. The operations that follow
  // stop at 256, which bounds the time one input takes.
  for (int i = r.byte() % 5; i > 0; --i) changed.push_back(r.byte() % 48u);
  while (!r.done() && list.ops.size() < 256) list.ops.push_back(operation(r));

  qel_platform_windows::view::CanvasState state;
  state.list = fuzz_list;
  // The state starts from the list's own slot values, with nothing driven.
  state.slots = list.slots;
  state.changed = changed;
  check(canvas::damage_walk(state), "the walk's answer");
  // The index may give no answer, which is a valid outcome; just an answer it does give is
  // checked.
  if (const auto answer = canvas::damage_from_index(state)) check(*answer, "the index's answer");
  const std::size_t prefix = canvas::prefix_length(list.ops);
  if (prefix > list.ops.size()) finding("canvas_list_fuzzer", "a prefix longer than the list");
  // The replay gets the whole list with the prefix counted as drawn, the way draw_view records its
  // full picture. Its result is ignored, since a list that cannot be recorded is no finding.
  canvas::CanvasTextCache text;
  (void)canvas::replay({graphics, list.ops, prefix, list.slots, &state.images, text, std::nullopt});
  return 0;
}
