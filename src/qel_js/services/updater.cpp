#include "qel_js/services/updater.h"

#include <mutex>
#include <system_error>

#include "os/env/env.h"
#include "qel_core/decode/decoders.h"
#include "qel_js/context/script_host.h"
#include "qel_js/services/results.h"
#include "qel_js/services/updater_feed.h"
#include "qel_js/services/updater_prompt.h"

namespace qel_js::services::updater {

namespace decode = qel_core::decode;
namespace task = qel_core::executor;
using qel_core::element::ValueKind;
using script_host::ScriptHost;
using value_host::ScriptValueHost;

namespace {

constexpr CheckOutcome kNothingFound = std::optional<UpdateInfo>();


// The probe's answer is only whether there were bytes; they are released
// at once.
CheckOutcome probe_outcome(bool present) {
  if (present) return std::unexpected(unavailable(kNoUpdaterFeature));
  return kNothingFound;
}

// Work that answers at once with its stored outcome.
template <class T>
class Settled {
 public:
  explicit Settled(std::expected<T, ServiceError> outcome) : outcome_(std::move(outcome)) {}
  std::optional<std::expected<T, ServiceError>> poll(const task::Waker&) { return std::move(outcome_); }

 private:
  std::expected<T, ServiceError> outcome_;
};

// The download's work: the signal is read when the work runs.
class DownloadWork {
 public:
  explicit DownloadWork(decode::SharedAbortState signal) : signal_(std::move(signal)) {}
  std::optional<std::expected<void, ServiceError>> poll(const task::Waker&) { return download_step(signal_); }

 private:
  decode::SharedAbortState signal_;
};

class CheckWork {
 public:
  explicit CheckWork(ConfigProbe probe) : probe_(std::move(probe)) {}
  std::optional<std::expected<bool, ServiceError>> poll(const task::Waker& waker) {
    std::optional<CheckOutcome> outcome = probe_.poll(waker);
    if (!outcome) return std::nullopt;
    if (!*outcome) return std::unexpected(std::move(outcome->error()));
    return outcome->value().has_value();
  }

