#include "qel_core/frame/requests/dispatch.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/denied_message.h"
#include "qel_core/access/host_names.h"
#include "qel_core/access/web_grants.h"
#include "qel_core/commands/list_cells.h"
#include "qel_core/commands/media_grant.h"
#include "qel_core/frame/lists/cull.h"
#include "qel_core/frame/requests/file_requests.h"
#include "qel_core/frame/requests/selection_ends.h"
#include "qel_core/state/pending_answers.h"
#include "qel_core/services/image_info.h"
#include "qel_core/services/picker_tasks.h"
#include "qel_core/services/request_text.h"
#include "qel_core/state/core_state.h"
#include "qel_core/services/menu.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::frame::requests {

namespace {

namespace op = messages;
namespace vu = records;
namespace components = state;
using op::ViewCommand;
using Kind = op::ViewCommandKind;

// What became of one request.
enum class Outcome : std::uint8_t { Done, Forward };

std::string refusal(std::string_view format) { return fmt::format(fmt::runtime(format), access::kManifestName); }

// A prop's or a phase's request in the form of the script's view commands.
std::optional<ViewCommand> as_view_command(const tree::NodeRequest& request) {
  const std::optional<Kind> kind = op::view_command_of(request.kind);
  if (!kind) return std::nullopt;
  ViewCommand command{*kind, request.node, {}};
  if (*kind == Kind::LayoutAnimation) command.code = static_cast<std::uint8_t>(request.kind);
  switch (*kind) {
    case Kind::ScrollTo:
      command.data = op::ScrollCommand{request.values[0], request.values[1], request.animated != 0};
      break;
    case Kind::ZoomTo: command.data = op::ScrollCommand{request.values[0], 0, request.animated != 0}; break;
    case Kind::ScrollToEnd: command.data = op::ScrollCommand{0, 0, request.animated != 0}; break;
    case Kind::SetSelection: command.data = op::RangeCommand{request.words[0], request.words[1]}; break;
    default: break;
  }
  return command;
}

bool is_scroll_request(Kind kind) {
  return kind == Kind::ScrollTo || kind == Kind::ScrollToIndex || kind == Kind::ScrollToEnd;
}

// A list's index scrolls, and every scroll of a list that lies in its
// parent's viewport, go to the list's layout pass, which resolves them
// against its rows (and asks its viewport to scroll in parent mode).
// Answers whether the list took the request.
bool hand_to_list(state::CoreState& core, std::uint32_t key, const ViewCommand& command) {
  if (core.tree().element(key).node_kind != tree::NodeKind::List) return false;
  const auto found = core.dispatcher.lists().find(key);
  if (found == core.dispatcher.lists().end() || !found->second) return false;
  commands::ListState& list = *found->second;
  if (command.kind != Kind::ScrollToIndex && !list.window.uses_parent_viewport) return false;
  list::ListScrollRequest request;
  if (command.kind == Kind::ScrollToIndex) {
    const auto* index = std::get_if<op::ScrollIndexCommand>(&command.data);
    const op::ScrollIndexCommand options = index ? *index : op::ScrollIndexCommand{};
    request = {list::TargetKind::Item, 0, options.index, options.view_position.value_or(0),
               options.view_offset.value_or(0), options.animated};
  } else {
    const auto* scroll = std::get_if<op::ScrollCommand>(&command.data);
    const op::ScrollCommand point = scroll ? *scroll : op::ScrollCommand{};
    request.animated = point.animated;
    if (command.kind == Kind::ScrollToEnd) {
      request.kind = list::TargetKind::End;
    } else {
      request.offset = list.axis == 0 ? point.y : point.x;
    }
  }
  commands::queue_list_scroll(list, request);
  core.list_scrolls_queued = true;
  return true;
}

// The main window's menu signal follows the script's menu (SetMenu) and its
// labels (SetMenuLabels), whether or not the request is granted.
void mirror_main_menu(state::CoreState& core, const op::WindowCommand& window) {
  namespace reactive = reactive;
  reactive::RuntimeScope scope(*core.reactive_runtime);
  state::RequestState& state = core.requests;
  if (!state.menu_signal) {
    reactive::OwnerBatchGuard guard = reactive::enter_owner_batch(reactive::OptionalHandle{});
    state.menu_signal =
        reactive::create_signal(reactive::make_value<state::MainMenu>(), reactive::Equality::Always, nullptr);
    reactive::leave_owner_batch(guard);
  }
  state::MainMenu next;
  if (auto taken = reactive::take_value(*state.menu_signal); taken && *taken) {
    if (const auto* held = reactive::value_as<state::MainMenu>(*taken)) next = *held;
  }
  if (window.form == op::kSetMenuForm) {
    next.menu = window.menu;
  } else {
    next.labels = window.menu_strings ? std::make_shared<const i18n::MenuStrings>(*window.menu_strings) : nullptr;
  }
  reactive::set_value(*state.menu_signal, reactive::make_value<state::MainMenu>(std::move(next)));
}

// The icons of a menu, a popup menu or the tray go through the media grant:
// a refused icon is removed (its refusal logged once), the request goes on.
void grant_icons(state::CoreState& core, op::WindowCommand& window) {
  if (access::is_unrestricted(core.dispatcher.grants())) return;
  if (window.form != op::kSetMenuForm && window.form != op::kPopupMenuForm && window.form != op::kSetTrayForm) return;
  const services::CheckContext context{core, core.dispatcher.read_roots()};
  if (window.form == op::kSetTrayForm && window.icon) services::check_icon(context, window.icon);
  if (window.menu) window.menu = services::snapshot_with_granted_icons(*window.menu, context);
}

// Whether a desktop request needs the `application` grant here. The
// quit-request protocol's requests pass without one (the core sends
// SetQuitOnRequest itself); windows, attributes and the quit mode are
// checked where the core applies them (frame/windows/desktop_requests).
bool needs_application(const ViewCommand& command, const op::WindowCommand& window) {
  switch (window.form) {
    case op::kOpenWindowForm:
    case op::kSetAttributesForm:
    case op::kSetQuitModeForm:
    case op::kSetQuitOnRequestForm:
    case op::kSetQuitRequestOptionsForm:
    case op::kCancelQuitRequestForm:
    case op::kMenuStringsForm:
    case op::kPopupMenuForm:
    case op::kClosePopupMenuForm: return false;
    case op::kWindowRequestForm:
      if (command.node != records::kRootNode) return false;
      return window.inner != op::kSetContentSize && window.inner != op::kSetPlacement;
    default: return true;
  }
}

bool is_clipboard(Kind kind) {
  return kind == Kind::SetClipboard || kind == Kind::SetClipboardItem || kind == Kind::ReadClipboard ||
         kind == Kind::SetClipboardImage || kind == Kind::ReadClipboardImage || kind == Kind::ReadClipboardFiles;
}

std::uint32_t read_id(const ViewCommand& command) {
  const auto* read = std::get_if<op::ClipboardReadCommand>(&command.data);
  return read ? read->id : 0;
}

// The clipboard refusal settles what the script waits for: a write with
// status 1, a read with the empty answer (an image write waits for nothing).
void answer_refused_clipboard(state::CoreState& core, const ViewCommand& command) {
  switch (command.kind) {
    case Kind::SetClipboard:
    case Kind::SetClipboardItem: components::answer_clipboard_write(core, components::kClipboardRefused); break;
    case Kind::ReadClipboard:
    case Kind::ReadClipboardImage:
    case Kind::ReadClipboardFiles: components::answer_clipboard_read(core, read_id(command), {}); break;
    default: break;
  }
}

// The kinds that reach the platform without a grant: what a request does
// to the application's own elements, windows and views. Every kind that
// reaches outside the application has its own check in `granted`; a kind
// named by neither is refused, so that a new kind cannot reach the
// platform before its rule is written.
bool needs_no_grant(Kind kind) {
  switch (kind) {
    case Kind::LayoutAnimation:
    case Kind::Focus:
    case Kind::Blur:
    case Kind::ClearSelection:
    case Kind::SelectAll:
    case Kind::ScrollTo:
    case Kind::ExitApp:
    case Kind::SetAppUrl:
    case Kind::PushAppUrl:
    case Kind::Back:
    case Kind::Reload:
    case Kind::GoBack:
    case Kind::GoForward:
    case Kind::StopLoading:
    case Kind::InjectJavaScript:
    case Kind::Evaluate:
    case Kind::CancelEvaluate:
    case Kind::PostMessage:
    case Kind::Seek:
    case Kind::ScrollToIndex:
    case Kind::ZoomTo:
    case Kind::Reveal:
    case Kind::ScrollToEnd:
    case Kind::Tokens:
    case Kind::TextLocale:
    case Kind::SetStatusBar:
    case Kind::Dialog:
    case Kind::CloseDialog:
    case Kind::SetJsResponder:
    case Kind::ClearJsResponder:
    case Kind::CancelPress:
    case Kind::SetSelection:
    case Kind::InsertText:
    case Kind::CommitComposition:
    case Kind::Announce:
    case Kind::PerfMonitor:
    case Kind::PerfMonitorMode:
    case Kind::ImageInfo:  // its source went through the media grant already
    case Kind::AccessibilityFocus:
    case Kind::Measure:
    case Kind::MeasureScrollPosition:
    case Kind::PickScreenColor:
    case Kind::RenderCanvas:
    case Kind::Haptic:
    case Kind::Orientations:
    case Kind::Native:
    case Kind::OpenEditMenu:
    case Kind::CloseEditMenu:
    case Kind::WebViewRequest: return true;
    default: return false;
  }
}

std::string unlisted_refusal(Kind kind) {
  const std::uint8_t code = op::to_byte(kind);
  const std::string_view name = services::request_variant_name(code);
  return fmt::format(fmt::runtime(kUnlistedKindRefused),
                     name.empty() ? fmt::format("Unknown({})", code) : std::string(name));
}

// The grant checks: a refused request is logged once, answered where the
// script waits, and dropped (false).
bool granted(state::CoreState& core, std::uint32_t key, const ViewCommand& command) {
  const access::GrantScope& grants = core.dispatcher.grants();
  switch (command.kind) {
    case Kind::SendInput:
      if (access::webview_input_granted(grants)) return true;
      state::warn_once(core, refusal(kWebViewInputRefused));
      return false;
    case Kind::Load: {
      const auto* load = std::get_if<op::TextCommand>(&command.data);
      const std::string url = load ? load->text : std::string();
      const tree::ElementNode& node = core.tree().element(key);
      if (access::webview_url_granted(grants, url, commands::web_view_allowed_origin(node))) return true;
      state::warn_once(core, access::webview_host_denied_message(kWebPageWords, url));
      return false;
    }
    case Kind::StatusBar:
      if (access::status_bar_granted(grants)) return true;
      state::warn_once(core, refusal(kStatusBarRefused));
      return false;
    case Kind::Desktop: {
      const auto* window = std::get_if<op::WindowCommand>(&command.data);
      if (window == nullptr || !needs_application(command, *window) || access::application_granted(grants)) {
        return true;
      }
      state::warn_once(core, refusal(kApplicationRefused));
      return false;
    }
    case Kind::HostCall:
    case Kind::HostPost: {
      const auto* message = std::get_if<op::HostMessageCommand>(&command.data);
      const std::string name = message ? message->name : std::string();
      const access::HostNameCheck check = access::check_function_name(grants, name);
      if (check == access::HostNameCheck::Ok) return true;
      std::string text = access::host_name_refusal(check, name);
      state::warn_once(core, text);
      if (command.kind == Kind::HostCall && message && message->call) {
        components::answer_host_call(core, *message->call, std::move(text));
      }
      return false;
    }
    case Kind::PickImages:
    case Kind::PickFiles:
      if (access::picker_granted(grants)) return true;
      state::warn_once(core, std::string(qel_core::services::kPickerNotGranted));
      return false;
    case Kind::OpenUrl: {
      const auto* open = std::get_if<op::OpenUrlCommand>(&command.data);
      const std::string url = open ? open->url : std::string();
      if (access::open_url_granted(grants, url)) return true;
      state::warn_once(core, access::open_url_denied_message(url));
      return false;
    }
    case Kind::OpenAppSettings:
      if (access::application_granted(grants)) return true;
      state::warn_once(core, refusal(kAppSettingsRefused));
      return false;
    case Kind::Audio:
      if (access::audio_granted(grants)) return true;
      state::warn_once(core, refusal(kSoundRefused));
      return false;
    case Kind::Notification:
      if (access::notifications_granted(grants)) return true;
      state::warn_once(core, refusal(kNotificationsRefused));
      return false;
    case Kind::FileRequest: return granted_file_request(core, command);
    default:
      if (is_clipboard(command.kind)) {
        if (access::clipboard_granted(grants)) return true;
        answer_refused_clipboard(core, command);
        state::warn_once(core, refusal(kClipboardRefused));
        return false;
      }
      if (needs_no_grant(command.kind)) return true;
      state::warn_once(core, unlisted_refusal(command.kind));
      return false;
  }
}

// A clipboard request passed its grant: an installed handler serves it here
// (Done); without one it goes to the UI thread, a write answered as handed
// over unless the UI thread's reply answers it.
Outcome serve_clipboard(state::CoreState& core, const ViewCommand& command) {
  std::shared_ptr<state::ClipboardHandler> handler = core.requests.clipboard_handler;
  const auto* texts = std::get_if<op::TextCommand>(&command.data);
  const bool write = command.kind == Kind::SetClipboard || command.kind == Kind::SetClipboardItem;
  if (!handler) {
    if (write && !core.requests.platform_answers_clipboard_writes) {
      components::answer_clipboard_write(core, components::kClipboardHandedOver);
    }
    return Outcome::Forward;
  }
  switch (command.kind) {
    case Kind::SetClipboard:
      handler->write_text(texts ? texts->text : std::string());
      components::answer_clipboard_write(core, components::kClipboardWritten);
      break;
    case Kind::SetClipboardItem:
      handler->write_content(texts ? std::optional<std::string>(texts->text) : std::nullopt,
                             texts ? texts->second : std::nullopt);
      components::answer_clipboard_write(core, components::kClipboardWritten);
      break;
    case Kind::ReadClipboard: {
      std::optional<std::string> text = handler->read_text();
      components::ClipboardReadAnswer answer;
      answer.has_text = text.has_value();
      const auto* read = std::get_if<op::ClipboardReadCommand>(&command.data);
      if (!(read && read->has_only)) answer.text = std::move(text);
      components::answer_clipboard_read(core, read_id(command), std::move(answer));
      break;
    }
    case Kind::SetClipboardImage: handler->write_content(std::nullopt, std::nullopt); break;
    default: components::answer_clipboard_read(core, read_id(command), {}); break;
  }
  return Outcome::Done;
}

// A scroll the script asked of a scroll view: the view's programmatic
// scroll takes it (the UI thread confirms it later), and the lists it
// windows record it as a step and update their windows.
void record_scroll_to(state::CoreState& core, std::uint32_t key, const op::ScrollCommand& scroll) {
  tree::ElementNode& node = core.tree().element_mut(key);
  tree::ScrollViewRecord& record = *node.scroll_view();
  if (!record.nested_lists.empty()) {
    tree::record_scroll_step(record, true, scroll.animated, record.horizontal ? scroll.x : scroll.y);
    state::mark_windowed_lists(core, record);
  } else {
    ++record.scroll_sequence;
  }
  const std::uint32_t sequence = record.scroll_sequence;
  record.programmatic = {1, sequence, scroll.x, scroll.y};
  // The cull pass looks again, in this watch step, at the content where
  // the view is going.
  if (record.cull_registered) core.cull_changed = true;
}

// What the UI thread gets of a request's payload.
vu::ViewCommand forwarded(ViewCommand& command) {
  vu::ViewCommand out;
  out.code = command.written_code();
  std::visit(
      [&](auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out.args = std::monostate{};
        } else if constexpr (std::is_same_v<T, op::ScrollCommand>) {
          if (command.kind == Kind::ScrollTo) {
            out.args = vu::ViewCommand::ScrollTo{data.x, data.y, static_cast<std::uint8_t>(data.animated)};
          } else {
            out.args = vu::ViewCommand::Boxed(std::make_shared<const T>(data));
          }
        } else if constexpr (std::is_same_v<T, op::RangeCommand>) {
          out.args = vu::ViewCommand::Range{data.start, data.end};
        } else if constexpr (std::is_same_v<T, op::TextCommand>) {
          // A load without headers travels as its address alone.
          if (command.kind == Kind::Load && data.headers.empty()) {
            out.args = std::move(data.text);
          } else {
            out.args = vu::ViewCommand::Boxed(std::make_shared<const T>(std::move(data)));
          }
        } else {
          out.args = vu::ViewCommand::Boxed(std::make_shared<const T>(std::move(data)));
        }
      },
      command.data);
  return out;
}

