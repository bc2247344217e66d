#include "qel_core/frame/requests/component_requests.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/denied_message.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/frame/requests/dispatch.h"
#include "qel_core/frame/requests/focus_moves.h"
#include "qel_core/frame/service_requests.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/image_info.h"
#include "qel_core/services/query_queue.h"
#include "qel_core/state/query_records.h"
#include "qel_core/state/scrollbar_hooks.h"
#include "qel_core/state/shared_records.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/tree/pointer_query.h"
#include "qel_util/log.h"

namespace qel_core::frame::requests {

// The helpers keep to a namespace of their own: the unity build puts this
// file beside the node request dispatch's.
namespace component_records {

namespace {

using Kind = executor::TaskRecord::Kind;
using messages::ViewCommandKind;

void drop(const executor::TaskRecord& record, std::string_view why) {
  QEL_DEBUG(kServiceRequestsTarget, fmt::runtime(kDroppedRecord), static_cast<unsigned>(record.kind), why);
}

// Applies a view command at once; a command for a node that is gone is
// dropped with a debug record.
void apply(state::CoreState& core, const executor::TaskRecord& record, messages::ViewCommand command) {
  const commands::OpResult applied = core.dispatcher.apply_op(messages::OpRecord{std::move(command)});
  if (!applied) drop(record, commands::to_string(applied.error()));
}

using CommandData = decltype(messages::ViewCommand::data);

void command_root(state::CoreState& core, const executor::TaskRecord& record, ViewCommandKind kind, CommandData data) {
  messages::ViewCommand command;
  command.kind = kind;
  command.node = records::kRootNode;
  command.data = std::move(data);
  apply(core, record, std::move(command));
}

// The view command an `ElementCommand` boxes, when its tag names it.
std::optional<messages::ViewCommand> boxed_command(const executor::ElementCommand& element) {
  const auto* command = reactive::value_as<messages::ViewCommand>(element.payload);
  if (command == nullptr || command->written_code() != element.tag) return std::nullopt;
  return *command;
}

// Kind 0: the carried command, applied to the record's node.
void element_command(state::CoreState& core, executor::TaskRecord& record) {
  auto* element = std::get_if<executor::ElementCommand>(&record.payload);
  std::optional<messages::ViewCommand> command = element ? boxed_command(*element) : std::nullopt;
  if (!command) return drop(record, "it carries no view command of its tag");
  command->node = record.id;
  apply(core, record, std::move(*command));
}

// Kind 19: the write's status answers the oldest waiting write, so the
// reply joins the queue before the command goes to node 1.
void status_command(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::StatusCommandTask>(&record.payload);
  std::optional<messages::ViewCommand> command = task ? boxed_command(task->command) : std::nullopt;
  if (!command) return drop(record, "it carries no view command of its tag");
  core.pending_answers.clipboard_writes.push_back([reply = std::move(task->reply)](std::uint8_t status) mutable {
    executor::complete_reply(std::move(reply), status);
  });
  command->node = records::kRootNode;
  apply(core, record, std::move(*command));
}

// Kind 1: a newer focus move replaces the one waiting.
void popup_focus(state::CoreState& core, executor::TaskRecord& record) {
  const auto* task = std::get_if<executor::PopupFocusTask>(&record.payload);
  if (task == nullptr) return drop(record, "no focus move");
  core.requests.focus_move = state::FocusMove{task->scope, task->node, task->mode};
}

// Kind 2: the overlay goes on top of the overlays at its depth; the stack
// is committed again at the next frame update.
void raise_node(state::CoreState& core, executor::TaskRecord& record) {
  const std::optional<std::uint32_t> key = core.dispatcher.key_of(record.id);
  tree::OverlayState& overlays = core.tree().overlays();
  const auto found = key ? overlays.records.find(*key) : overlays.records.end();
  if (found == overlays.records.end()) return drop(record, "the node is no overlay");
  found->second.sequence = overlays.next_sequence++;
  core.dispatcher.flags().overlay_pass[2] = true;
  core.layout_needed = true;
}

// Kind 3: the dialog's record goes to node 1 under the next dialog id.
void show_dialog(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::DialogTask>(&record.payload);
  if (task == nullptr) return drop(record, "no dialog");
  state::PendingAnswers& answers = core.pending_answers;
  std::erase_if(answers.dialog_askers, [&](const auto& entry) { return !answers.dialogs.contains(entry.first); });
  const void* asker = task->reply.get();
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.dialogs, answers.counters.dialogs, [reply = std::move(task->reply)](records::DialogOutcome outcome) mutable {
        executor::complete_reply(std::move(reply), std::move(outcome));
      });
  answers.dialog_askers.insert_or_assign(id, asker);
  records::AlertDialogRequest dialog = std::move(task->description);
  dialog.id = id;
  command_root(core, record, ViewCommandKind::Dialog, std::move(dialog));
}

// Kind 4: a dialog that still waits ends as closed by the application and
// leaves the window; one already answered (or never shown) is left alone.
void close_dialog(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::CloseDialogTask>(&record.payload);
  if (task == nullptr || !task->reply) return drop(record, "no dialog reply");
  state::PendingAnswers& answers = core.pending_answers;
  const void* asker = task->reply.get();
  const auto found = std::find_if(answers.dialog_askers.begin(), answers.dialog_askers.end(), [&](const auto& entry) {
    return entry.second == asker && answers.dialogs.contains(entry.first);
  });
  if (found == answers.dialog_askers.end()) return;
  const std::uint32_t id = found->first;
  answers.dialog_askers.erase(found);
  auto waiting = answers.dialogs.find(id);
  auto answer = std::move(waiting->second);
  answers.dialogs.erase(waiting);
  if (answer) answer(records::DialogOutcome{});
  command_root(core, record, ViewCommandKind::CloseDialog, messages::ViewOperand{id});
}

// Kind 6: an address outside the media grant answers its refusal at once
// (logged once); any other goes to node 1 in its granted form as ImageInfo
// under the next image-info id, and the platform's answer, the size or why
// there is none, settles the waiting size. This is the request's one grant
// check: the node request dispatch passes a size that waits under its id.
void image_size(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::ImageSizeTask>(&record.payload);
  if (task == nullptr) return drop(record, "no image address");
  const commands::MediaGrant grant =
      commands::grant_media_source(core.dispatcher.grants(), core.dispatcher.read_roots(), task->url);
  if (std::holds_alternative<commands::Refused>(grant)) {
    std::string text = access::file_source_denied_message(kImageInfoWords, task->url);
    state::warn_once(core, text);
    executor::complete_reply(std::move(task->reply),
                             executor::ImageSizeAnswer(std::unexpect, services::image_source_refusal(text, task->url)));
    return;
  }
  if (const auto* granted = std::get_if<commands::Granted>(&grant); granted && granted->rewritten) {
    task->url = *granted->rewritten;
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.image_info, answers.counters.image_infos,
      [reply = std::move(task->reply)](state::ImageInfoAnswer answer) mutable {
        executor::complete_reply(std::move(reply), std::move(answer));
      },
      kNativeRequestBit);
  command_root(core, record, ViewCommandKind::ImageInfo, messages::TextCommand{std::move(task->url), std::nullopt, id, {}});
}

// Kind 8: the read kind picks the command; the answer comes back by id.
void read_clipboard(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::ClipboardReadTask>(&record.payload);
  if (task == nullptr) return drop(record, "no clipboard read");
  if (task->read_kind > executor::kLastClipboardReadKind) {
    executor::complete_reply(std::move(task->reply), records::ClipboardReadAnswer{});
    return drop(record, fmt::format("read kind {} is not a clipboard read", task->read_kind));
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.clipboard_reads, answers.counters.clipboard_reads,
      [reply = std::move(task->reply)](records::ClipboardReadAnswer answer) mutable {
        executor::complete_reply(std::move(reply), std::move(answer));
      },
      kNativeRequestBit);
  const std::uint8_t read = task->read_kind;
  const ViewCommandKind kind = read <= 2   ? ViewCommandKind::ReadClipboard
                               : read <= 5 ? ViewCommandKind::ReadClipboardImage
                                           : ViewCommandKind::ReadClipboardFiles;
  command_root(core, record, kind, messages::ClipboardReadCommand{id, read == 2 || read == 5});
}

// Kind 9: the closure joins the list the next watch step runs, under the
// owner it was queued with.
void deferred_callback(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::DeferredCallbackTask>(&record.payload);
  if (task == nullptr || !task->callback || !core.executor) return drop(record, "no closure or no executor");
  executor::TaskExecutor& queue = *core.executor;
  executor::BorrowFlag::Write write(queue.run_list_borrow);
  queue.run_list.push_back({std::move(task->callback), task->owner});
}

// Kind 20: a platform that picks colours from the screen is asked under
// the next colour id (its answer, four channels from 0 to 1, is packed
// with red in the top byte); any other answers "no colour" at once.
void pick_screen_color(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::ScreenColorTask>(&record.payload);
  if (task == nullptr) return drop(record, "no colour reply");
  if (!core.environment.features.picks_screen_colors) {
    executor::complete_reply(std::move(task->reply), executor::ScreenColor{});
    return;
  }
  state::PendingAnswers& answers = core.pending_answers;
  const std::uint32_t id = state::insert_under_fresh_id(
      answers.screen_colors, answers.counters.screen_colors,
      [reply = std::move(task->reply)](state::ScreenColorAnswer answer) mutable {
        executor::ScreenColor color;
        if (answer) {
          color.picked = true;
          for (const float channel : *answer) {
            const float clamped = std::clamp(channel, 0.0f, 1.0f);
            color.rgba = color.rgba << 8 | static_cast<std::uint32_t>(std::lround(clamped * 255.0f));
          }
        }
        executor::complete_reply(std::move(reply), color);
      });
  command_root(core, record, ViewCommandKind::PickScreenColor, messages::ViewOperand{id});
}

// Kind 24: a changed default margin resets the placement of the overlays
// that are not shown, so each is placed with it when it shows; shown ones
// keep where they stand until they are placed again.
void overlay_margin(state::CoreState& core, executor::TaskRecord& record) {
  const auto* task = std::get_if<executor::OverlayMarginTask>(&record.payload);
  if (task == nullptr) return drop(record, "no margin");
  if (!core.dispatcher.store_snap_margin(task->margin)) return;
  for (auto& [key, overlay] : core.tree().overlays().records) {
    if (overlay.shown) continue;
    overlay.cached_placement = tree::kNoCachedPlacement;
    overlay.side = tree::kNoSide;
  }
  core.dispatcher.flags().relayout_needed = true;
  core.layout_needed = true;
}

// Kind 25: a native menu's item was chosen: onMenu {"id"} on node 1 joins
// the core's outgoing events, whose delivery passes it through the element
// event dispatch first and hands it to the script when nothing native
// consumes it.
void native_menu(state::CoreState& core, const executor::TaskRecord& record) {
  records::FieldList fields;
  fields.fields.push_back({"id", static_cast<double>(record.id)});
  core.dispatcher.outgoing_events().push_back({std::move(fields), records::kRootNode, records::EventKind::Menu});
}

// Kinds 34 to 36: what web views can do here, and whether they are granted.
void web_view_question(state::CoreState& core, executor::TaskRecord& record) {
  auto* question = std::get_if<executor::ByteQuestion>(&record.payload);
  if (question == nullptr) return drop(record, "no reply");
  const access::GrantScope& grants = core.dispatcher.grants();
  bool yes = false;
  switch (record.kind) {
    case Kind::WebViewTakesInput:
      yes = core.environment.features.web_views_take_input && access::web_views_granted(grants) &&
            access::web_view_input_granted(grants);
      break;
    case Kind::WebViewEvaluatesScripts:
      yes = core.web_evaluations.platform_evaluates && access::web_views_granted(grants);
      break;
    default: yes = core.environment.features.hosts_web_views && access::web_views_granted(grants); break;
  }
  executor::complete_reply<std::uint8_t>(std::move(question->reply), yes ? 1 : 0);
}

// Kind 41: the value is read back under a fresh odd id, which keeps the
// answer from the script; the window's graph answers with the value.
void read_back(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::AnimationReadBackTask>(&record.payload);
  if (task == nullptr || !core.executor) return drop(record, "no reply or no executor");
  const std::uint32_t id = core.executor->next_animated_id();
  auto waiter = std::make_shared<state::AnimationWaiter>();
  waiter->kind = state::AnimationWaiter::Kind::Value;
  waiter->waker = executor::Waker{std::make_shared<const std::function<void()>>(
      [seen = std::weak_ptr<state::AnimationWaiter>(waiter), slot = std::move(task->reply)] {
        const std::shared_ptr<state::AnimationWaiter> read = seen.lock();
        executor::complete_reply<float>(slot, read ? read->value : 0.0f);
      })};
  core.host_state.animation_waiters.insert_or_assign(id, std::move(waiter));
  messages::AnimationOp op(messages::AnimationOp::kReadBack, task->value_id);
  op.request = id;
  core.dispatcher.animate(std::move(op));
}

void scrollbar_hooks(state::CoreState& core, executor::TaskRecord& record) {
  const auto* task = std::get_if<executor::ScrollbarHooksTask>(&record.payload);
  if (task == nullptr) return drop(record, "no scroll-bar makers");
  state::replace_scrollbar_hooks(core, task->view_hook, task->typed_hook, task->theme);
}

// The question each node-question kind carries, as its index among the
// question kinds.
std::optional<std::size_t> question_of(Kind kind) {
  switch (kind) {
    case Kind::MeasureFrame: return 0;
    case Kind::MeasureListPosition: return 1;
    case Kind::MeasureTransition: return 2;
    case Kind::MeasureText: return 3;
    case Kind::QueryPress: return 4;
    default: return std::nullopt;
  }
}

// Kinds 53, 54 and 58 to 60: the question waits for the frame update's
// query phases, in its own list.
void node_question(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::NodeQueryTask>(&record.payload);
  if (task == nullptr || !task->query || task->query->query.index() != question_of(record.kind)) {
    return drop(record, "it carries no question of its kind");
  }
  services::queue_query(core, std::move(*task->query));
}

// Kind 61: the pointer query waits for the frame update's first phase.
void pointer_question(state::CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::PointerQueryTask>(&record.payload);
  if (task == nullptr || !task->query) return drop(record, "no pointer query");
  core.pointer_queries.push_back(std::move(task->query->query));
}

}  // namespace

}  // namespace component_records

