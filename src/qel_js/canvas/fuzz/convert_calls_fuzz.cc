// Builds a cell list from bytes and converts it. The conversion never
// crashes; what it gives is consistent (every slot and view paint points
// inside its lists), and a second conversion of the same cells, with the
// path texts' parses now kept, gives the same display list. The hit
// geometry then replays the list and tests a point in its fill and its
// stroke, bounded whatever the numbers (at most 1,025 points an arc, 512
// pieces a curve).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "qel_core/canvas/hit.h"
#include "qel_js/canvas/convert.h"

namespace {

using qel_js::canvas::Cell;
using qel_js::canvas::CellList;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t next() { return empty() ? 0 : data_[pos_++]; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

double number(Bytes& in) {
  const std::uint8_t b = in.next();
  switch (b) {
    case 250: return std::numeric_limits<double>::quiet_NaN();
    case 251: return std::numeric_limits<double>::infinity();
    case 252: return -std::numeric_limits<double>::infinity();
    case 253: return -0.0;
    case 254: return 1e12;
    case 255: return static_cast<double>(in.next()) / 16.0 - 8.0;
    default: return b;
  }
}

std::string text(Bytes& in) {
  std::string s;
  for (std::uint8_t n = in.next() % 32; n > 0 && !in.empty(); --n) s.push_back(static_cast<char>(in.next()));
  return s;
}

CellList cells(Bytes& in, int depth) {
  CellList out;
  while (!in.empty()) {
    switch (in.next() % 9) {
      case 0: out.push_back(Cell::none()); break;
      case 1: out.push_back(Cell::boolean(in.next() & 1)); break;
      case 2:
      case 3: out.push_back(Cell::number(number(in))); break;
      case 4: out.push_back(Cell::text(text(in))); break;
      case 5:
        if (depth < 8) out.push_back(Cell::list(cells(in, depth + 1)));
        break;
      case 6:
        if (depth > 0) return out;
        break;
      case 7: out.push_back(Cell::path_data(text(in))); break;
      case 8: out.push_back(Cell::animated(in.next())); break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const CellList list = cells(in, 0);
  auto first = qel_js::canvas::convert_calls(list, list.size());
  auto second = qel_js::canvas::convert_calls(list, list.size());
  if (first.has_value() != second.has_value()) std::abort();
  if (!first) {
    if (qel_js::canvas::error_message(first.error()).rfind("qel canvas: ", 0) != 0) std::abort();
    return 0;
  }
  if (first->ops.size() != second->ops.size() || first->slots != second->slots ||
      first->view_paints != second->view_paints) {
    std::abort();
  }
  for (const auto& op : first->ops) {
    for (std::size_t i = 0; i < op.values.size(); ++i) {
      if (auto s = op.slots.slot(i); s && *s >= first->slots.size()) std::abort();
    }
    if (const auto* path = static_cast<const qel_core::paint::CanvasPath*>(
            op.kind == qel_core::paint::OpKind::Path || op.kind == qel_core::paint::OpKind::Fill ||
                    op.kind == qel_core::paint::OpKind::Stroke || op.kind == qel_core::paint::OpKind::Clip
                ? op.payload.get()
                : nullptr)) {
      for (const auto& e : path->elements) {
        for (std::size_t i = 0; i < e.values.size(); ++i) {
          if (auto s = e.slots.slot(i); s && *s >= first->slots.size()) std::abort();
        }
      }
    }
    if (op.paint.kind == qel_core::paint::PaintKind::Slot && op.paint.value >= first->slots.size()) std::abort();
  }
  for (const auto& v : first->view_paints)
    if (v.op >= first->ops.size()) std::abort();
  namespace hit = qel_core::canvas::hit;
  const hit::Replayed replayed = hit::replay(first->ops);
  std::size_t points = 0;
  for (const hit::HitSubpath& s : replayed.path.subpaths) {
    if (s.points.empty()) std::abort();
    points += s.points.size();
  }
  // Every op adds at most one arc's points (a round rect four, and a
  // close one more).
  if (points > (first->ops.size() + 1) * 4 * 1026) std::abort();
  const hit::Point at{static_cast<float>(size % 64), static_cast<float>(size % 37)};
  (void)hit::in_fill(replayed.path, at, (size & 1) != 0);
  (void)hit::in_stroke(replayed.path, replayed.state, at);
  return 0;
}
