/*
 * Turns script calls on files into core file operations and their answers back into script values.
 * A call body decodes its arguments, checks every path against the grants and starts the
 * operation; a failure in one of these steps comes back as an error in place of an operation, and
 * `fs_service` marks its members so that such an error is thrown. Once started, the operation is
 * paired with a converter that builds the script value when the answer arrives, so later failures
 * reject the promise instead. The bodies share no state of their own: ledger, grants and
 * directories come from `check_input`, collected anew for each call.
 */
#include "qel_js/services/fs_module.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "qel_core/decode/decoders.h"
#include "qel_core/fs/listing.h"
#include "qel_core/fs/path_ops.h"
#include "qel_core/fs/stat.h"
#include "qel_core/fs/whole_files.h"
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

// Runs after the file system has answered, as the converter `stat_call` hands to `results::adapt`.
// The record is moved into a new `Stats` object, which owns it from then on; if the object cannot
// be wrapped, the promise rejects.
results::Converted stats_value(ScriptValueHost& host, core_fs::StatsRecord record) {
  auto wrapped = native_functions::wrap(host, fs_entries::make_stats(std::move(record)));
  if (!wrapped) return std::unexpected(ServiceError{wrapped.error()});
  return std::move(*wrapped);
}

// The path argument, or the TypeError "<call>: `<parameter>`: expected a
// string, got <description>".
std::expected<std::string, ServiceError> path_argument(ScriptValueHost& host, std::string_view call,
                                                       std::string_view parameter, uint64_t index) {
  // A missing argument reads as undefined and is refused like any other value that is not a
  // string. Nothing is coerced: `fs.lstat(5)` fails with "expected a string, got 5" and never
  // looks for a file named "5".
  handles::Value value = host.argument(index);
  if (host.kind(value.get()) != ValueKind::String) {
    return std::unexpected(qel_core::system::invalid_arg_error(
        call, parameter, service_calls::expected(host, "a string", value.get())));
  }
  return host.as_string(value.get()).value_or(std::string());
}

using CheckedPath = qel_core::access::CheckedPath;
using qel_core::access::FsMode;

// The path argument checked against the grants: the path's decoding
// failure, then the check's refusal, both unchanged.
std::expected<CheckedPath, ServiceError> checked_argument(ScriptValueHost& host, const CheckInput& input,
                                                          std::string_view call, std::string_view parameter,
                                                          uint64_t index, FsMode mode) {
  // Decoding comes before the check, so a wrong type is a TypeError even where the grants would
  // refuse everything. Calls with more than a path to decode don't use this helper: they must
  // report bad options before a refusal by the grants.
  auto path = path_argument(host, call, parameter, index);
  if (!path) return std::unexpected(std::move(path.error()));
  return qel_core::access::check_fs_path(input.host, *path, mode);
}

// Gives a failure met before the operation exists the shape of an `AsyncResult`, so a body can
// return it directly.
native_functions::AsyncResult refused(ServiceError error) {
  return std::unexpected(results::to_binding_error(std::move(error)));
}

// Starts a one-step operation on the checked path and adapts its answer.
template <class T, class Convert>
native_functions::AsyncResult single_step(const CheckInput& input,
                                          std::function<std::expected<T, ServiceError>()> work, Convert convert) {
  // The work runs after the binding has returned, so it must own what it reads; callers move the
  // checked path into the closure. The ledger is dereferenced here, which relies on `check_input`
  // having filled it in. `T` cannot be deduced from a lambda passed as a `std::function`, so
  // callers spell it out, as in `single_step<void>`.
  auto operation = core_fs::start_single_step<T>(*input.context.ledger, std::move(work));
  if (!operation) return refused(std::move(operation.error()));
  return results::adapt(std::move(*operation), std::move(convert));
}

// An options argument: absent (undefined or null), or an object (neither
// an array nor a function) whose own keys are all among `known`; failures
// are "<call>: `options`: <detail>".
std::expected<bool, ServiceError> options_given(ScriptValueHost& host, JSValueConst value, std::string_view call,
                                                std::initializer_list<std::string_view> known) {
  // False tells the caller to keep its defaults and not to read fields, as there is no object to
  // read them from.
  if (service_calls::absent(host, value)) return false;
  if (host.kind(value) != ValueKind::Object) {
    return std::unexpected(
        qel_core::system::invalid_arg_error(call, "options", service_calls::expected(host, "an object", value)));
  }
  auto keys = host.own_keys(value);
  if (!keys) return std::unexpected(qel_core::system::invalid_arg_error(call, "options", keys.error()));
  // Only the names are checked here; the values are left to the caller. A key counts even when its
  // value is undefined, so `{ recursive: undefined }` passed to `readdir` is refused as an unknown
  // field.
  for (const std::string& key : *keys) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      return std::unexpected(
          qel_core::system::invalid_arg_error(call, "options", fmt::format("unknown field `{}`", key)));
    }
  }
  return true;
}

