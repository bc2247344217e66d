// One change of the UI thread's animation graph, as the engine thread makes
// it: the kind word, the ids, and the operands of a derived node, a drive or
// a composite run. The op records carry it (`messages::AnimationOp`).
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/animation/description.h"
#include "qel_core/animation/drive.h"
#include "qel_core/animation/easing.h"
#include "qel_core/animation/reach.h"

namespace qel_core::animation {

// The operands of an interpolation node (kinds 0 and 1): the input range,
// the output range (kind 0 numbers, angles in degrees; kind 1 packed
// 0xRRGGBBAA colours), the easing between stops, the input node and the
// extrapolation at each end. The ranges' lengths and order are not checked
// here: the graph works with what it is given.
struct InterpolateOperands {
  using Numbers = std::vector<float>;
  using Colours = std::vector<std::uint32_t>;
  std::vector<float> input_range;
  std::variant<Numbers, Colours> output;
  Easing easing;
  std::uint32_t input = 0;
  Extrapolate left = Extrapolate::Clamp;
  Extrapolate right = Extrapolate::Clamp;
  friend bool operator==(const InterpolateOperands&, const InterpolateOperands&) = default;
};

// A diffClamp node (kind 4): the input node, its bounds, and whether a
// scroll's end snaps it.
struct DiffClampOperands {
  Operand min, max;
  std::uint32_t input = 0;
  bool snap = false;
  friend bool operator==(const DiffClampOperands&, const DiffClampOperands&) = default;
};

// An arithmetic node (kind 5): `a op b`.
struct ArithmeticOperands {
  Operand a, b;
  Operator op = Operator::Add;
  friend bool operator==(const ArithmeticOperands&, const ArithmeticOperands&) = default;
};

// What an operation carries besides its ids: nothing, a derived node's
// operands, a drive's configuration (kind 8) or a composite animation's
// description (kind 9).
using AnimationOperands = std::variant<std::monostate, InterpolateOperands, DiffClampOperands, ArithmeticOperands,
                                       DriveConfig, AnimationDescription>;

// One change of the animation graph, made on the engine thread and applied
// in order by the UI thread's graph; the kind word names it (3 and 6 are
// never sent). Which fields each kind reads:
//
//   0, 1 interpolation node   id (new node), operands InterpolateOperands
//   2 value node              id, value (initial)
//   4 diffClamp node          id, operands DiffClampOperands
//   5 arithmetic node         id, operands ArithmeticOperands
//   7 set value               id, value
//   8 drive                   id, request, operands DriveConfig
//   9 composite start         id (composite), request (run id), operands
//                             AnimationDescription
//   10 composite reset        id (composite)
//   11 composite release      id (composite)
//   12 stop node              id
//   13 composite stop         request (run id)
//   14 release node           id
//   15 set offset             id, value
//   16 flatten offset         id
//   17 extract offset         id
//   18 read value             id, request
//
// Node ids, composite ids and request ids are the script's animation
// counters' (even, 0 for none); they are not element node ids. A drive, a
// read-back and a composite run are answered by the graph under their
// request id. The two release kinds come from finalizers, through the
// deferred list.
struct AnimationOp {
  static constexpr std::uint64_t kInterpolateNumbers = 0;
  static constexpr std::uint64_t kInterpolateColours = 1;
  static constexpr std::uint64_t kValueNode = 2;
  static constexpr std::uint64_t kDiffClamp = 4;
  static constexpr std::uint64_t kArithmetic = 5;
  static constexpr std::uint64_t kSetValue = 7;
  static constexpr std::uint64_t kDrive = 8;
  static constexpr std::uint64_t kCompositeStart = 9;
  static constexpr std::uint64_t kCompositeReset = 10;
  static constexpr std::uint64_t kCompositeRelease = 11;
  static constexpr std::uint64_t kStopNode = 12;
  static constexpr std::uint64_t kCompositeStop = 13;
  static constexpr std::uint64_t kReleaseValue = 14;
  static constexpr std::uint64_t kSetOffset = 15;
  static constexpr std::uint64_t kFlattenOffset = 16;
  static constexpr std::uint64_t kExtractOffset = 17;
  static constexpr std::uint64_t kReadBack = 18;
  std::uint64_t sub_kind = 0;
  std::uint32_t id = 0;
  float value = 0;
  std::uint32_t request = 0;
  AnimationOperands operands;
  AnimationOp() = default;
  // A kind that carries only its id (what the finalizers queue).
  AnimationOp(std::uint64_t kind, std::uint32_t node_id) : sub_kind(kind), id(node_id) {}
  AnimationOp(std::uint64_t kind, std::uint32_t node_id, AnimationOperands carried)
      : sub_kind(kind), id(node_id), operands(std::move(carried)) {}
  friend bool operator==(const AnimationOp& a, const AnimationOp& b) {
    auto same_value = [](float x, float y) { return x == y || (x != x && y != y); };
    return a.sub_kind == b.sub_kind && a.id == b.id && same_value(a.value, b.value) && a.request == b.request &&
           a.operands == b.operands;
  }
};

}  // namespace qel_core::animation
