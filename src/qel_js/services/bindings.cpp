/*
 * Turns script calls into small platform requests and wraps them as the service objects that the
 * script sees. Calls take one of three paths: commands check their argument and queue a view
 * command through `request`, `openUrl` and `registerFont` hand back work that settles a promise
 * later, and the `os` members answer at once. Failures come back as a `BindingError` in
 * `std::unexpected`. Where a capability matters, the grants are looked up in the context state at
 * the time of the call.
 */
#include "qel_js/services/bindings.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "qel_core/access/open_url.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/services/results.h"
#include "qel_util/utf.h"

namespace qel_js::services::bindings {
namespace {

namespace task = qel_core::executor;
namespace op = qel_core::messages;
using binding_error::BindingError;
using library::CallStyle;
using native_functions::SyncResult;
using task::ServiceError;
using value_host::ScriptValueHost;
using value_host::ValueKind;

// The position of a name in these tables is the number sent to the platform, so "heavy" travels as
// 2 and "hidden" as 2. Reordering or inserting names changes what existing scripts ask for, and
// also shifts the defaults that `haptics` gives as bare numbers.
constexpr std::string_view kHapticStyles[] = {"light", "medium", "heavy", "soft", "rigid"};
constexpr std::string_view kHapticKinds[] = {"success", "warning", "error"};
constexpr std::string_view kFpsModes[] = {"expanded", "collapsed", "hidden"};

// `shape` is just the noun phrase, such as "a string", because "expected " is added here. `call`
// is printed as given, which is why the haptics bodies pass "Haptics.impact" with its prefix. The
// value is borrowed, so the caller's handle must outlive this call.
BindingError argument_error(ScriptValueHost& host, std::string_view call, std::string_view parameter,
                            std::string_view shape, JSValueConst value) {
  return results::to_binding_error(qel_core::system::invalid_arg_error(
      call, parameter, std::string("expected ") + std::string(shape) + ", got " + host.describe(value)));
}

// Null counts as left out, just like undefined, so `impact(null)` plays the default.
bool absent(ScriptValueHost& host, JSValueConst value) {
  const ValueKind kind = host.kind(value);
  return kind == ValueKind::Undefined || kind == ValueKind::Null;
}

// "one of "a" | "b""
template <std::size_t N>
std::string one_of(const std::string_view (&choices)[N]) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += " | ";
    out += '"';
    out += choices[i];
    out += '"';
  }
  return out;
}

