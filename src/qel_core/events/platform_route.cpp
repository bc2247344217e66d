#include "qel_core/events/platform_route.h"

#include <algorithm>
#include <array>
#include <exception>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/css/color.h"
#include "qel_core/events/link_events.h"
#include "qel_core/events/downloads/coordinator.h"
#include "qel_core/events/host/channel.h"
#include "qel_core/executor/audio.h"
#include "qel_core/events/reports/window_reports.h"
#include "qel_core/image/loader.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/services/calls.h"
#include "qel_core/services/canvas_render.h"
#include "qel_core/services/image_info.h"
#include "qel_core/services/web_evaluation.h"
#include "qel_core/state/pending_answers.h"
#include "qel_util/log.h"

namespace qel_core::events {

namespace {

using records::EventKind;
using records::FieldList;

// Takes the entry under `id` out of the table; none when nothing waits.
template <class Table>
std::optional<typename Table::mapped_type> take(Table& table, std::uint32_t id, std::string_view what) {
  auto it = table.find(id);
  if (it == table.end()) {
    QEL_DEBUG(kRouteTarget, fmt::runtime(kDroppedAnswer), what, id);
    return std::nullopt;
  }
  typename Table::mapped_type entry = std::move(it->second);
  table.erase(it);
  return entry;
}

const FieldList* fields_of(const records::ElementEvent& event) { return std::get_if<FieldList>(&event.payload); }

// The request id an answer names: its first numeric `id` field.
std::optional<std::uint32_t> answer_id(const FieldList* fields) {
  const double* id = fields ? fields->find<double>("id") : nullptr;
  if (id == nullptr) return std::nullopt;
  return id_of_number(*id);
}

bool flag_set(const FieldList& fields, std::string_view name) {
  const bool* value = fields.find<bool>(name);
  return value != nullptr && *value;
}

// The first field of that name, whatever its form.
const records::FieldValue* first_named(const FieldList& fields, std::string_view name) {
  for (const records::Field& field : fields.fields) {
    if (field.key == name) return &field.value;
  }
  return nullptr;
}

std::int32_t dialog_index(const FieldList& fields) {
  const double* index = fields.find<double>("index");
  if (index == nullptr) return -1;
  if (std::isnan(*index)) return 0;
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::trunc(*index), kLow, kHigh));
}

// onCancel for the overlay a back press (or a cancel) closes, queued for
// the script; false when no overlay takes it.
bool queue_cancel(state::CoreState& core, bool for_back) {
  if (!core.cancel_target) return false;
  const std::optional<std::uint32_t> key = core.cancel_target(core, for_back);
  if (!key || !core.tree().contains(*key)) return false;
  core.script_events.push_back(
      state::ScriptEvent{records::ElementEvent{records::NoPayload{}, core.tree().element(*key).id, EventKind::Cancel}});
  return true;
}

// Calls the core's listeners of one application event on a snapshot (a
// listener may add or remove listeners), each followed by the run queue's
// drain; a failing one is logged and the next one runs. Answers whether
// there were any.
bool call_app_listeners(state::CoreState& core, std::size_t list, const records::EventPayload& payload,
                        std::string_view failed) {
  const std::vector<components::EventHandlerRef> listeners =
      snapshot_back_listeners(core.components.app_event_listeners[list]);
  for (const components::EventHandlerRef& listener : listeners) {
    if (!listener) continue;
    try {
      reactive::RuntimeScope scope(*core.reactive_runtime);
      listener->call(payload);
    } catch (...) {
      QEL_ERROR(kRouteTarget, fmt::runtime(failed), executor::failure_text(std::current_exception()));
    }
    services::run_queued_core_tasks(core);
  }
  return !listeners.empty();
}

// A back press: the overlay that closes on it first; else the core's
// back-press listeners; else the script's own onBackPress on the root;
// else the platform's default back action.
bool back_press(state::CoreState& core) {
  if (queue_cancel(core, true)) return true;
  const bool listened = call_app_listeners(core, state::kBackPressList, records::NoPayload{}, kBackListenerFailed);
  if (core.components.app_script_listens[state::kBackPressList]) return false;
  if (listened) return true;
  (void)core.dispatcher.apply_op(
      messages::OpRecord{messages::ViewCommand{messages::ViewCommandKind::Back, records::kRootNode, {}}});
  return true;
}

// The phases of a back gesture, by their names' order.
constexpr std::array<std::string_view, 4> kBackPhases = {"start", "move", "end", "cancel"};
constexpr std::array<std::string_view, 2> kBackEdges = {"left", "right"};

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, const std::string* text) {
  if (text == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *text) return i;
  }
  return std::nullopt;
}