// The forward step: a scroll to the end becomes a scroll to the end's
// offset, an index scroll nothing served is dropped, and a scroll of a
// scroll view is recorded before it leaves.
Outcome prepare_forward(state::CoreState& core, std::uint32_t key, ViewCommand& command) {
  const tree::ElementNode& node = core.tree().element(key);
  if (command.kind == Kind::ScrollToIndex) return Outcome::Done;
  if (command.kind == Kind::ScrollToEnd) {
    if (!node.scroll_view()) return Outcome::Done;
    const auto content = state::content_size(core, key);
    if (!content || !node.layout) return Outcome::Done;
    const layout::LayoutNode& layout = core.tree().layout_tree().node(*node.layout);
    if (!layout.has_last_layout) return Outcome::Done;
    const qel_layout::AxisPair<float>& size = layout.layout.size;
    const auto* end = std::get_if<op::ScrollCommand>(&command.data);
    op::ScrollCommand scroll{0, 0, end && end->animated};
    if (node.scroll_view()->horizontal) {
      scroll.x = std::max(0.0f, content->width - size.width);
    } else {
      scroll.y = std::max(0.0f, content->height - size.height);
    }
    command.kind = Kind::ScrollTo;
    command.data = scroll;
  }
  // A forwarded scroll moves the view away from the offset the core last
  // decided for it, which is then worth sending again.
  if (command.kind == Kind::ScrollTo && node.scroll_view()) {
    core.tree().element_mut(key).scroll_view()->sent_offset_set = false;
  }
  if (command.kind == Kind::ScrollTo && node.node_kind == tree::NodeKind::Scroll && node.scroll_view()) {
    if (const auto* scroll = std::get_if<op::ScrollCommand>(&command.data)) record_scroll_to(core, key, *scroll);
  }
  if (auto* range = std::get_if<op::RangeCommand>(&command.data); range && command.kind == Kind::SetSelection) {
    if (!flatten_selection_ends(core, key, *range)) return Outcome::Done;
  }
  return Outcome::Forward;
}