// A boolean option, false when absent.
std::expected<bool, ServiceError> bool_option(ScriptValueHost& host, JSValueConst object, std::string_view call,
                                              std::string_view name) {
  // Truthy values are not accepted: `{ withFileTypes: 1 }` fails with "`withFileTypes`: expected a
  // boolean, got 1". The decoder's text already names the field, so only the call and `options`
  // are put in front.
  script_host::ScriptHost values(host);
  auto read = qel_core::decode::field_opt_bool({values, script_host::ScriptHost::handle_of(object)}, name);
  if (!read) return std::unexpected(qel_core::system::invalid_arg_error(call, "options", read.error()));
  return read->value.value_or(false);
}

// `readFile`'s `encoding`: true for UTF-8 text, false for bytes.
std::expected<bool, ServiceError> encoding_argument(ScriptValueHost& host) {
  auto fail = [](std::string detail) {
    return std::unexpected(qel_core::system::invalid_arg_error("readFile", "encoding", detail));
  };
  // Accepts the name directly or as `{ encoding: name }`. Absent means bytes only at the top
  // level: `null` gives a Uint8Array, while `{}` yields an undefined field that reaches the string
  // check below and is refused.
  handles::Value value = host.argument(1);
  if (service_calls::absent(host, value.get())) return false;
  if (host.kind(value.get()) == ValueKind::Object) {
    auto keys = host.own_keys(value.get());
    if (!keys) return fail(keys.error());
    for (const std::string& key : *keys) {
      if (key != "encoding") return fail(fmt::format("unknown field `{}`", key));
    }
    auto field = host.property(value.get(), "encoding");
    if (!field) return fail(field.error());
    // From here on the field stands in for the argument, so both spellings pass through the same
    // checks and the same message.
    value = std::move(*field);
  }
  const std::string wanted = "\"utf8\" (only UTF-8 text decoding is supported)";
  if (host.kind(value.get()) != ValueKind::String) return fail(service_calls::expected(host, wanted, value.get()));
  std::string name = host.as_string(value.get()).value_or(std::string());
  // Lowercasing makes "UTF-8" equal to "utf-8". The lambda takes `unsigned char` because
  // `std::tolower` is undefined for negative values, which a signed `char` holds for bytes from
  // 0x80 up. The error below describes `value`, not `name`, so the script sees its own spelling.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name != "utf8" && name != "utf-8") return fail(service_calls::expected(host, wanted, value.get()));
  return true;
}

// `content.text` carries the choice made by `encoding_argument` through the operation: a string
// when set, otherwise the same buffer viewed as bytes. Failing to create either value rejects the
// promise.
results::Converted content_value(ScriptValueHost& host, core_fs::FileContent content) {
  auto made = content.text ? host.make_string(content.data)
                           : host.make_bytes(std::span<const uint8_t>(
                                 reinterpret_cast<const uint8_t*>(content.data.data()), content.data.size()));
  if (!made) return std::unexpected(ServiceError{qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                                               std::move(made.error()))});
  return std::move(*made);
}

// Both arguments are decoded before the grants are consulted, so an unsupported encoding on a path
// outside them reports the encoding. The operation takes over the checked path, and
// `content_value` later builds the result.
native_functions::AsyncResult read_file_call(ScriptValueHost& host) {
  auto path = path_argument(host, "readFile", "path", 0);
  if (!path) return refused(std::move(path.error()));
  auto as_text = encoding_argument(host);
  if (!as_text) return refused(std::move(as_text.error()));
  CheckInput input = check_input(host);
  auto checked = qel_core::access::check_fs_path(input.host, *path, FsMode::Read);
  if (!checked) return refused(std::move(checked.error()));
  auto operation =
      core_fs::start_read_file(input.context.ledger, std::move(*checked), *as_text, input.context.asset_roots.package);
  if (!operation) return refused(std::move(operation.error()));
  return results::adapt(std::move(*operation), content_value);
}

