/*
 * Turns a drive configuration into one step of an animation description by visiting the variant.
 * Fields that the chosen kind doesn't use keep the description's defaults, and numbers are copied
 * without validation.
 */
#include "qel_core/animation/drive.h"

namespace qel_core::animation {

namespace {

struct StepOf {
  uint32_t value_id;

  AnimationDescription operator()(const TimingDrive& t) const {
    AnimationDescription d;
    d.kind = DescriptionKind::Timing;
    d.value_id = value_id;
    d.target = t.to;
    d.duration_ms = t.duration_ms;
    d.easing = t.easing;
    d.delay_ms = t.delay_ms;
    d.frame_rate = t.frame_rate;
    return d;
  }
  AnimationDescription operator()(const SpringDrive& s) const {
    AnimationDescription d;
    d.kind = DescriptionKind::Spring;
    d.value_id = value_id;
    d.target = s.to;
    d.stiffness = s.stiffness;
    d.damping = s.damping;
    d.mass = s.mass;
    // The flag keeps an absent velocity apart from a given one of 0, since both store 0 in the
    // velocity field.
    d.velocity_given = s.velocity ? 1 : 0;
    d.velocity = s.velocity.value_or(0.0f);
    d.frame_rate = s.frame_rate;
    return d;
  }
  AnimationDescription operator()(const DecayDrive& k) const {
    AnimationDescription d;
    d.kind = DescriptionKind::Decay;
    d.value_id = value_id;
    d.velocity_given = k.velocity ? 1 : 0;
    d.velocity = k.velocity.value_or(0.0f);
    d.deceleration = k.deceleration;
    // Without a clamp both bounds stay 0, so they mean something only when this flag is 1.
    d.clamp = k.clamp ? 1 : 0;
    if (k.clamp) {
      d.clamp_low = k.clamp->first;
      d.clamp_high = k.clamp->second;
    }
    d.bounce = k.bounce;
    d.frame_rate = k.frame_rate;
    return d;
  }
};

}  // namespace

AnimationDescription drive_step(const DriveConfig& config, uint32_t value_id) {
  return std::visit(StepOf{value_id}, config);
}

}  // namespace qel_core::animation