Outcome handle(state::CoreState& core, ViewCommand& command) {
  // 1. Measurements are answered whether or not the element still exists.
  if (command.kind == Kind::Measure || command.kind == Kind::MeasureScrollPosition) {
    const auto* request = std::get_if<op::ViewOperand>(&command.data);
    core.dispatcher.measure_answers().push_back(
        {command.node, request ? request->value : 0, command.kind == Kind::MeasureScrollPosition});
    return Outcome::Done;
  }
  // 2. The element must exist and be mounted: one that waits to be mounted
  // (culled, or held back) is mounted with its detached ancestors first.
  const std::optional<std::uint32_t> key = core.dispatcher.key_of(command.node);
  if (!key) return Outcome::Done;
  if (!core.tree().element(*key).mounted && !lists::mount_chain(core, *key)) return Outcome::Done;
  auto* window = std::get_if<op::WindowCommand>(&command.data);
  // 3. Window requests of secondary windows go to the desktop handler.
  if (command.kind == Kind::Desktop && window && command.node != records::kRootNode && core.requests.desktop_handler &&
      (window->form == op::kOpenWindowForm || window->form == op::kSetAttributesForm ||
       window->form == op::kWindowRequestForm)) {
    std::shared_ptr<state::DesktopHandler> handler = core.requests.desktop_handler;
    handler->handle_window_request(command.node, std::move(*window));
    return Outcome::Done;
  }
  // 4. Scrolls that a list's layout pass serves.
  if (is_scroll_request(command.kind) && hand_to_list(core, *key, command)) return Outcome::Done;
  // 5. The source of the script's image-info request goes through the
  // media grant. Native code's size queries wait under their own ids
  // already: they went through it before they took them.
  if (command.kind == Kind::ImageInfo) {
    if (auto* info = std::get_if<op::TextCommand>(&command.data);
        info && !core.pending_answers.image_info.contains(info->id)) {
      const qel_core::commands::MediaGrant grant =
          qel_core::commands::grant_media_source(core.dispatcher.grants(), core.dispatcher.read_roots(), info->text);
      if (std::holds_alternative<qel_core::commands::Refused>(grant)) {
        std::string text = access::file_source_denied_message(kImageInfoWords, info->text);
        services::refuse_image_info(core, info->id, text, info->text);
        state::warn_once(core, std::move(text));
        return Outcome::Done;
      }
      services::await_image_info(core, info->id);
      if (const auto* g = std::get_if<qel_core::commands::Granted>(&grant); g && g->rewritten)
        info->text = *g->rewritten;
    }
  }
  // 6. Desktop requests: icons through the media grant, the main window's
  // menu into its signal.
  if (command.kind == Kind::Desktop && window) {
    grant_icons(core, *window);
    if (command.node == records::kRootNode &&
        (window->form == op::kSetMenuForm || window->form == op::kMenuStringsForm)) {
      mirror_main_menu(core, *window);
    }
  }
  // 7. Grants.
  if (!granted(core, *key, command)) return Outcome::Done;
  // 8. The clipboard handler.
  if (is_clipboard(command.kind) && serve_clipboard(core, command) == Outcome::Done) return Outcome::Done;
  // 9. Forward.
  return prepare_forward(core, *key, command);
}