 private:
  ConfigProbe probe_;
};

results::Converted null_value(ScriptValueHost& host, bool) { return host.make_null(); }

binding_error::BindingError type_error(std::string_view call, std::string_view parameter, std::string detail) {
  return results::to_binding_error(qel_core::system::invalid_arg_error(call, parameter, detail));
}

// An argument's own check: absent (undefined or null), or of `kind`.
std::expected<bool, binding_error::BindingError> present(ScriptHost& values, const decode::Input& in,
                                                         std::string_view call, std::string_view parameter,
                                                         ValueKind kind, std::string_view phrase) {
  const ValueKind found = values.kind(in.value);
  if (found == ValueKind::Undefined || found == ValueKind::Null) return false;
  if (found != kind) return std::unexpected(type_error(call, parameter, decode::expected_error(phrase, in)));
  return true;
}

template <class T>
std::expected<std::optional<T>, binding_error::BindingError> option(decode::DecodeResult<decode::FieldState<T>> read,
                                                                     std::string_view call) {
  if (!read) return std::unexpected(type_error(call, "options", std::move(read.error())));
  return read->value;
}

struct Texts {
  std::optional<std::string> first, second, third;
};

// The option object's text keys, in order; the first bad one is reported.
std::expected<Texts, binding_error::BindingError> read_texts(ScriptValueHost& host, std::string_view call,
                                                             std::initializer_list<const char*> keys) {
  ScriptHost values(host);
  handles::Value arg = host.argument(0);
  const decode::Input in{values, ScriptHost::handle_of(arg.get())};
  auto given = present(values, in, call, "options", ValueKind::Object, "an object");
  if (!given) return std::unexpected(std::move(given.error()));
  Texts texts;
  if (!*given) return texts;
  std::optional<std::string>* slots[] = {&texts.first, &texts.second, &texts.third};
  size_t i = 0;
  for (const char* key : keys) {
    auto text = option(decode::field_opt_string(in, key), call);
    if (!text) return std::unexpected(std::move(text.error()));
    *slots[i++] = std::move(*text);
  }
  return texts;
}

std::shared_ptr<const qel_core::element::PackageHost> package_host_of(ScriptValueHost& host) {
  ScriptHost values(host);
  return values.service_context().package_host;
}

native_functions::AsyncResult check_for_update(ScriptValueHost& host) {
  auto texts = read_texts(host, "checkForUpdate", {"url", "channel", "locale"});
  if (!texts) return std::unexpected(std::move(texts.error()));
  return results::adapt(CheckWork(ConfigProbe(package_host_of(host))), null_value);
}

native_functions::AsyncResult check_for_package(ScriptValueHost& host) {
  auto texts = read_texts(host, "checkForPackage", {"locale", "url"});
  if (!texts) return std::unexpected(std::move(texts.error()));
  return updater_feed::check_for_package(package_host_of(host), std::move(texts->second));
}

// `onProgress`: absent, or a function; never called here.
std::expected<void, binding_error::BindingError> check_progress(ScriptValueHost& host, std::string_view call) {
  ScriptHost values(host);
  handles::Value arg = host.argument(0);
  const decode::Input in{values, ScriptHost::handle_of(arg.get())};
  auto given = present(values, in, call, "onProgress", ValueKind::Function, "a function");
  if (!given) return std::unexpected(std::move(given.error()));
  return {};
}

native_functions::AsyncResult download_update(ScriptValueHost& host) {
  if (auto progress = check_progress(host, "downloadUpdate"); !progress) return std::unexpected(progress.error());
  ScriptHost values(host);
  handles::Value arg = host.argument(1);
  const decode::Input in{values, ScriptHost::handle_of(arg.get())};
  auto given = present(values, in, "downloadUpdate", "options", ValueKind::Object, "an object");
  if (!given) return std::unexpected(std::move(given.error()));
  decode::SharedAbortState signal;
  if (*given) {
    auto read = option(decode::field_opt_signal(in), "downloadUpdate");
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read) signal = std::move(**read);
  }
  return results::adapt(DownloadWork(std::move(signal)), results::nothing_value);
}

native_functions::AsyncResult refused(std::expected<void, ServiceError> (*step)()) {
  return results::adapt(Settled<void>(step()), results::nothing_value);
}

std::expected<void, ServiceError> package_refusal() { return std::unexpected(unavailable(kPackageRefusal)); }

native_functions::AsyncResult download_package(ScriptValueHost& host) {
  if (auto progress = check_progress(host, "downloadPackage"); !progress) return std::unexpected(progress.error());
  handles::Value on_progress = host.argument(0);
  callbacks::CallTargetRef target;
  if (host.kind(on_progress.get()) == ValueKind::Function) target = host.callback_of(on_progress.get());
  return updater_feed::download_package(package_host_of(host), std::move(target));
}

native_functions::AsyncResult prompt_for_update(ScriptValueHost& host) {
  constexpr std::string_view kCall = "promptForUpdate";
  ScriptHost values(host);
  handles::Value arg = host.argument(0);
  const decode::Input in{values, ScriptHost::handle_of(arg.get())};
  auto given = present(values, in, kCall, "options", ValueKind::Object, "an object");
  if (!given) return std::unexpected(std::move(given.error()));
  updater_prompt::PromptOptions options;
  if (*given) {
    auto channel = option(decode::field_opt_string(in, "channel"), kCall);
    if (!channel) return std::unexpected(std::move(channel.error()));
    auto locale = option(decode::field_opt_string(in, "locale"), kCall);
    if (!locale) return std::unexpected(std::move(locale.error()));
    auto quiet = option(decode::field_opt_bool(in, "quiet"), kCall);
    if (!quiet) return std::unexpected(std::move(quiet.error()));
    options = {std::move(*channel), std::move(*locale), quiet->value_or(false)};
  }
  qel_core::element::ServiceContext context = values.service_context();
  updater_prompt::Prompt prompt(std::move(context.package_host), std::move(context.data_dir), std::move(options),
                                updater_prompt::app_name(os::env::executable_path()));
  return results::adapt(std::move(prompt), results::nothing_value);
}

native_functions::SyncResult running_package(ScriptValueHost& host) {
  std::shared_ptr<const qel_core::element::PackageHost> package_host = package_host_of(host);
  std::optional<qel_core::element::RunningPackage> running;
  if (package_host) running = package_host->running_package();
  if (!running) return host.make_null();
  auto object = host.make_object();
  auto text = object ? host.make_string(running->version) : std::unexpected(object.error());
  if (!text) return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, text.error(), {}});
  (void)host.set_property(object->get(), "version", std::move(*text));
  (void)host.set_property(object->get(), "build", host.make_number(static_cast<double>(running->build)));
  return std::move(*object);
}

