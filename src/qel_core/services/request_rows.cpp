/*
 * Carries out task records on the core and arranges their replies. run_request_row picks a row by
 * the record's kind, and run_row_on checks that the payload matches before the row runs. Frame
 * waits move into the core's list, fonts go to the font queue with a completion that owns the
 * reply, and animation requests become operations sent through the dispatcher. For an animation,
 * graph_animation first turns the description into a drive, and a waiter stored under the
 * animation's id later answers the reply.
 */
#include "qel_core/services/request_rows.h"

#include <memory>
#include <utility>

#include "qel_core/messages/op_record.h"
#include "qel_core/state/font_queue.h"

namespace qel_core::services {

namespace {

using Kind = executor::TaskRecord::Kind;

// The reply of a font registration: answered once, and with a failure when
// it is dropped unanswered.
class FontReply {
 public:
  explicit FontReply(executor::ReplyRef<executor::StatusReply> slot) : slot_(std::move(slot)) {}
  // Moving hands the duty to answer to the new object. Copies are deleted because two owners would
  // each answer the same slot.
  FontReply(FontReply&&) noexcept = default;
  FontReply& operator=(FontReply&&) = delete;
  FontReply(const FontReply&) = delete;
  ~FontReply() {
    // The slot is empty here after an answer or a move, so just the last owner of an unanswered
    // slot reports the drop.
    if (slot_) answer(std::unexpected(std::string(kFontDroppedText)));
  }
  void answer(executor::StatusReply reply) {
    // Emptying the member before completing is what keeps the destructor from answering a second
    // time.
    executor::ReplyRef<executor::StatusReply> slot = std::move(slot_);
    executor::complete_reply(std::move(slot), std::move(reply));
  }