// A back gesture's progress. A gesture is tracked from a start that comes
// while no shown overlay takes the back press itself, until its end or
// cancel; while it is, the core's back-progress listeners hear {progress,
// edge, phase} and the event goes on only to a script that listens on the
// root. Anything else (no field list, an unknown phase, a gesture not
// tracked) is taken and does nothing.
bool back_progress(state::CoreState& core, const records::ElementEvent& event) {
  const FieldList* fields = fields_of(event);
  if (fields == nullptr) return true;
  const std::optional<std::size_t> phase = index_of(kBackPhases, fields->find<std::string>("phase"));
  if (!phase) return true;
  if (*phase == 0) {
    core.back_gesture_tracked =
        !(core.tree().overlays().back_dismissible || core.components.overlays_want_back_press);
  }
  if (!core.back_gesture_tracked) return true;
  if (*phase >= 2) core.back_gesture_tracked = false;
  FieldList progress;
  const double* amount = fields->find<double>("progress");
  progress.fields.push_back({"progress", static_cast<double>(static_cast<float>(amount ? *amount : 0.0))});
  if (const std::optional<std::size_t> edge = index_of(kBackEdges, fields->find<std::string>("edge"))) {
    progress.fields.push_back({"edge", std::string(kBackEdges[*edge])});
  }
  progress.fields.push_back({"phase", std::string(kBackPhases[*phase])});
  (void)call_app_listeners(core, state::kBackProgressList, progress, kBackProgressListenerFailed);
  return !core.components.app_script_listens[state::kBackProgressList];
}

// Whether a URL or a settings page opened: only a true `opened`.
bool opened(const FieldList& fields) { return flag_set(fields, "opened"); }

// A screen colour's `color`, a packed 32-bit colour (red in the top byte),
// as four channels from 0 to 1.
state::ScreenColorAnswer screen_color(const FieldList& fields) {
  const double* packed = fields.find<double>("color");
  if (packed == nullptr) return std::nullopt;
  const css::PackedColor color = id_of_number(*packed);
  auto channel = [](std::uint8_t byte) { return static_cast<float>(byte) / 255.0f; };
  return std::array<float, 4>{channel(css::red_of(color)), channel(css::green_of(color)), channel(css::blue_of(color)),
                              channel(css::alpha_of(color))};
}

bool dialog_answer(state::CoreState& core, const records::ElementEvent& event) {
  const FieldList* fields = fields_of(event);
  const std::optional<std::uint32_t> id = answer_id(fields);
  if (!id) return false;
  auto answer = take(core.pending_answers.dialogs, *id, "dialog");
  if (!answer) return false;
  const std::string* value = fields->find<std::string>("value");
  if (*answer) (*answer)(state::DialogOutcome{dialog_index(*fields), value ? std::optional<std::string>(*value) : std::nullopt});
  return true;
}

// The clipboard's answer: its text, whether it holds what was asked for
// (`has`, or `hasText` and `flag`), an image (`uri` or `url`, `width`,
// `height`, or `tooLarge` with its size in bytes) and its files (`file`
// fields in order, or one `files` text of lines). The platform names files
// by `file:` URLs; the script reads them as paths, so a URL becomes its
// local path and one that names none is dropped.
state::ClipboardReadAnswer clipboard_answer(const FieldList& fields) {
  state::ClipboardReadAnswer answer;
  if (const std::string* text = fields.find<std::string>("text")) answer.text = *text;
  const bool has = flag_set(fields, "has");
  answer.has_text = has || flag_set(fields, "hasText") || answer.text.has_value();
  answer.flag = has || flag_set(fields, "flag");
  if (const std::string* uri = fields.find<std::string>("uri")) answer.image_url = *uri;
  if (const std::string* url = fields.find<std::string>("url")) answer.image_url = *url;
  const auto whole = [&](std::string_view key, double most) -> std::optional<double> {
    const double* number = fields.find<double>(key);
    if (number == nullptr || !(*number >= 0) || *number > most) return std::nullopt;
    return std::floor(*number);
  };
  answer.width = static_cast<std::int32_t>(whole("width", 2147483647.0).value_or(0));
  answer.height = static_cast<std::uint32_t>(whole("height", 4294967295.0).value_or(0));
  if (std::optional<double> size = whole("tooLarge", 18446744073709549568.0)) {
    answer.too_large = static_cast<std::uint64_t>(*size);
  }
  const auto add_file = [&answer](std::string_view file) {
    if (!file.starts_with("file:")) {
      answer.files.emplace_back(file);
    } else if (std::optional<std::string> path = image::file_url_to_path(file)) {
      answer.files.push_back(std::move(*path));
    }
  };
  for (const records::Field& field : fields.fields) {
    const auto* file = std::get_if<std::string>(&field.value);
    if (file == nullptr) continue;
    if (field.key == "file") add_file(*file);
    if (field.key != "files") continue;
    for (std::size_t start = 0; start < file->size();) {
      const std::size_t end = std::min(file->find('\n', start), file->size());
      if (end > start) add_file(std::string_view(*file).substr(start, end - start));
      start = end + 1;
    }
  }
  return answer;
}