// The position of a string argument among `choices`, compared exactly.
template <std::size_t N>
std::optional<std::uint8_t> choice_of(ScriptValueHost& host, JSValueConst value,
                                      const std::string_view (&choices)[N]) {
  // The kind is tested before the text is read, so a number or an object is refused and not
  // converted to a string first.
  if (host.kind(value) != ValueKind::String) return std::nullopt;
  const std::optional<std::string> text = host.as_string(value);
  // A string that can't be read ends the loop at once and counts as no match. The index is
  // narrowed to one byte, so a table must stay within 256 names.
  for (std::size_t i = 0; text && i < N; ++i) {
    if (*text == choices[i]) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// For a failed `push_op`. The flag on the frame and the `kJsExceptionThrown` text belong together:
// the error carries that marker in place of a message of its own.
BindingError pending_exception(ScriptValueHost& host) {
  host.frame().exception = true;
  return BindingError{binding_error::ErrorClass::Error, std::string(value_host::kJsExceptionThrown), {}};
}

// Queues one platform request with the script's node commands, so the
// core applies it in call order at its next turn.
SyncResult request(ScriptValueHost& host, op::ViewCommandKind kind, decltype(op::ViewCommand::data) data = {},
                   op::NodeId node = qel_core::records::kRootNode) {
  if (!dom::push_op(host.frame().ctx, op::OpRecord{op::ViewCommand{kind, node, std::move(data)}})) {
    return std::unexpected(pending_exception(host));
  }
  // Undefined says only that the request was queued; what the platform makes of it does not come
  // back to the script.
  return host.make_undefined();
}

// Same as a plain method except for its call style, which is set after the method is built.
library::ServiceMethod command(std::string name, const library::Params& params, native_functions::SyncBody body) {
  library::ServiceMethod method = library::plain(std::move(name), params, std::move(body));
  method.style = CallStyle::Command;
  return method;
}

// Null means that no grants are attached to the context, and both callers read that as no limit.
// The pointer is borrowed from the shared state, so use it within the current call and don't store
// it.
const qel_core::access::GrantScope* grants_of(ScriptValueHost& host) {
  state::JsContextState* st = state::context_state(host.frame().ctx);
  if (st == nullptr || !st->shared) return nullptr;
  return st->shared->services.capabilities.get();
}

// Packs both numbers into one operand. `impact("heavy")` has form 1 and value 2, which gives 1 + 2
// * 256 = 513.
SyncResult haptic(ScriptValueHost& host, std::uint8_t form, std::uint8_t value) {
  return request(host, op::ViewCommandKind::Haptic, op::ViewOperand{haptic_value(form, value)});
}

// The `openUrl` work: the core opens the URL (kind 16) and answers whether
// it did.
class OpenUrl {
 public:
  explicit OpenUrl(std::string url) : url_(std::move(url)) {}
  // The first poll queues the request, and that same poll then goes on to wait for the reply, so
  // the waker is registered from the start. `slot_` doubles as the "already started" mark: later
  // polls skip the queueing. An empty result means still pending.
  std::optional<std::expected<bool, ServiceError>> poll(const task::Waker& waker) {
    if (!slot_) {
      slot_ = task::make_reply<bool>();
      task::TaskRecord record;
      record.kind = task::TaskRecord::Kind::OpenUrl;
      // The URL is moved out here, which is sound because this branch runs once. The slot is
      // shared between the record, through which the answer arrives, and this object, which reads
      // it.
      record.payload = task::OpenUrlTask{std::move(url_), slot_};
      qel_core::reactive::Done queued = task::spawn_local(std::move(record));
      if (!queued) return std::unexpected(ServiceError{qel_core::reactive::panic_message(queued.error())});
    }
    std::optional<bool> opened = task::await_reply(slot_, waker);
    if (!opened) return std::nullopt;
    // False is an ordinary answer, meaning the URL was not opened, and not a `ServiceError`.
    return *opened;
  }

 private:
  std::string url_;
  task::ReplyRef<bool> slot_;
};

// The checks run from cheap to specific: the type, then the URL itself, then the grant. `text` is
// moved only in the last step because each check and its error message still need it.
native_functions::AsyncResult open_url(ScriptValueHost& host) {
  handles::Value url = host.argument(0);
  if (host.kind(url.get()) != ValueKind::String) {
    return std::unexpected(argument_error(host, "openUrl", "url", "a string", url.get()));
  }
  std::string text = host.as_string(url.get()).value_or("");
  // This comes before the grant check, so a URL that is refused outright gives a TypeError
  // whatever the app has been granted.
  if (std::optional<std::string> refused = qel_core::access::check_open_url(text)) {
    ServiceError error{std::move(*refused)};
    error.error_class = task::ServiceErrorClass::TypeError;
    return std::unexpected(results::to_binding_error(std::move(error)));
  }
  const qel_core::access::GrantScope* grants = grants_of(host);
  if (grants != nullptr && !qel_core::access::open_url_granted(*grants, text)) {
    return std::unexpected(results::to_binding_error(
        qel_core::system::access_denied_error(qel_core::access::open_url_denied_message(text), "openUrl", text)));
  }
  // Nothing has been queued at this point; `OpenUrl` does that when it is first polled.
  return results::adapt(OpenUrl(std::move(text)), results::opened_value);
}

native_functions::AsyncResult register_font(ScriptValueHost& host) {
  handles::Value source = host.argument(0);
  // A string is always taken as the address of a remote font and never as font data. Anything else
  // must yield bytes, or the call ends in the TypeError below.
  if (host.kind(source.get()) == ValueKind::String) {
    return results::adapt(task::register_remote_font(host.as_string(source.get()).value_or("")),
                          results::nothing_value);
  }
  if (std::optional<std::vector<uint8_t>> bytes = host.as_uint8_bytes(source.get())) {
    return results::adapt(task::register_font_bytes(std::move(*bytes)), results::nothing_value);
  }
  return std::unexpected(argument_error(host, "registerFont", "source", "a URL or a Uint8Array", source.get()));
}

// Creating a script string can itself fail; that message is then passed on as a plain Error.
SyncResult make_text(ScriptValueHost& host, std::string_view text) {
  auto value = host.make_string(text);
  if (!value) return std::unexpected(BindingError{binding_error::ErrorClass::Error, value.error(), {}});
  return std::move(*value);
}

}  // namespace

// Under the Windows rule "C:\a" and "\\server\share" pass, while "C:", "C:a" and "\a" do not.
// Either slash works as a separator, so "//server/share" passes too. Under the POSIX rule "C:\a"
// fails, as it lacks the leading "/". An empty path fails under both.
bool is_absolute_path(std::string_view path, PathRule rule) {
  if (rule == PathRule::Posix) return !path.empty() && path.front() == '/';
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Compares ASCII ranges directly, since `std::isalpha` depends on the locale and is undefined
  // for negative `char` values.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // A drive letter needs a root after it ("C:\"); "C:x" is relative to
  // that drive's current folder.
  if (path.size() >= 2 && letter(path[0]) && path[1] == ':') return path.size() >= 3 && separator(path[2]);
  // A UNC ("\\server\share") or device ("\\?\", "\\.\") prefix carries its
  // own root; a single leading separator is only a root.
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::expected<std::string, ServiceError> home_directory(
    const qel_core::access::GrantScope* grants,
    const std::function<std::optional<std::string>(const char*)>& read_variable, PathRule rule) {
  // With a second set of grants present, both sets must allow it: main yes and second no is a
  // refusal. The test comes before any environment variable is read.
  const bool granted =
      grants == nullptr || (grants->main.home_dir && (!grants->second || grants->second->home_dir));
  if (!granted) return std::unexpected(qel_core::system::access_denied_error(kHomeDirNotGranted, "homeDir"));
  for (const char* name : {"HOME", "USERPROFILE"}) {
    std::optional<std::string> value = read_variable(name);
    // A value that fails the rule is skipped and the search goes on. Under the Windows rule,
    // `HOME` set to "/home/a" is passed over and `USERPROFILE` set to "C:\Users\a" is returned.
    if (value && is_absolute_path(*value, rule)) return std::move(*value);
  }
  ServiceError error{kNoHomeDir};
  // The code lets a script tell a missing home directory from a refused one without comparing
  // messages.
  qel_core::system::set_error_prop(error, "code", std::string("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
  return std::unexpected(std::move(error));
}

library::ServiceObject keyboard() {
  // The request names no field: it goes to the root node, the default target of `request`.
  return library::service_object("qel_core::element::keyboard::Keyboard", "Keyboard",
                {command("dismiss", {}, [](ScriptValueHost& host) { return request(host, op::ViewCommandKind::Blur); })});
}

library::ServiceObject device() {
  return library::service_object("qel_core::runtime::device::Device", "Device",
                {library::deferred("openUrl", CallStyle::ServicePromise, {{"url"}}, open_url)}, true);
}

library::ServiceObject fonts() {
  return library::service_object("qel_core::runtime::fonts::Fonts", "Fonts",
                {library::deferred("registerFont", CallStyle::ServicePromise, {{"source"}}, register_font)}, true);
}

library::ServiceObject accessibility() {
  auto announce = [](ScriptValueHost& host) -> SyncResult {
    handles::Value message = host.argument(0);
    if (host.kind(message.get()) != ValueKind::String) {
      return std::unexpected(argument_error(host, "announce", "message", "a string", message.get()));
    }
    return request(host, op::ViewCommandKind::Announce, op::TextCommand{host.as_string(message.get()).value_or("")});
  };
  auto focus = [](ScriptValueHost& host) -> SyncResult {
    handles::Value node = host.argument(0);
    std::optional<uint32_t> id = host.node_id_of(node.get());
    // A value that is not a node has no id and stops here; without this check the request could
    // not name its target and would fall back on the root node.
    if (!id) return std::unexpected(argument_error(host, "setAccessibilityFocus", "node", "a node", node.get()));
    return request(host, op::ViewCommandKind::AccessibilityFocus, {}, *id);
  };
  return library::service_object("qel_core::runtime::accessibility::Accessibility", "Accessibility",
                {command("announce", {{"message"}}, announce), command("setAccessibilityFocus", {{"node"}}, focus)},
                true);
}

library::ServiceObject fps() {
  auto enabled = [](ScriptValueHost& host) -> SyncResult {
    handles::Value value = host.argument(0);
    // Only real booleans are read, so 1 or "yes" gives a TypeError and is not judged by
    // truthiness.
    std::optional<bool> on = host.kind(value.get()) == ValueKind::Boolean ? host.as_bool(value.get()) : std::nullopt;
    if (!on) return std::unexpected(argument_error(host, "setFpsEnabled", "enabled", "a boolean", value.get()));
    return request(host, op::ViewCommandKind::PerfMonitor, op::ViewOperand{*on ? 1u : 0u});
  };
  auto mode = [](ScriptValueHost& host) -> SyncResult {
    handles::Value value = host.argument(0);
    std::optional<std::uint8_t> chosen = choice_of(host, value.get(), kFpsModes);
    if (!chosen) return std::unexpected(argument_error(host, "setFpsMode", "mode", one_of(kFpsModes), value.get()));
    return request(host, op::ViewCommandKind::PerfMonitorMode, op::ViewOperand{*chosen});
  };
  return library::service_object("qel_core::runtime::fps::Fps", "Fps",
                {command("setFpsEnabled", {{"enabled"}}, enabled), command("setFpsMode", {{"mode"}}, mode)}, true);
}

library::ServiceObject back_handler() {
  return library::service_object(
      "qel_core::runtime::android::BackHandler", "BackHandler",
      {command("exitApp", {}, [](ScriptValueHost& host) { return request(host, op::ViewCommandKind::ExitApp); })});
}

library::ServiceObject haptics() {
  auto impact = [](ScriptValueHost& host) -> SyncResult {
    handles::Value value = host.argument(0);
    // Form 1 with value 1 is "medium", the second entry of `kHapticStyles`. An empty string is not
    // absent and ends in the TypeError below.
    if (absent(host, value.get())) return haptic(host, 1, 1);
    std::optional<std::uint8_t> style = choice_of(host, value.get(), kHapticStyles);
    if (!style) {
      return std::unexpected(argument_error(host, "Haptics.impact", "style", one_of(kHapticStyles), value.get()));
    }
    return haptic(host, 1, *style);
  };
  auto notification = [](ScriptValueHost& host) -> SyncResult {
    handles::Value value = host.argument(0);
    // Value 0 is "success", so a call without an argument sends 2 + 0 * 256 = 2.
    if (absent(host, value.get())) return haptic(host, 2, 0);
    std::optional<std::uint8_t> kind = choice_of(host, value.get(), kHapticKinds);
    if (!kind) {
      return std::unexpected(argument_error(host, "Haptics.notification", "kind", one_of(kHapticKinds), value.get()));
    }
    return haptic(host, 2, *kind);
  };
  return library::service_object("qel_core::runtime::haptics::Haptics", "Haptics",
                {command("selection", {}, [](ScriptValueHost& host) { return haptic(host, 0, 0); }),
                 command("impact", {{"style", true}}, impact), command("notification", {{"kind", true}}, notification)});
}

library::ServiceObject os() {
  auto homedir = [](ScriptValueHost& host) -> SyncResult {
    std::expected<std::string, ServiceError> home =
        home_directory(grants_of(host), [](const char* name) -> std::optional<std::string> {
          const char* value = std::getenv(name);
          if (value == nullptr) return std::nullopt;
          // The text is copied at once because the storage behind `getenv` belongs to the
          // environment and may change later.
          return std::string(value);
        });
    if (!home) return std::unexpected(results::to_binding_error(std::move(home.error())));
    // An environment value need not be valid UTF-8, so it is converted lossily instead of failing.
    // The absolute-path test has already run on the original bytes.
    return make_text(host, qel_util::utf::utf8_lossy(*home));
  };
  library::ServiceObject out = library::service_object(
      "qel_core::runtime::os::Os", "Os",
      {library::plain("platform", {}, [](ScriptValueHost& host) { return make_text(host, "windows"); }),
       library::plain("arch", {}, [](ScriptValueHost& host) { return make_text(host, "x86_64"); }),
       library::plain("homedir", {}, homedir)},
      true, true);
  // `EOL` is a constant the script reads without a call, so it goes into the object's values and
  // not into the list of methods above.
  out.object.values.push_back(library::text_constant("EOL", "\r\n"));
  return out;
}

}  // namespace qel_js::services::bindings
