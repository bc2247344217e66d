#include "qel_js/services/process_module.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "os/process/process.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/process/environment.h"
#include "qel_core/process/spawn.h"
#include "qel_core/process/streams.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host_calls.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"
#include "qel_util/utf.h"

namespace qel_js::services::process_module {

namespace {

namespace core = qel_core::process;
namespace decode = qel_core::decode;
using binding_error::BindingError;
using library::CallStyle;
using native_functions::ClassMember;
using native_functions::MemberKind;
using native_functions::NativeClass;
using native_functions::SyncResult;
using qel_core::system::ErrorKind;
using qel_core::system::ServiceError;
using script_host::ScriptHost;
using value_host::ScriptValueHost;
using value_host::ValueKind;

constexpr std::string_view kClassName = "ChildProcess";

struct Call {
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::chrono::nanoseconds> timeout;
  bool stdin_pipe = false;
  bool lines = false;
};

BindingError refusal(ServiceError error) { return results::to_binding_error(std::move(error)); }

ServiceError coded_error(std::string message, std::string_view code) {
  ServiceError error = qel_core::system::plain_error(ErrorKind::Error, std::move(message));
  qel_core::system::set_error_prop(error, "code", std::string(code));
  return error;
}

BindingError plain(ErrorKind kind, std::string message) {
  return refusal(qel_core::system::plain_error(kind, std::move(message)));
}

// command, args, options {cwd, timeoutMs} (and for `spawn` also {stdin,
// lines}), each read with the option decoders.
std::expected<Call, BindingError> read_call(ScriptValueHost& host, std::string_view name, bool spawn_options) {
  ScriptHost values(host);
  auto fail = [&](std::string_view parameter, std::string detail) {
    return std::unexpected(refusal(qel_core::system::invalid_arg_error(name, parameter, detail)));
  };
  Call call;
  handles::Value command = host.argument(0);
  auto text = decode::expect_string({values, ScriptHost::handle_of(command.get())});
  if (!text) return fail("command", std::move(text.error()));
  call.command = std::move(*text);
  handles::Value args = host.argument(1);
  if (!service_calls::absent(host, args.get())) {
    auto list = decode::string_list({values, ScriptHost::handle_of(args.get())});
    if (!list) return fail("args", std::move(list.error()));
    call.args = std::move(*list);
  }
  handles::Value options = host.argument(2);
  if (service_calls::absent(host, options.get())) return call;
  const decode::Input in{values, ScriptHost::handle_of(options.get())};
  if (host.kind(options.get()) != ValueKind::Object) return fail("options", decode::expected_error("an object", in));
  auto cwd = decode::field_opt_string(in, "cwd");
  if (!cwd) return fail("options", std::move(cwd.error()));
  call.cwd = cwd->value;
  auto timeout = decode::field_opt_number(in, "timeoutMs");
  if (!timeout) return fail("options", std::move(timeout.error()));
  if (timeout->presence == decode::Presence::Given) {
    call.timeout = timeout_of(*timeout->value);
    if (!call.timeout) return std::unexpected(plain(ErrorKind::TypeError, std::string(kTimeoutInvalid)));
  }
  if (!spawn_options) return call;
  auto stdin_mode = decode::field_opt_stdin(in);
  if (!stdin_mode) return fail("options", std::move(stdin_mode.error()));
  call.stdin_pipe = stdin_mode->value == decode::StdinMode::Pipe;
  auto lines = decode::field_opt_bool(in, "lines");
  if (!lines) return fail("options", std::move(lines.error()));
  call.lines = lines->value.value_or(false);
  return call;
}

// The checks and the start of the child, with the runtime's services.
std::expected<core::SpawnedChild, BindingError> start(ScriptValueHost& host, Call call,
                                                      std::optional<std::chrono::nanoseconds> timeout,
                                                      bool keep_stdin) {
  qel_core::element::ServiceContext context = ScriptHost(host).service_context();
  if (!context.ledger) context.ledger = qel_core::system::make_ledger();
  if (!context.registry) context.registry = std::make_shared<qel_core::system::ServiceRegistry>();
  auto request = core::prepare_spawn(context, call.command, std::move(call.args), std::move(call.cwd), timeout);
  if (!request) return std::unexpected(refusal(std::move(request.error())));
  auto child = core::spawn_child(*context.registry, context.ledger, std::move(*request), keep_stdin);
  if (!child) return std::unexpected(refusal(std::move(child.error())));
  return std::move(*child);
}

// The child's kill action among the cleanups of the current reactive
// owner: disposing the owner that started the child ends it. The handle is
// withdrawn once the child's exit has been handled.
std::shared_ptr<value_host::CleanupHandle> file_kill_action(ScriptValueHost& host,
                                                            core::Sender<core::ChildCommand> commands) {
  return std::make_shared<value_host::CleanupHandle>(
      host.on_cleanup([commands = std::move(commands)] { commands.send(core::Kill{}); }));
}

results::Converted run_value(ScriptValueHost& host, core::RunOutput output) {
  auto fail = [](const std::string& why) { return std::unexpected(qel_core::system::plain_error(ErrorKind::Error, why)); };
  auto object = host.make_object();
  if (!object) return fail(object.error());
  auto set = [&](std::string_view key, std::expected<handles::Value, std::string> value) -> std::optional<std::string> {
    if (!value) return value.error();
    if (auto put = host.set_property(object->get(), key, std::move(*value)); !put) return put.error();
    return std::nullopt;
  };
  using Made = std::expected<handles::Value, std::string>;
  Made code = output.code ? Made(host.make_number(*output.code)) : Made(host.make_null());
  if (auto failed = set("code", std::move(code))) return fail(*failed);
  Made signal = output.signal ? host.make_string(*output.signal) : Made(host.make_null());
  if (auto failed = set("signal", std::move(signal))) return fail(*failed);
  if (auto failed = set("stdout", host.make_string(output.stdout_bytes))) return fail(*failed);
  if (auto failed = set("stderr", host.make_string(output.stderr_bytes))) return fail(*failed);
  return std::move(*object);
}

native_functions::AsyncResult run_call(ScriptValueHost& host) {
  auto call = read_call(host, "run", false);
  if (!call) return std::unexpected(std::move(call.error()));
  const auto timeout = call->timeout.value_or(kRunDefaultTimeout);
  auto child = start(host, std::move(*call), timeout, false);
  if (!child) return std::unexpected(std::move(child.error()));
  auto kill = file_kill_action(host, child->commands);
  core::RunCollector collector(std::move(*child));
  collector.set_on_done([kill] { kill->cancel(); });
  return results::adapt(std::move(collector), run_value);
}

// ---- ChildProcess ------------------------------------------------------------

// What the script side keeps of one spawned child: the command sender, the
// stdin queue counter shared with the supervisor, and the listeners with
// the stdin flag and the stored exit, which the event pump shares.
struct ChildState {
  core::Sender<core::ChildCommand> commands;
  std::shared_ptr<std::atomic<uint64_t>> stdin_queued;
  std::shared_ptr<core::ChildListeners> listeners;
};

class ChildProcessObject final : public native_functions::NativeObject {
 public:
  ChildProcessObject(std::shared_ptr<ChildState> state, uint32_t pid) : cell_(std::move(state)), pid_(pid) {}
  const NativeClass& native_class() const override { return child_process_class(); }
  // Takes the link to the child's state out; the child runs on (its kill
  // action ends it with its reactive owner).
  std::optional<std::string> dispose() override {
    if (cell_.is_borrowed()) return qel_core::system::used_reentrantly_error(kClassName).message;
    cell_.replace(nullptr);
    return std::nullopt;
  }
  borrow::BorrowCell<std::shared_ptr<ChildState>>& cell() { return cell_; }
  uint32_t pid() const { return pid_; }