// An answer that names its request by its `id` field: not taken without
// one; otherwise the request waiting under the id, if any, gets what
// `value` reads from the fields.
template <class Table, class Read>
bool settle_fields_answer(Table& table, const records::ElementEvent& event, std::string_view what, Read value) {
  const FieldList* fields = fields_of(event);
  const std::optional<std::uint32_t> id = answer_id(fields);
  if (!id) return false;
  if (auto waiting = take(table, *id, what); waiting && *waiting) (*waiting)(value(*fields));
  return true;
}

bool clipboard_write_answer(state::CoreState& core, const records::ElementEvent& event) {
  const FieldList* fields = fields_of(event);
  const bool written = fields != nullptr && flag_set(*fields, "written");
  state::answer_clipboard_write(core, written ? state::kClipboardWritten : state::kClipboardRefused);
  return true;
}

bool shortcut(state::CoreState& core, const records::ElementEvent& event) {
  const FieldList* fields = fields_of(event);
  if (fields == nullptr) return false;
  const records::FieldValue* id = first_named(*fields, "id");
  const records::FieldValue* text = first_named(*fields, "text");
  if (id == nullptr || text == nullptr || !std::holds_alternative<double>(*id) ||
      !std::holds_alternative<std::string>(*text)) {
    return false;
  }
  const std::uint32_t number = id_of_number(std::get<double>(*id));
  if (number < kFirstNativeShortcut) return false;
  if (number == kCancelShortcut) (void)queue_cancel(core, false);
  // The core registers no shortcuts of its own yet: the others are dropped.
  return true;
}

bool pick_answer(state::CoreState& core, const records::ElementEvent& event) {
  const auto* answer = std::get_if<records::PickAnswer>(&event.payload);
  if (answer == nullptr) return false;
  if (auto waiting = take(core.pending_answers.picks, answer->id, "pick"); waiting && *waiting) {
    std::vector<std::string> paths;
    paths.reserve(answer->files.size());
    for (const records::PickedFileEntry& file : answer->files) paths.push_back(file.path);
    (*waiting)(std::move(paths));
  }
  return true;
}

bool file_request_answer(state::CoreState& core, const records::ElementEvent& event) {
  const auto* answer = std::get_if<records::FileRequestAnswer>(&event.payload);
  if (answer == nullptr) return false;
  if (auto waiting = take(core.pending_answers.file_requests, answer->id, "file request"); waiting && *waiting) {
    state::FileRequestOutcome outcome;
    outcome.entries.reserve(answer->entries.size());
    for (const auto& [text, flag] : answer->entries) outcome.entries.push_back({text, flag});
    outcome.text = answer->text;
    (*waiting)(std::move(outcome));
  }
  return true;
}

// A sound report goes to the channel the core keeps for its player or
// load; one for an id nobody waits on is dropped. A report that does not
// read is left to the script.
bool audio_report(state::CoreState& core, const records::ElementEvent& event) {
  const auto* report = std::get_if<records::AudioPayload>(&event.payload);
  if (report == nullptr) return false;
  std::optional<executor::AudioEvent> reported = executor::audio_event_of(*report);
  if (!reported) return false;
  const auto& players = core.device_services.sound.players;
  auto found = players.find(report->id);
  if (found == players.end() || !found->second) {
    QEL_DEBUG(kRouteTarget, fmt::runtime(kDroppedAnswer), "sound", report->id);
    return true;
  }
  found->second->send(std::move(*reported));
  return true;
}

std::uint8_t permission_of(std::string_view text) {
  if (text == "default") return 0;
  if (text == "granted") return 1;
  if (text == "denied") return 2;
  return state::kPermissionOther;
}