// `writeFile`'s `data`: its bytes, or only the length of an object whose
// `byteLength` is already over the limit (nothing copied).
struct WriteData {
  // Empty when `too_large` is set, so that field must be looked at first: otherwise an oversized
  // write would pass for an empty one.
  std::vector<uint8_t> bytes;
  // The length the object claimed, kept for the error message.
  std::optional<uint64_t> too_large;
};

// Strings are copied whole without a look at their size; one over the limit is refused when the
// write is started. Objects are asked for `byteLength` first, so that a huge array is turned away
// before its bytes are copied.
std::expected<WriteData, ServiceError> data_argument(ScriptValueHost& host) {
  handles::Value value = host.argument(1);
  const ValueKind kind = host.kind(value.get());
  if (kind == ValueKind::String) {
    std::string text = host.as_string(value.get()).value_or(std::string());
    return WriteData{std::vector<uint8_t>(text.begin(), text.end()), std::nullopt};
  }
  if (kind == ValueKind::Object) {
    // A getter that throws leaves its exception pending; the call then
    // throws that exception unchanged.
    auto length = host.property(value.get(), "byteLength");
    if (!length) return std::unexpected(qel_core::system::plain_error(qel_core::system::ErrorKind::Error, length.error()));
    // A `byteLength` that is missing or not a number says nothing about size, so the object goes
    // on to the Uint8Array test, which decides whether it is acceptable at all.
    if (host.kind(length->get()) == ValueKind::Number) {
      const double n = host.as_number(length->get()).value_or(0);
      // The limit itself is allowed: 8388608 goes on, 8388609 stops here. NaN compares false and
      // goes on too. The size is judged before the type, so `{ byteLength: 9000000 }` is reported
      // as too large although it holds no bytes.
      if (n > static_cast<double>(core_fs::kWriteFileLimit)) {
        // Converting a double of 2^64 or more to `uint64_t` is undefined, and the literal rounds
        // to exactly 2^64, so such values, infinity included, become `UINT64_MAX`. Smaller ones
        // lose their fraction.
        return WriteData{{}, n >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(n)};
      }
    }
    // Other views and plain objects yield nothing here and fall through to the TypeError: an
    // `Int16Array(2)` passes the size test but is still refused.
    if (auto bytes = host.as_uint8_bytes(value.get())) return WriteData{std::move(*bytes), std::nullopt};
  }
  return std::unexpected(qel_core::system::invalid_arg_error(
      "writeFile", "data", service_calls::expected(host, "a string or Uint8Array", value.get())));
}

// Failures are reported in the order path type, data type, grant, size. Since the path must be
// known before the size can be reported, `data_argument` only notes an excessive length and this
// body raises the error.
native_functions::AsyncResult write_file_call(ScriptValueHost& host) {
  auto path = path_argument(host, "writeFile", "path", 0);
  if (!path) return refused(std::move(path.error()));
  auto data = data_argument(host);
  if (!data) return refused(std::move(data.error()));
  CheckInput input = check_input(host);
  auto checked = qel_core::access::check_fs_path(input.host, *path, FsMode::Write);
  if (!checked) return refused(std::move(checked.error()));
  // Checked after the grants, so an oversized write outside them reports
  // the refusal.
  if (data->too_large) return refused(core_fs::write_too_large_error(checked->display, *data->too_large));
  // The bytes are moved, not copied, into the operation, which can also refuse them, for instance
  // when too much file data is already in flight.
  auto operation = core_fs::start_write_file(input.context.ledger, std::move(*checked), std::move(data->bytes));
  if (!operation) return refused(std::move(operation.error()));
  return results::adapt(std::move(*operation), results::nothing_value);
}

// Builds the whole array or nothing: the first entry that cannot be made ends the conversion with
// an error. The entries keep the order in which the core listed them.
results::Converted listing_value(ScriptValueHost& host, core_fs::ReaddirOutput output) {
  std::vector<handles::Value> items;
  items.reserve(output.entries.size());
  // Not const, because a record is moved out into its `Dirent`; an entry must not be read again
  // after that.
  for (core_fs::DirentRecord& entry : output.entries) {
    if (output.with_file_types) {
      auto wrapped = native_functions::wrap(host, fs_entries::make_dirent(std::move(entry)));
      if (!wrapped) return std::unexpected(ServiceError{wrapped.error()});
      items.push_back(std::move(*wrapped));
    } else {
      auto name = host.make_string(entry.name);
      if (!name) return std::unexpected(ServiceError{qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                                                   std::move(name.error()))});
      items.push_back(std::move(*name));
    }
  }
  auto array = host.make_array(std::move(items));
  if (!array) return std::unexpected(ServiceError{qel_core::system::plain_error(qel_core::system::ErrorKind::Error,
                                                                                std::move(array.error()))});
  // The names' reservation goes with `output`, once the values exist.
  return std::move(*array);
}