void forward(state::CoreState& core, ViewCommand& command) {
  const records::NodeId node = command.node;
  core.view_updates().emplace_back(vu::Command{node, forwarded(command)});
}

}  // namespace

void dispatch_node_requests(state::CoreState& core) {
  std::vector<tree::NodeRequest> requests = std::move(core.dispatcher.node_requests());
  core.dispatcher.node_requests().clear();
  // The end reports recorded positions in the queue just taken: they name
  // nothing in the next one.
  for (auto& [key, list] : core.dispatcher.lists()) {
    if (list) list->end_requests.clear();
  }
  std::vector<ViewCommand> commands = std::move(core.dispatcher.view_commands());
  core.dispatcher.view_commands().clear();

  // The props' and phases' requests first, then the script's view
  // commands, each queue in its order.
  for (tree::NodeRequest& request : requests) {
    std::optional<ViewCommand> command = as_view_command(request);
    if (command && handle(core, *command) == Outcome::Forward) forward(core, *command);
  }
  for (ViewCommand& command : commands) {
    if (handle(core, command) == Outcome::Forward) forward(core, command);
  }
  std::vector<ViewCommand> own = std::move(core.dispatcher.runner_commands());
  core.dispatcher.runner_commands().clear();
  for (ViewCommand& command : own) forward(core, command);
}

void send_runner_command(state::CoreState& core, ViewCommand command) {
  core.dispatcher.runner_commands().push_back(std::move(command));
}

}  // namespace qel_core::frame::requests