// The fields in order: `shown` and `permission` answer the request under
// the first `id`; `pressed` goes to the task waiting for a press, or waits
// for the next one.
bool notification(state::CoreState& core, const records::ElementEvent& event) {
  const FieldList* fields = fields_of(event);
  if (fields == nullptr) return true;
  const std::optional<std::uint32_t> id = answer_id(fields);
  state::PendingAnswers& answers = core.pending_answers;
  for (const records::Field& field : fields->fields) {
    if (const bool* shown = std::get_if<bool>(&field.value); shown && field.key == "shown" && id) {
      if (auto waiting = take(answers.notification_shows, *id, "notification"); waiting && *waiting) (*waiting)(*shown);
    } else if (const auto* text = std::get_if<std::string>(&field.value)) {
      if (field.key == "pressed") {
        if (answers.notification_press_waiter) {
          std::exchange(answers.notification_press_waiter, nullptr)(*text);
        } else {
          answers.notification_presses.push_back(*text);
        }
      } else if (field.key == "permission" && id) {
        if (auto waiting = take(answers.notification_permissions, *id, "notification permission");
            waiting && *waiting) {
          (*waiting)(permission_of(*text));
        }
      }
    }
  }
  return true;
}

// The platform's insets of a node: each of `top`, `right`, `bottom` and
// `left` as given (0 when absent); any other payload gives zeros. The
// event goes on to the node's handlers.
bool insets(state::CoreState& core, const records::ElementEvent& event) {
  std::array<float, 4> values{0, 0, 0, 0};
  if (const FieldList* fields = fields_of(event)) {
    constexpr std::string_view kSides[] = {"top", "right", "bottom", "left"};
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (const double* side = fields->find<double>(kSides[i])) values[i] = static_cast<float>(*side);
    }
  }
  reports::insets_report(core, event.target, values);
  return false;
}

// A message of the embedding application: replies are taken, events go
// on to the script's onHost handler after the core's listeners heard them.
bool host_message(state::CoreState& core, const records::ElementEvent& event) {
  const auto* message = std::get_if<records::Json>(&event.payload);
  return message != nullptr && host::take_message(core, message->value);
}

}  // namespace

std::vector<components::EventHandlerRef> snapshot_back_listeners(const std::vector<components::EventHandlerRef>& list) {
  return {list.rbegin(), list.rend()};
}

std::uint32_t id_of_number(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(kCancelShortcut)));
}

bool route_platform_event(state::ScriptDelivery* host, state::CoreState& core, const records::ElementEvent& event) {
  (void)host;
  const bool root = event.target == records::kRootNode;
  // A secondary window's reports update its state first; the event goes on.
  // The reports of a window the core has closed already (its root went
  // before the shell heard of it) keep nothing: no close would take them.
  if (const auto* window = std::get_if<records::WindowEvent>(&event.payload);
      window && !root && core.windows.contains(event.target)) {
    components::apply_window_event(*core.reactive_runtime, core.window_states, event.target, *window);
  }
  switch (event.kind) {
    case EventKind::Dialog: return dialog_answer(core, event);
    case EventKind::BackPress: return root && back_press(core);
    case EventKind::ImageInfo: return services::take_image_info_answer(core, event);
    case EventKind::CanvasImage: return root && services::finish_render(core, event);
    case EventKind::Clipboard:
      return root && settle_fields_answer(core.pending_answers.clipboard_reads, event, "clipboard", clipboard_answer);
    case EventKind::KeyCommand: return root && shortcut(core, event);
    case EventKind::Pick: return root && pick_answer(core, event);
    case EventKind::OpenUrl:
      return root && settle_fields_answer(core.pending_answers.open_urls, event, "URL opening", opened);
    case EventKind::ClipboardWrite: return root && clipboard_write_answer(core, event);
    case EventKind::FileRequest: return root && file_request_answer(core, event);
    case EventKind::Notification: return root && notification(core, event);
    case EventKind::Insets: return insets(core, event);
    case EventKind::Host: return root && host_message(core, event);
    case EventKind::BackProgress: return root && back_progress(core, event);
    case EventKind::ScreenColor:
      return root && settle_fields_answer(core.pending_answers.screen_colors, event, "screen colour", screen_color);
    case EventKind::OpenAppSettings:
      return root && settle_fields_answer(core.pending_answers.settings_openings, event, "settings page", opened);
    case EventKind::SecondInstance:
      if (!root) return false;
      if (std::optional<executor::SecondLaunch> launch = state::app_launches::launch_of(event))
        state::app_launches::push_launch(core.app_launches, std::move(*launch));
      return true;
    case EventKind::UrlScheme: return root && take_link_event(core, event);
    case EventKind::Audio: return root && audio_report(core, event);
    case EventKind::WebEvaluation: return services::take_evaluation_answer(core, event);
    case EventKind::WebViewReply:
    case EventKind::DownloadOffer:
    case EventKind::DownloadProgress:
    case EventKind::DownloadEnd: return downloads::route_download_event(core, event);
    default: return false;
  }
}

}  // namespace qel_core::events