// Without options, or with `{}`, the result is an array of names. The options are fully checked
// before the grants, so an unknown field is reported even for a folder the script may not read.
native_functions::AsyncResult readdir_call(ScriptValueHost& host) {
  auto path = path_argument(host, "readdir", "path", 0);
  if (!path) return refused(std::move(path.error()));
  handles::Value options = host.argument(1);
  auto given = options_given(host, options.get(), "readdir", {"withFileTypes"});
  if (!given) return refused(std::move(given.error()));
  bool with_file_types = false;
  if (*given) {
    auto read = bool_option(host, options.get(), "readdir", "withFileTypes");
    if (!read) return refused(std::move(read.error()));
    with_file_types = *read;
  }
  CheckInput input = check_input(host);
  auto checked = qel_core::access::check_fs_path(input.host, *path, FsMode::Read);
  if (!checked) return refused(std::move(checked.error()));
  auto operation = core_fs::start_readdir(input.context.ledger, std::move(*checked), with_file_types);
  if (!operation) return refused(std::move(operation.error()));
  return results::adapt(std::move(*operation), listing_value);
}

// Checks the path's type, then the options, then the write grant. `recursive` is copied into the
// closure next to the checked path, since neither local outlives this call.
native_functions::AsyncResult mkdir_call(ScriptValueHost& host) {
  auto path = path_argument(host, "mkdir", "path", 0);
  if (!path) return refused(std::move(path.error()));
  handles::Value options = host.argument(1);
  auto given = options_given(host, options.get(), "mkdir", {"recursive", "mode"});
  if (!given) return refused(std::move(given.error()));
  bool recursive = false;
  if (*given) {
    auto read = bool_option(host, options.get(), "mkdir", "recursive");
    if (!read) return refused(std::move(read.error()));
    recursive = *read;
    // Checked, then unused: folders take the platform's default access.
    script_host::ScriptHost values(host);
    auto mode =
        qel_core::decode::field_opt_u32({values, script_host::ScriptHost::handle_of(options.get())}, "mode");
    if (!mode) return refused(qel_core::system::invalid_arg_error("mkdir", "options", mode.error()));
  }
  CheckInput input = check_input(host);
  auto checked = qel_core::access::check_fs_path(input.host, *path, FsMode::Write);
  if (!checked) return refused(std::move(checked.error()));
  return single_step<void>(
      input, [target = std::move(*checked), recursive] { return core_fs::create_directory(target, recursive); },
      results::nothing_value);
}

// `check_input` may come first because it cannot fail and the path is the only argument. Reading a
// link needs the read grant for the link's own path; its target is returned as text.
native_functions::AsyncResult readlink_call(ScriptValueHost& host) {
  CheckInput input = check_input(host);
  auto checked = checked_argument(host, input, "readlink", "path", 0, FsMode::Read);
  if (!checked) return refused(std::move(checked.error()));
  return single_step<std::string>(
      input, [target = std::move(*checked)] { return core_fs::read_link_target(target); },
      [](ScriptValueHost& values, std::string text) -> results::Converted {
        auto made = values.make_string(text);
        if (!made) return std::unexpected(ServiceError{qel_core::system::plain_error(
            qel_core::system::ErrorKind::Error, std::move(made.error()))});
        return std::move(*made);
      });
}

// A missing file is an answer, false, and not a rejection; a path outside the grants still throws.
// The closure spells out its return type so that the plain answer is wrapped in the `expected`
// that `single_step` asks for.
native_functions::AsyncResult exists_call(ScriptValueHost& host) {
  CheckInput input = check_input(host);
  auto checked = checked_argument(host, input, "exists", "path", 0, FsMode::Read);
  if (!checked) return refused(std::move(checked.error()));
  return single_step<bool>(
      input, [target = std::move(*checked)]() -> std::expected<bool, ServiceError> { return core_fs::path_exists(target); },
      results::bool_value);
}