native_functions::SyncResult shell_info(ScriptValueHost& host) {
  auto object = host.make_object();
  auto version = object ? host.make_string(kQelVersion) : std::unexpected(object.error());
  if (!version) return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, version.error(), {}});
  (void)host.set_property(object->get(), "version", host.make_null());
  (void)host.set_property(object->get(), "build", host.make_null());
  (void)host.set_property(object->get(), "qelVersion", std::move(*version));
  // True exactly when the updater configuration names package updates, as
  // checkForPackage and downloadPackage then fetch and install them.
  std::shared_ptr<const qel_core::element::PackageHost> package_host = package_host_of(host);
  const bool packages = package_host && package_host->packages_configured();
  (void)host.set_property(object->get(), "packages", host.make_bool(packages));
  return std::move(*object);
}

}  // namespace

ServiceError unavailable(std::string message) {
  ServiceError error{std::move(message)};
  qel_core::system::set_error_prop(error, "code", std::string(kUnavailableCode));
  return error;
}

std::optional<CheckOutcome> ConfigProbe::poll(const task::Waker& waker) {
  if (!host_) return kNothingFound;
  if (!probe_) {
    // The job holds the host; the answer is only whether there were bytes.
    probe_.emplace(qel_core::fs::run_blocking<bool>(
        [host = host_] { return host->read_updater_config().has_value(); }));
  }
  std::optional<qel_core::fs::Blocking<bool>::Outcome> outcome = probe_->poll(waker);
  if (!outcome) return std::nullopt;
  if (!*outcome) return CheckOutcome(std::unexpected(std::move(outcome->error())));
  return probe_outcome(**outcome);
}

std::expected<void, ServiceError> download_step(const decode::SharedAbortState& signal) {
  if (signal && signal->is_aborted()) {
    ServiceError aborted{kAborted};
    qel_core::system::set_error_prop(aborted, "code", std::string("ABORT_ERR"));
    qel_core::system::set_error_prop(aborted, "name", "AbortError");
    return std::unexpected(std::move(aborted));
  }
  return std::unexpected(unavailable(kInstallRefusal));
}

std::expected<void, ServiceError> install_on_quit_step() { return std::unexpected(unavailable(kInstallRefusal)); }
std::expected<void, ServiceError> install_and_restart_step() { return std::unexpected(unavailable(kInstallRefusal)); }

library::ServiceObject updater_service() {
  using library::CallStyle;
  constexpr CallStyle kService = CallStyle::ServicePromise;
  library::ServiceObject service;
  service.type_name = "qel_core::runtime::updater::Updater";
  service.object.name = "Updater";
  service.object.spread = true;
  service.object.functions = {
      library::deferred("checkForUpdate", kService, {{"options", true}}, check_for_update),
      library::deferred("downloadUpdate", kService, {{"onProgress", true}, {"options", true}}, download_update),
      library::deferred("installAndRestart", kService, {},
                        [](ScriptValueHost&) { return refused(install_and_restart_step); }),
      library::deferred("installOnQuit", kService, {}, [](ScriptValueHost&) { return refused(install_on_quit_step); }),
      library::deferred("promptForUpdate", kService, {{"options", true}}, prompt_for_update),
      library::deferred("checkForPackage", kService, {{"options", true}}, check_for_package),
      library::deferred("downloadPackage", kService, {{"onProgress", true}}, download_package),
      library::deferred("restartToPackage", kService, {}, [](ScriptValueHost&) { return refused(package_refusal); }),
      library::plain("runningPackage", {}, running_package),
      library::plain("shellInfo", {}, shell_info),
  };
  return service;
}

}  // namespace qel_js::services::updater
