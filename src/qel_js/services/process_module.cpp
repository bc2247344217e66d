#include "qel_js/services/process_module.h"

#include <cmath>
#include <memory>

#include "os/process/process.h"
#include "qel_core/process/environment.h"
#include "qel_core/process/spawn.h"
#include "qel_core/process/streams.h"
#include "qel_js/context/script_host.h"
#include "qel_js/context/value_host_calls.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"
#include "qel_util/utf.h"

namespace qel_js::services::process_module {

namespace {

namespace core = qel_core::process;
using binding_error::BindingError;
using library::CallStyle;
using native_functions::SyncResult;
using qel_core::system::ServiceError;
using value_host::ScriptValueHost;
using value_host::ValueKind;

struct Call {
  std::string command;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  std::optional<std::chrono::nanoseconds> timeout;
};

ServiceError argument_error(ScriptValueHost& host, std::string_view call, std::string_view parameter,
                            std::string_view what, JSValueConst value) {
  return qel_core::system::invalid_arg_error(call, parameter, service_calls::expected(host, what, value));
}

// command, args, options {cwd, timeoutMs}.
std::expected<Call, ServiceError> read_call(ScriptValueHost& host, std::string_view name) {
  Call call;
  handles::Value command = host.argument(0);
  if (host.kind(command.get()) != ValueKind::String) {
    return std::unexpected(argument_error(host, name, "command", "a string", command.get()));
  }
  call.command = host.as_string(command.get()).value_or("");
  handles::Value args = host.argument(1);
  if (!service_calls::absent(host, args.get())) {
    auto length = host.array_length(args.get());
    if (!length || !*length) return std::unexpected(argument_error(host, name, "args", "an array", args.get()));
    for (uint64_t i = 0; i < **length; ++i) {
      auto item = host.element(args.get(), static_cast<uint32_t>(i));
      if (!item) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, item.error()));
      if (host.kind(item->get()) != ValueKind::String) {
        return std::unexpected(argument_error(host, name, "args", "an array of strings", args.get()));
      }
      call.args.push_back(host.as_string(item->get()).value_or(""));
    }
  }
  handles::Value options = host.argument(2);
  if (service_calls::absent(host, options.get())) return call;
  if (host.kind(options.get()) != ValueKind::Object) {
    return std::unexpected(argument_error(host, name, "options", "an object", options.get()));
  }
  auto field = [&](std::string_view key) -> std::expected<handles::Value, ServiceError> {
    auto value = host.property(options.get(), key);
    if (!value) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, value.error()));
    return std::move(*value);
  };
  auto cwd = field("cwd");
  if (!cwd) return std::unexpected(cwd.error());
  if (host.kind(cwd->get()) != ValueKind::Undefined) {
    if (host.kind(cwd->get()) != ValueKind::String) {
      return std::unexpected(qel_core::system::invalid_arg_error(name, "options", "`cwd`: expected a string"));
    }
    call.cwd = host.as_string(cwd->get());
  }
  auto timeout = field("timeoutMs");
  if (!timeout) return std::unexpected(timeout.error());
  if (host.kind(timeout->get()) != ValueKind::Undefined) {
    if (host.kind(timeout->get()) != ValueKind::Number) {
      return std::unexpected(qel_core::system::invalid_arg_error(name, "options", "`timeoutMs`: expected a number"));
    }
    call.timeout = timeout_of(host.as_number(timeout->get()).value_or(0));
    if (!call.timeout) {
      return std::unexpected(
          qel_core::system::plain_error(qel_core::system::ErrorKind::TypeError, std::string(kTimeoutInvalid)));
    }
  }
  return call;
}

results::Converted run_value(ScriptValueHost& host, core::RunOutput output) {
  auto fail = [](const std::string& why) {
    return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, why));
  };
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
  auto call = read_call(host, "run");
  if (!call) return std::unexpected(results::to_binding_error(std::move(call.error())));
  qel_core::element::ServiceContext context = script_host::ScriptHost(host).service_context();
  if (!context.ledger) context.ledger = qel_core::system::make_ledger();
  if (!context.registry) context.registry = std::make_shared<qel_core::system::ServiceRegistry>();
  auto request = core::prepare_spawn(context, call->command, std::move(call->args), std::move(call->cwd),
                                     call->timeout.value_or(kRunDefaultTimeout));
  if (!request) return std::unexpected(results::to_binding_error(std::move(request.error())));
  auto child = core::spawn_child(*context.registry, context.ledger, std::move(*request), false);
  if (!child) return std::unexpected(results::to_binding_error(std::move(child.error())));
  // Disposing the reactive owner that started the run kills the child.
  auto kill = std::make_shared<value_host::CleanupHandle>(
      host.on_cleanup([commands = child->commands] { commands.send(core::Kill{}); }));
  core::RunCollector collector(std::move(*child));
  collector.set_on_done([kill] { kill->cancel(); });
  return results::adapt(std::move(collector), run_value);
}

SyncResult env_value(ScriptValueHost& host) {
  const qel_core::access::SharedGrants grants = service_calls::grants_of(host);
  static const qel_core::access::GrantScope kEverything;
  std::vector<core::EnvPair> pairs =
      core::visible_environment(os::process::current_environment(), grants ? *grants : kEverything);
  core::sort_env_pairs(pairs);
  auto fail = [](const std::string& why) {
    return std::unexpected(BindingError{binding_error::ErrorClass::Error, why, {}});
  };
  auto object = host.make_object();
  if (!object) return fail(object.error());
  for (const auto& [name, value] : pairs) {
    auto text = host.make_string(value);
    if (!text) return fail(text.error());
    if (auto put = host.set_property(object->get(), name, std::move(*text)); !put) return fail(put.error());
  }
  return std::move(*object);
}

SyncResult data_dir_value(ScriptValueHost& host) {
  const qel_core::element::ServiceContext context = script_host::ScriptHost(host).service_context();
  if (!context.data_dir) return host.make_null();
  auto text = host.make_string(qel_util::utf::utf8_lossy(*context.data_dir));
  if (!text) return std::unexpected(BindingError{binding_error::ErrorClass::Error, text.error(), {}});
  return std::move(*text);
}

}  // namespace

std::optional<std::chrono::nanoseconds> timeout_of(double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds <= 0 || milliseconds > 4294967295.0) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(milliseconds * 1e6)));
}

library::ServiceObject process_service() {
  const library::Params run = {{"command"}, {"args", true}, {"options", true}};
  library::ServiceObject out = library::service_object(
      "qel_core::runtime::process::Process", "Process",
      {library::deferred("run", CallStyle::ServicePromise, run, run_call),
       library::unbuilt("spawn", CallStyle::Plain, run), library::unbuilt("exit", CallStyle::Plain, {{"code", true}}),
       library::getter("env", env_value), library::getter("dataDir", data_dir_value), library::getter("logFile")},
      true, true);
  out.object.values.push_back(library::text_constant("platform", "windows"));
  out.object.values.push_back(library::text_constant("arch", "x86_64"));
  return out;
}

}  // namespace qel_js::services::process_module
