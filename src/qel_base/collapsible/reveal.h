// The reveal controller: turns the changes of an open flag into the
// presence of a region's content and into spring motion of the region.
// The Collapsible and each accordion panel make one.
//
// Opening mounts the content at once; with motion the region's layout
// change from height 0 is animated by the spring. Closing without motion
// unmounts at once; with motion (`reveal` on and motion not reduced) the
// content stays mounted until the spring has settled (`settle_ms`), then a
// timer on the engine executor unmounts it unless `open` changed again
// meanwhile (each change counts a generation; a change also removes the
// waiting timer through the effect's cleanup). `reveal` and the spring are
// read only when `open` changes. A settle time whose deadline the clock
// cannot hold unmounts at once. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/time.h"

namespace qel_base::collapsible {

namespace m = qel_core::messages;
namespace r = qel_core::reactive;

// The default reveal spring: (2π / 0.18)² critically damped.
inline constexpr float kRevealStiffness = 1218.4697f;
inline constexpr float kRevealDamping = 69.81317f;
inline constexpr float kRevealMass = 1.0f;

// The given spring, or the default reveal spring for none.
m::Spring reveal_spring(const m::SpringConfig& given);
// The time the spring takes to come within a thousandth of its target, in
// ms; 0 for a spring with a value that is not finite and positive.
float settle_ms(const m::Spring& spring);
// The close timer's wait: `ms` in whole milliseconds, saturating above the
// u64 range, 0 for negative and NaN.
qel_core::records::Duration close_wait(float ms);
// The region's spring motion: a layout animation whose update timing is
// the spring (its velocity, when given, in the fourth parameter) lasting
// `ms`.
m::ViewCommand spring_request(const m::Spring& spring, float ms);

struct RevealInputs {
  // A boolean signal or memo: the flag that drives the controller.
  r::ReactiveHandle open;
  // The `reveal` boolean prop and the optional spring prop.
  r::ReactiveHandle reveal;
  r::ReactiveHandle spring;
  // The region element's reference (an `executor::ElementRef` signal);
  // requests are dropped while it names no element.
  r::ReactiveHandle node;
};

// Makes the controller under the current owner: installs the open-change
// effect and answers the `present` signal (a boolean, at first `open`).
r::ReactiveHandle make_reveal_controller(const RevealInputs& inputs);

}  // namespace qel_base::collapsible