bool run_component_request(state::CoreState& core, executor::TaskRecord& record) {
  using namespace component_records;
  using Kind = executor::TaskRecord::Kind;
  switch (record.kind) {
    case Kind::ElementCommand: element_command(core, record); return true;
    case Kind::PopupFocus: popup_focus(core, record); return true;
    case Kind::RaiseNode: raise_node(core, record); return true;
    case Kind::RememberFocus: (void)touch_recent_node(core, record.id); return true;
    case Kind::ShowDialog: show_dialog(core, record); return true;
    case Kind::CloseDialog: close_dialog(core, record); return true;
    case Kind::ImageSize: image_size(core, record); return true;
    case Kind::ReadClipboard: read_clipboard(core, record); return true;
    case Kind::DeferredCallback: deferred_callback(core, record); return true;
    case Kind::ElementCommandWithStatus: status_command(core, record); return true;
    case Kind::PickScreenColor: pick_screen_color(core, record); return true;
    case Kind::OverlayMargin: overlay_margin(core, record); return true;
    case Kind::NativeMenu: native_menu(core, record); return true;
    case Kind::WebViewTakesInput:
    case Kind::WebViewEvaluatesScripts:
    case Kind::WebViewExists: web_view_question(core, record); return true;
    case Kind::AnimationReadBack: read_back(core, record); return true;
    case Kind::ScrollbarTheme: scrollbar_hooks(core, record); return true;
    case Kind::MeasureFrame:
    case Kind::MeasureListPosition:
    case Kind::MeasureTransition:
    case Kind::MeasureText:
    case Kind::QueryPress: node_question(core, record); return true;
    case Kind::QueryPointer: pointer_question(core, record); return true;
    default: return false;
  }
}

}  // namespace qel_core::frame::requests