 private:
  borrow::BorrowCell<std::shared_ptr<ChildState>> cell_;
  uint32_t pid_;
};

struct Held {
  std::shared_ptr<ChildProcessObject> object;
  std::shared_ptr<ChildState> state;
};

// The `this`, borrow and released checks of a ChildProcess member.
std::expected<Held, BindingError> held_child(ScriptValueHost& host, std::string_view member) {
  auto object = std::dynamic_pointer_cast<ChildProcessObject>(host.native_object_of(host.frame().this_value));
  if (!object) {
    return std::unexpected(refusal(qel_core::system::illegal_invocation_error(
        fmt::format("{}.{}", kClassName, member), kClassName)));
  }
  if (object->cell().is_borrowed_mut()) {
    return std::unexpected(refusal(qel_core::system::used_reentrantly_error(kClassName)));
  }
  std::shared_ptr<ChildState> state = *object->cell().borrow();
  if (!state) {
    std::optional<ServiceError> disposed;
    qel_core::system::disposed_error_into(disposed, kClassName);
    return std::unexpected(refusal(std::move(*disposed)));
  }
  return Held{std::move(object), std::move(state)};
}

}  // namespace

value_host::HostResult<handles::Value> exit_value(ScriptValueHost& host, const core::ChildExit& exit) {
  auto object = host.make_object();
  if (!object) return object;
  auto set = [&](std::string_view key, value_host::HostResult<handles::Value> value) -> value_host::HostResult<void> {
    if (!value) return std::unexpected(value.error());
    return host.set_property(object->get(), key, std::move(*value));
  };
  using Made = value_host::HostResult<handles::Value>;
  if (auto put = set("code", exit.code ? Made(host.make_number(*exit.code)) : Made(host.make_null())); !put) {
    return std::unexpected(put.error());
  }
  if (auto put = set("signal", exit.signal ? host.make_string(*exit.signal) : Made(host.make_null())); !put) {
    return std::unexpected(put.error());
  }
  if (exit.error) {
    if (auto put = set("error", host.make_string(*exit.error)); !put) return std::unexpected(put.error());
  }
  if (exit.error_code) {
    if (auto put = set("errorCode", host.make_string(*exit.error_code)); !put) return std::unexpected(put.error());
  }
  return object;
}

namespace {

// One call of a listener with its own copy of the value, queued for the
// engine's drain (`at_once`: run now, inside the script's own call).
template <class Make>
void call_listener(const callbacks::CallTargetRef& target, Make make, bool at_once = false) {
  callbacks::CallRecord record;
  record.target = target;
  record.arguments = [make = std::move(make)](ScriptValueHost& host)
      -> std::expected<std::vector<handles::Value>, std::string> {
    auto value = make(host);
    if (!value) return std::unexpected(value.error());
    std::vector<handles::Value> arguments;
    arguments.push_back(std::move(*value));
    return arguments;
  };
  if (at_once) {
    target->call(std::move(record));
  } else {
    target->post(std::move(record));
  }
}

void post_exit(const callbacks::CallTargetRef& target, const core::ChildExit& exit, bool at_once) {
  call_listener(target, [exit](ScriptValueHost& host) { return exit_value(host, exit); }, at_once);
}

constexpr std::array<std::string_view, 3> kEvents = {"stdout", "stderr", "exit"};

SyncResult on(ScriptValueHost& host) {
  ScriptHost values(host);
  handles::Value event = host.argument(0);
  const decode::Input event_in{values, ScriptHost::handle_of(event.get())};
  auto which = decode::enumeration(event_in, kEvents);
  if (!which) return std::unexpected(service_calls::invalid_argument("ChildProcess.on", "event", which.error()));
  handles::Value handler = host.argument(1);
  if (host.kind(handler.get()) != ValueKind::Function) {
    return std::unexpected(service_calls::invalid_argument("ChildProcess.on", "handler",
                                                           service_calls::expected(host, "a function", handler.get())));
  }
  auto held = held_child(host, "on");
  if (!held) return std::unexpected(std::move(held.error()));
  core::ChildListeners& listeners = *held->state->listeners;
  if (listeners.exit) {
    // After the end: an exit listener hears the stored exit at once, output
    // listeners are not kept.
    if (*which == 2) post_exit(host.callback_of(handler.get()), *listeners.exit, true);
    return host.this_value();
  }
  const size_t count = *which == 0   ? listeners.stdout_listeners.size()
                       : *which == 1 ? listeners.stderr_listeners.size()
                                     : listeners.exit_listeners.size();
  if (count >= kListenerLimit) {
    return std::unexpected(refusal(coded_error(fmt::format(fmt::runtime(kTooManyListeners), kListenerLimit),
                                               qel_core::system::kQuotaExceededCode)));
  }
  callbacks::CallTargetRef target = host.callback_of(handler.get());
  if (*which == 2) {
    listeners.exit_listeners.push_back([target](const core::ChildExit& exit) { post_exit(target, exit, false); });
  } else {
    auto& list = *which == 0 ? listeners.stdout_listeners : listeners.stderr_listeners;
    list.push_back([target](const std::string& text) {
      call_listener(target, [text](ScriptValueHost& h) { return h.make_string(text); });
    });
  }
  return host.this_value();
}

SyncResult write(ScriptValueHost& host) {
  ScriptHost values(host);
  handles::Value argument = host.argument(0);
  auto text = decode::expect_string({values, ScriptHost::handle_of(argument.get())});
  if (!text) return std::unexpected(service_calls::invalid_argument("ChildProcess.write", "text", text.error()));
  auto held = held_child(host, "write");
  if (!held) return std::unexpected(std::move(held.error()));
  ChildState& state = *held->state;
  if (!state.listeners->stdin_open) return std::unexpected(plain(ErrorKind::TypeError, std::string(kStdinNeeded)));
  const uint64_t n = text->size();
  if (state.stdin_queued->fetch_add(n) + n > kStdinQueueLimit) {
    state.stdin_queued->fetch_sub(n);
    return std::unexpected(refusal(coded_error(std::string(kStdinQueueExceeded), qel_core::system::kQuotaExceededCode)));
  }
  if (!state.commands.send(core::StdinData{std::move(*text)})) {
    return std::unexpected(refusal(coded_error(std::string(kInputClosed), "EPIPE")));
  }
  return host.make_undefined();
}

SyncResult end(ScriptValueHost& host) {
  auto held = held_child(host, "end");
  if (!held) return std::unexpected(std::move(held.error()));
  ChildState& state = *held->state;
  if (std::exchange(state.listeners->stdin_open, false)) (void)state.commands.send(core::CloseStdin{});
  return host.make_undefined();
}

SyncResult kill(ScriptValueHost& host) {
  auto held = held_child(host, "kill");
  if (!held) return std::unexpected(std::move(held.error()));
  (void)held->state->commands.send(core::Kill{});
  return host.make_undefined();
}

SyncResult pid(ScriptValueHost& host) {
  auto held = held_child(host, "pid");
  if (!held) return std::unexpected(std::move(held.error()));
  return host.make_number(held->object->pid());
}

// The event pump of a spawned child as engine work without a promise.
class PumpFuture final : public native_functions::NativeFuture {
 public:
  explicit PumpFuture(core::EventPump pump) : pump_(std::move(pump)) {}
  qel_core::executor::Poll poll(const qel_core::executor::Waker& waker) override { return pump_.poll(waker); }
  components::CallOutcome take_outcome() override {
    return components::ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
  }

