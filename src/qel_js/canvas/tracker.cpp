/*
 * Follows recorded canvas calls to decide when a clearRect lets the drawing before it be dropped.
 * track_call keeps the tracker's transform, clip, path and state calls current; for a clear that
 * covers the canvas it rebuilds the cell list from the state calls and path it has copied. It has
 * to see the calls in recording order, each while its cells are still the last in the list, or the
 * flags stop describing the context.
 */
#include "qel_js/canvas/tracker.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "qel_js/canvas/convert.h"

namespace qel_js::canvas {

namespace {

// Exactly these operands, each a number cell of that value.
bool numbers_equal(std::span<const Cell> ops, std::initializer_list<double> values) {
  // Equal sizes also keep v inside values, since it advances once per operand.
  if (ops.size() != values.size()) return false;
  auto v = values.begin();
  for (const Cell& c : ops) {
    const double* d = c.as_number();
    if (d == nullptr || *d != *v++) return false;
  }
  return true;
}

bool holds_animated(const Cell& c, int depth = 0) {
  if (c.kind() == CellKind::Animated) return true;
  // An animated cell may sit inside a nested list; the depth count bounds the recursion.
  if (const SharedCells* l = c.as_list(); l != nullptr && depth < 64) {
    return std::any_of((*l)->begin(), (*l)->end(), [&](const Cell& i) { return holds_animated(i, depth + 1); });
  }
  return false;
}

bool any_animated(const CellList& cells) {
  return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return holds_animated(c); });
}

bool covers(const OffscreenTracker& t, std::span<const Cell> ops) {
  if (ops.size() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const double* d = ops[i].as_number();
    if (d == nullptr || !std::isfinite(*d)) return false;
    v[i] = *d;
  }
  // Width and height may be negative, so the edges are sorted first: on a 300 by 150 canvas, the
  // operands 300, 150, -300, -150 span 0 to 300 and 0 to 150, which covers it.
  return std::min(v[0], v[0] + v[2]) <= 0 && std::min(v[1], v[1] + v[3]) <= 0 &&
         std::max(v[0], v[0] + v[2]) >= t.width && std::max(v[1], v[1] + v[3]) >= t.height;
}

}  // namespace

bool track_call(OffscreenTracker& t, CellList& cells, std::size_t start) {
  const double* id = cells[start].as_number();
  // The range is checked before the cast, which is undefined for a double that does not fit the
  // integer.
  if (id == nullptr || std::isnan(*id) || *id < 0 || *id > kLastCall) return false;
  const auto call = static_cast<std::uint32_t>(*id);
  std::span<const Cell> ops(cells.data() + start + 1, cells.size() - start - 1);
  switch (call) {
    case 0: t.saved.emplace_back(t.identity, t.clip); return false;
    case 1:
      if (!t.saved.empty()) {
        std::tie(t.identity, t.clip) = t.saved.back();
        t.saved.pop_back();
      }
      return false;
    // Only these operands leave the transform as it was; once the flag is lost, a later no-op does
    // not bring it back.
    case 2: t.identity = t.identity && numbers_equal(ops, {0, 0}); return false;
    case 3: t.identity = t.identity && numbers_equal(ops, {1, 1}); return false;
    case 4: t.identity = t.identity && numbers_equal(ops, {0}); return false;
    case 5: t.identity = t.identity && numbers_equal(ops, {1, 0, 0, 1, 0, 0}); return false;
    // Replaces the transform instead of adding to it, so the flag can become true again here.
    case 6: t.identity = numbers_equal(ops, {1, 0, 0, 1, 0, 0}); return false;
    case 7:
      t.path_cells.clear();
      t.path_under_identity = true;
      return false;
    case 20: t.clip = true; return false;
    case 23: break;
    default:
      if (call >= 8 && call <= 17) {
        t.path_cells.insert(t.path_cells.end(), cells.begin() + static_cast<std::ptrdiff_t>(start), cells.end());
        t.path_under_identity = t.path_under_identity && t.identity;
      } else if ((call >= 24 && call <= 39) || call == 43) {
        CellList one(cells.begin() + static_cast<std::ptrdiff_t>(start), cells.end());
        auto converted = convert_calls(one, one.size());
        if (converted && converted->ops.size() == 1) {
          // The newest call per id wins but keeps the first one's place: ids 24, 30, 24 leave two
          // entries, 24 first.
          auto entry = std::find_if(t.remembered.begin(), t.remembered.end(),
                                    [&](const auto& r) { return r.first == call; });
          if (entry != t.remembered.end()) {
            entry->second = std::move(one);
          } else {
            t.remembered.emplace_back(call, std::move(one));
          }
        }
      }
      return false;
  }
  // A clearRect: compact only when it surely wipes every pixel drawn so far.
  if (!covers(t, ops) || !t.identity || t.clip || !t.saved.empty()) return false;
  // The kept path is replayed under the identity, so points added under another transform would
  // land elsewhere.
  if (!t.path_cells.empty() && !t.path_under_identity) return false;
  if (any_animated(t.path_cells)) return false;
  for (const auto& r : t.remembered)
    if (any_animated(r.second)) return false;
  CellList kept;
  for (const auto& r : t.remembered) kept.insert(kept.end(), r.second.begin(), r.second.end());
  kept.insert(kept.end(), t.path_cells.begin(), t.path_cells.end());
  // The clear's own cells go too. The tracker keeps its copies for the next full clear; ops
  // pointed into the old cells and must not be read from here on.
  cells = std::move(kept);
  return true;
}

}  // namespace qel_js::canvas