 private:
  executor::ReplyRef<executor::StatusReply> slot_;
};

void register_font(state::CoreState& core, executor::RegisterFontTask& task) {
  // The lambda owns the reply, so its lifetime is that of the completion: calling it answers the
  // slot, and destroying it uncalled makes FontReply answer the failure.
  auto answer = [reply = FontReply(std::move(task.reply))](std::expected<void, std::string> done) mutable {
    reply.answer(std::move(done));
  };
  state::register_or_queue_answered(core, task.bytes, state::FontCompletion{std::move(answer)});
}

}  // namespace

std::optional<messages::AnimationOp> value_command_op(const executor::AnimationRequest& request) {
  messages::AnimationOp op;
  op.id = request.id;
  switch (request.kind) {
    case executor::AnimationRequest::kCreate:
      op.sub_kind = messages::AnimationOp::kValueNode;
      op.value = request.value;
      break;
    case executor::AnimationRequest::kSet:
      op.sub_kind = messages::AnimationOp::kSetValue;
      op.value = request.value;
      break;
    case executor::AnimationRequest::kRelease:
      op.sub_kind = messages::AnimationOp::kReleaseValue;
      break;
    case executor::AnimationRequest::kArithmetic: {
      auto operand = [&](std::size_t i) {
        // Node id 0 means that the operand is a constant. With nodes {3, 0} and constants {0,
        // 2.5}, operand 0 refers to node 3 and operand 1 is the number 2.5.
        return request.nodes[i] != 0 ? animation::Operand::ref(request.nodes[i])
                                     : animation::Operand::of(request.constants[i]);
      };
      op.sub_kind = messages::AnimationOp::kArithmetic;
      op.operands = animation::ArithmeticOperands{operand(0), operand(1), static_cast<animation::Operator>(request.op)};
      break;
    }
    case executor::AnimationRequest::kInterpolate: {
      animation::InterpolateOperands interpolation;
      interpolation.input_range = request.input_range;
      interpolation.output = request.output_range;
      interpolation.input = request.nodes[0];
      op.sub_kind = messages::AnimationOp::kInterpolateNumbers;
      op.operands = std::move(interpolation);
      break;
    }
    default:
      return std::nullopt;
  }
  return op;
}

namespace {

void run_value_command(state::CoreState& core, const executor::AnimationRequest& request) {
  // A kind with no operation is dropped here; the row still counts as handled, since its payload
  // matched.
  if (std::optional<messages::AnimationOp> op = value_command_op(request)) core.dispatcher.animate(std::move(*op));
}

// Drives the value in the animation graph; the graph's report of the
// animation's end answers the slot.
void start_animation(state::CoreState& core, executor::AnimationStart& start) {
  std::optional<animation::DriveConfig> config = graph_animation(start.spec);
  if (!config) {
    // No waiter exists yet on this path, so the reply has to be answered here or its asker would
    // keep waiting.
    executor::complete_reply<std::uint8_t>(std::move(start.reply), 0);
    return;
  }
  auto waiter = std::make_shared<state::AnimationWaiter>();
  waiter->kind = state::AnimationWaiter::Kind::Finished;
  waiter->waker = executor::Waker{std::make_shared<const std::function<void()>>(
      [seen = std::weak_ptr<state::AnimationWaiter>(waiter), slot = start.reply] {
        const std::shared_ptr<state::AnimationWaiter> ended = seen.lock();
        executor::complete_reply<std::uint8_t>(slot, ended && ended->finished ? 1 : 0);
      })};
  // Stored before the drive is dispatched, so that a report of the end finds the waiter under the
  // id that op.request carries.
  core.host_state.animation_waiters.insert_or_assign(start.animation_id, std::move(waiter));
  messages::AnimationOp op(messages::AnimationOp::kDrive, start.value_id, std::move(*config));
  op.request = start.animation_id;
  core.dispatcher.animate(std::move(op));
}

// Runs `row` on the record's payload when it is a `Payload`; answers
// whether it was.
template <class Payload, class Row>
bool run_row_on(executor::TaskRecord& record, Row row) {
  Payload* payload = std::get_if<Payload>(&record.payload);
  if (payload) row(*payload);
  return payload != nullptr;
}

// A timing's curve by its code; linear for any code outside 1 to 3.
animation::Easing timing_curve(float code) {
  using animation::Kind;
  if (code == 1.0f) return animation::Easing::preset(Kind::EaseIn);
  if (code == 2.0f) return animation::Easing::preset(Kind::EaseOut);
  if (code == 3.0f) return animation::Easing::preset(Kind::EaseInOut);
  return animation::Easing::linear();
}

// A missing parameter reads as 0, so a spring given only {100} gets damping 0 and mass 0.
float parameter(const executor::AnimationDescription& spec, std::size_t at) {
  return at < spec.parameters.size() ? spec.parameters[at] : 0.0f;
}

}  // namespace

std::optional<animation::DriveConfig> graph_animation(const executor::AnimationDescription& spec) {
  using animation::DescriptionKind;
  switch (static_cast<DescriptionKind>(spec.kind)) {
    case DescriptionKind::Timing:
    case DescriptionKind::TimedTiming: {
      if (spec.target.empty()) return std::nullopt;
      animation::TimingDrive t{.to = spec.target[0], .duration_ms = parameter(spec, 0), .easing = spec.easing};
      // The second parameter has two meanings: {250, 2} is a rate of 2 for a timed timing but the
      // ease-out curve for a plain one. A plain timing without it keeps the description's own
      // easing.
      if (static_cast<DescriptionKind>(spec.kind) == DescriptionKind::TimedTiming && spec.parameters.size() > 1) {
        t.frame_rate = spec.parameters[1];
      } else if (spec.parameters.size() > 1) {
        t.easing = timing_curve(spec.parameters[1]);
      }
      return t;
    }
    case DescriptionKind::Spring: {
      if (spec.target.empty()) return std::nullopt;
      animation::SpringDrive s{.to = spec.target[0],
                               .stiffness = parameter(spec, 0),
                               .damping = parameter(spec, 1),
                               .mass = parameter(spec, 2)};
      // Set only when given, so that the drive can tell a start velocity of 0 from none.
      if (spec.parameters.size() > 3) s.velocity = spec.parameters[3];
      return s;
    }
    case DescriptionKind::Decay: {
      animation::DecayDrive k;
      k.velocity = parameter(spec, 0);
      // A clamp needs both bounds: {40, -1, 1} clamps to -1..1, while {40, -1} has a lone bound
      // and is left unclamped.
      if (spec.parameters.size() > 2) k.clamp = std::pair(spec.parameters[1], spec.parameters[2]);
      return k;
    }
    default:
      return std::nullopt;
  }
}

bool run_request_row(state::CoreState& core, executor::TaskRecord& record) {
  switch (record.kind) {
    case Kind::FrameWait:
      return run_row_on<executor::FrameWaitTask>(record, [&](executor::FrameWaitTask& wait) {
        // A wait without a cell adds nothing, yet the record still counts as handled.
        if (wait.cell) core.frame_waiters.push_back(std::move(wait.cell));
      });
    case Kind::RegisterFontBytes:
      return run_row_on<executor::RegisterFontTask>(
          record, [&](executor::RegisterFontTask& font) { register_font(core, font); });
    case Kind::AnimationCommand:
      return run_row_on<executor::AnimationRequest>(
          record, [&](executor::AnimationRequest& request) { run_value_command(core, request); });
    case Kind::AnimationCommandWithReply:
      return run_row_on<executor::AnimationStart>(
          record, [&](executor::AnimationStart& start) { start_animation(core, start); });
    default:
      return false;
  }
}

}  // namespace qel_core::services