 private:
  core::EventPump pump_;
};

SyncResult spawn_call(ScriptValueHost& host) {
  auto call = read_call(host, "spawn", true);
  if (!call) return std::unexpected(std::move(call.error()));
  const bool stdin_pipe = call->stdin_pipe;
  const bool lines = call->lines;
  const auto timeout = call->timeout;
  auto child = start(host, std::move(*call), timeout, stdin_pipe);
  if (!child) return std::unexpected(std::move(child.error()));
  auto listeners = std::make_shared<core::ChildListeners>();
  listeners->stdin_open = stdin_pipe;
  auto state = std::make_shared<ChildState>(ChildState{child->commands, child->stdin_queued, listeners});
  const uint32_t child_pid = child->pid;
  auto kill_action = file_kill_action(host, child->commands);
  core::EventPump pump(std::move(*child), std::move(listeners), lines);
  pump.set_on_done([kill_action] { kill_action->cancel(); });
  host.spawn(std::make_unique<PumpFuture>(std::move(pump)));
  auto wrapped = host.wrap_object(std::make_shared<ChildProcessObject>(std::move(state), child_pid));
  if (!wrapped) return std::unexpected(plain(ErrorKind::Error, wrapped.error()));
  return std::move(*wrapped);
}

SyncResult exit_call(ScriptValueHost& host) {
  ScriptHost values(host);
  handles::Value argument = host.argument(0);
  int32_t code = 0;
  if (!service_calls::absent(host, argument.get())) {
    auto read = decode::expect_i32({values, ScriptHost::handle_of(argument.get())});
    if (!read) return std::unexpected(service_calls::invalid_argument("exit", "code", read.error()));
    code = *read;
  }
  const qel_core::element::ServiceContext context = values.service_context();
  const auto* grants = context.capabilities.get();
  const bool granted = !grants || (grants->main.process.exit && (!grants->second || grants->second->process.exit));
  if (!granted) {
    return std::unexpected(refusal(qel_core::system::access_denied_error(std::string(kExitNotGranted), "process", "exit")));
  }
  if (!context.exit_request) {
    return std::unexpected(refusal(coded_error(std::string(kNoExitHandler), qel_core::system::kUnavailableOnPlatformCode)));
  }
  context.exit_request(code);
  return host.make_undefined();
}

SyncResult env_value(ScriptValueHost& host) {
  const qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  static const qel_core::access::GrantScope kEverything;
  std::vector<core::EnvPair> pairs =
      core::visible_environment(os::process::current_environment(), grants ? *grants : kEverything);
  core::sort_env_pairs(pairs);
  auto object = host.make_object();
  if (!object) return std::unexpected(plain(ErrorKind::Error, object.error()));
  for (const auto& [name, value] : pairs) {
    auto text = host.make_string(value);
    if (!text) return std::unexpected(plain(ErrorKind::Error, text.error()));
    if (auto put = host.set_property(object->get(), name, std::move(*text)); !put) {
      return std::unexpected(plain(ErrorKind::Error, put.error()));
    }
  }
  return std::move(*object);
}

// A path of the host as text (bytes that are not UTF-8 become U+FFFD), or
// null.
SyncResult path_value(ScriptValueHost& host, const std::optional<std::string>& path) {
  if (!path) return host.make_null();
  auto text = host.make_string(qel_util::utf::utf8_lossy(*path));
  if (!text) return std::unexpected(plain(ErrorKind::Error, text.error()));
  return std::move(*text);
}

SyncResult data_dir_value(ScriptValueHost& host) {
  return path_value(host, ScriptHost(host).service_context().data_dir);
}

SyncResult log_file_value(ScriptValueHost& host) {
  return path_value(host, ScriptHost(host).service_context().log_file);
}

ClassMember member(std::string name, MemberKind kind, int32_t arity, native_functions::SyncBody body) {
  ClassMember out;
  out.name = std::move(name);
  out.kind = kind;
  out.arity = arity;
  out.sync = std::move(body);
  return out;
}

}  // namespace

std::optional<std::chrono::nanoseconds> timeout_of(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds <= 0 || milliseconds > 4294967295.0) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(milliseconds * 1e6)));
}

