#include "qel_js/services/fs_module.h"

#include "qel_core/fs/stat.h"
#include "qel_js/context/script_host.h"
#include "qel_js/services/fs_entries.h"
#include "qel_js/services/results.h"
#include "qel_js/services/service_calls.h"

namespace qel_js::services::fs_module {

namespace {

namespace core_fs = qel_core::fs;
using library::CallStyle;
using library::Params;
using qel_core::system::ServiceError;
using value_host::ScriptValueHost;
using value_host::ValueKind;

results::Converted stats_value(ScriptValueHost& host, core_fs::StatsRecord record) {
  auto wrapped = native_functions::wrap(host, fs_entries::make_stats(std::move(record)));
  if (!wrapped) return std::unexpected(ServiceError{wrapped.error()});
  return std::move(*wrapped);
}

// The path argument, or the TypeError "<call>: `<parameter>`: expected a
// string, got <description>".
std::expected<std::string, ServiceError> path_argument(ScriptValueHost& host, std::string_view call,
                                                       std::string_view parameter, uint64_t index) {
  handles::Value value = host.argument(index);
  if (host.kind(value.get()) != ValueKind::String) {
    return std::unexpected(qel_core::system::invalid_arg_error(
        call, parameter, service_calls::expected(host, "a string", value.get())));
  }
  return host.as_string(value.get()).value_or(std::string());
}

native_functions::AsyncResult stat_call(ScriptValueHost& host, bool lstat) {
  const std::string_view call = lstat ? "lstat" : "stat";
  auto path = path_argument(host, call, "path", 0);
  if (!path) return std::unexpected(results::to_binding_error(std::move(path.error())));
  CheckInput input = check_input(host);
  auto checked = qel_core::access::check_fs_path(input.host, *path, qel_core::access::FsMode::Read);
  if (!checked) return std::unexpected(results::to_binding_error(std::move(checked.error())));
  auto operation = core_fs::start_stat(*input.context.ledger, {std::move(*checked), lstat});
  if (!operation) return std::unexpected(results::to_binding_error(std::move(operation.error())));
  return results::adapt(std::move(*operation), stats_value);
}

}  // namespace

CheckInput check_input(ScriptValueHost& host) {
  CheckInput input;
  input.context = script_host::ScriptHost(host).service_context();
  if (!input.context.ledger) input.context.ledger = qel_core::system::make_ledger();
  if (!input.context.registry) input.context.registry = std::make_shared<qel_core::system::ServiceRegistry>();
  input.host.grants = input.context.capabilities.get();
  input.host.data_dir = input.context.data_dir ? std::string_view(*input.context.data_dir) : std::string_view();
  input.host.directories = &input.context.directories;
  input.host.platform = input.context.platform;
  input.host.registry = input.context.registry.get();
  return input;
}

library::ServiceObject fs_service() {
  const CallStyle kService = CallStyle::ServicePromise;
  const Params path = {{"path"}};
  const Params path_options = {{"path"}, {"options", true}};
  // A refused call throws: its promise exists only once the work is queued.
  auto stat = [kService, &path](const char* name, bool lstat) {
    library::ServiceMethod method = library::deferred(
        name, kService, path,
        [lstat](ScriptValueHost& host) -> native_functions::AsyncResult { return stat_call(host, lstat); });
    method.throws_refusals = true;
    return method;
  };
  return library::service_object(
      kFsTypeName, "Fs",
      {library::unbuilt("readFile", kService, {{"path"}, {"encoding", true}}),
       library::unbuilt("writeFile", kService, {{"path"}, {"data"}}), library::unbuilt("readdir", kService, path_options),
       library::unbuilt("exists", kService, path), library::unbuilt("unlink", kService, path),
       library::unbuilt("rmdir", kService, path), library::unbuilt("mkdir", kService, path_options),
       stat("stat", false), stat("lstat", true),
       library::unbuilt("rename", kService, {{"from"}, {"to"}}), library::unbuilt("readlink", kService, path)},
      true, true);
}

}  // namespace qel_js::services::fs_module