// The body of both `unlink` and `rmdir`. `directory` picks the name used in argument errors and
// the kind of removal, so it must agree with the name the member is registered under.
native_functions::AsyncResult remove_call(ScriptValueHost& host, bool directory) {
  CheckInput input = check_input(host);
  auto checked = checked_argument(host, input, directory ? "rmdir" : "unlink", "path", 0, FsMode::Write);
  if (!checked) return refused(std::move(checked.error()));
  return single_step<void>(
      input, [target = std::move(*checked), directory] { return core_fs::remove_path(target, directory); },
      results::nothing_value);
}

// Both arguments are decoded before either is checked, so a missing `to` is reported even when
// `from` lies outside the grants. Both ends need the write grant, as a rename changes the source's
// folder as well as the destination's. The closure's `from` and `to` are the checked paths and
// hide the strings of the same names.
native_functions::AsyncResult rename_call(ScriptValueHost& host) {
  auto from = path_argument(host, "rename", "from", 0);
  if (!from) return refused(std::move(from.error()));
  auto to = path_argument(host, "rename", "to", 1);
  if (!to) return refused(std::move(to.error()));
  CheckInput input = check_input(host);
  auto checked_from = qel_core::access::check_fs_path(input.host, *from, FsMode::Write);
  if (!checked_from) return refused(std::move(checked_from.error()));
  auto checked_to = qel_core::access::check_fs_path(input.host, *to, FsMode::Write);
  if (!checked_to) return refused(std::move(checked_to.error()));
  return single_step<void>(
      input,
      [from = std::move(*checked_from), to = std::move(*checked_to)] { return core_fs::rename_path(from, to); },
      results::nothing_value);
}

// The body of both `stat` and `lstat`: the flag selects the name used in argument errors and
// travels with the checked path to the core operation, which follows a final link or not
// accordingly.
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

// `host` borrows from `context`, through raw pointers and a view, so `context` has to stay alive
// for as long as the check uses `host`.
CheckInput check_input(ScriptValueHost& host) {
  CheckInput input;
  input.context = script_host::ScriptHost(host).service_context();
  // A context without a ledger or registry gets one here, so that `single_step` and `stat_call`
  // can dereference the ledger without a test of their own.
  if (!input.context.ledger) input.context.ledger = qel_core::system::make_ledger();
  if (!input.context.registry) input.context.registry = std::make_shared<qel_core::system::ServiceRegistry>();
  input.host.grants = input.context.capabilities.get();
  input.host.data_dir = input.context.data_dir ? std::string_view(*input.context.data_dir) : std::string_view();
  input.host.directories = &input.context.directories;
  input.host.platform = input.context.platform;
  input.host.registry = input.context.registry.get();
  return input;
}

// Ties script names to the bodies above. The names given here and the labels the bodies put into
// their errors are separate strings, so renaming a member means changing both.
library::ServiceObject fs_service() {
  const CallStyle kService = CallStyle::ServicePromise;
  const Params path = {{"path"}};
  const Params path_options = {{"path"}, {"options", true}};
  // A refused call throws: its promise exists only once the work is queued.
  auto member = [kService](const char* name, const Params& params,
                           native_functions::AsyncBody body) {
    library::ServiceMethod method = library::deferred(name, kService, params, std::move(body));
    method.throws_refusals = true;
    return method;
  };
  // The flag is captured by value because the body is called long after this function has
  // returned. The outer lambda may capture by reference, as it is used only while the list below
  // is built.
  auto stat = [&](const char* name, bool lstat) {
    return member(name, path, [lstat](ScriptValueHost& host) { return stat_call(host, lstat); });
  };
  return library::service_object(
      kFsTypeName, "Fs",
      {member("readFile", {{"path"}, {"encoding", true}}, read_file_call),
       member("writeFile", {{"path"}, {"data"}}, write_file_call), member("readdir", path_options, readdir_call),
       member("exists", path, exists_call),
       member("unlink", path, [](ScriptValueHost& host) { return remove_call(host, false); }),
       member("rmdir", path, [](ScriptValueHost& host) { return remove_call(host, true); }),
       member("mkdir", path_options, mkdir_call), stat("stat", false), stat("lstat", true),
       member("rename", {{"from"}, {"to"}}, rename_call), member("readlink", path, readlink_call)},
      true, true);
}

}  // namespace qel_js::services::fs_module