const NativeClass& child_process_class() {
  static const NativeClass cls = [] {
    NativeClass built;
    built.name = std::string(kClassName);
    built.type_name = "qel_core::runtime::process::ChildProcess";
    built.identity = qel_core::reactive::detail::fnv1a_128(built.type_name);
    built.members = {member("pid", MemberKind::Getter, 0, pid), member("on", MemberKind::Method, 2, on),
                     member("write", MemberKind::Method, 1, write), member("end", MemberKind::Method, 0, end),
                     member("kill", MemberKind::Method, 0, kill)};
    return built;
  }();
  return cls;
}

library::ServiceObject process_service() {
  const library::Params run = {{"command"}, {"args", true}, {"options", true}};
  library::ServiceObject out = library::service_object(
      "qel_core::runtime::process::Process", "Process",
      {library::deferred("run", CallStyle::ServicePromise, run, run_call), library::plain("spawn", run, spawn_call),
       library::plain("exit", {{"code", true}}, exit_call), library::getter("env", env_value),
       library::getter("dataDir", data_dir_value), library::getter("logFile", log_file_value)},
      true, true);
  out.object.values.push_back(library::text_constant("platform", "windows"));
  out.object.values.push_back(library::text_constant("arch", "x86_64"));
  return out;
}

}  // namespace qel_js::services::process_module
