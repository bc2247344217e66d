/*
 * Turns a script's request to run a command into a supervised child process in two stages. The
 * first stage, prepare_spawn, checks everything that can be checked without a process and yields a
 * SpawnRequest holding an opened working folder. The second, spawn_child, takes that request,
 * claims a quota slot, launches the child and gives it a supervisor thread that talks to the
 * caller over a command and an event channel. Each started child is also recorded in the
 * ProcessService, whose list is later emptied by remove_child or teardown_children. Nothing here
 * locks that list or the id counter, so calls on one service must not overlap.
 */
#include "qel_core/process/spawn.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "qel_core/access/fs_check.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_core/process/executable.h"

namespace qel_core::process {

namespace {

constexpr std::string_view kCwdRefused = "cwd `{}`: {}";
constexpr std::string_view kCwdNotWritable = "filesystem write is not granted by capabilities.fs";

// An empty code leaves the property unset, which lets callers pass value_or("") when an errno has
// no known name.
system::ServiceError error_with_code(system::ErrorKind kind, std::string message, std::string_view code) {
  system::ServiceError error = system::plain_error(kind, std::move(message));
  if (!code.empty()) system::set_error_prop(error, "code", std::string(code));
  return error;
}

bool is_desktop(uint8_t platform) { return platform == 2 || platform == 3 || platform == 4; }

// Matches the command exactly against the execute lists, with no patterns or path lookup. When a
// second scope is present both must list it: `git` in main but not in second is refused.
bool granted_command(const access::GrantScope& grants, std::string_view command) {
  auto lists = [&](const access::Capabilities& set) {
    for (const std::string& entry : set.process.execute) {
      if (entry == command) return true;
    }
    return false;
  };
  return lists(grants.main) && (!grants.second || lists(*grants.second));
}

// A working folder that does not exist or is no folder: `path` is where
// the script (or the host, for the default) named it.
system::ServiceError not_a_folder(const os::files::IoError& error, std::string_view path) {
  // Anything but ENOTDIR is reported as ENOENT, so callers should come here only for errors that
  // mean the folder is missing or is not a folder.
  const bool found = error.errno_value == ENOTDIR;
  system::ServiceError out =
      error_with_code(system::ErrorKind::Error, std::string(kCwdNotADirectory), found ? "ENOTDIR" : "ENOENT");
  system::set_error_prop(out, "path", std::string(path));
  return out;
}

// ENOTDIR also counts as absent because a path such as `file.txt/sub` fails with it when
// `file.txt` is a plain file.
bool absent(const os::files::IoError& error) {
  return error.kind == os::files::IoErrorKind::NotFound || error.errno_value == ENOTDIR;
}

// The child's working folder, opened: the data directory (made first) when
// the script names none, else the granted folder opened beneath its root,
// so that a ".." or a link that leads out of the root is refused here and
// the child enters the folder by its handle, never by a path read again.
std::expected<os::files::Dir, system::ServiceError> open_cwd(const element::ServiceContext& host,
                                                             const std::optional<std::string>& cwd) {
  if (!cwd) {
    if (!host.data_dir) return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::string(kNoDataDir)));
    // The error_code overload reports failure without throwing, and a directory that already
    // exists is not a failure.
    std::error_code failed;
    std::filesystem::create_directories(*host.data_dir, failed);
    if (failed) {
      return std::unexpected(error_with_code(
          system::ErrorKind::Error, fmt::format("could not create the app data directory: {}", failed.message()),
          system::errno_code_of_io_error(os::files::io_error(failed.value())).value_or("")));
    }
    auto opened = os::files::open_dir(*host.data_dir);
    if (!opened) return std::unexpected(not_a_folder(opened.error(), *host.data_dir));
    return std::move(*opened);
  }
  const std::string data_dir = host.data_dir.value_or("");
  access::FsCheckHost check{&element::granted_scope(host), data_dir, &host.directories, host.platform,
                            host.registry.get()};
  // Write access is demanded even if the child would only read, since a process started in the
  // folder can write there.
  auto checked = access::check_fs_path(check, *cwd, access::FsMode::Write);
  if (!checked) {
    system::ServiceError error = std::move(checked.error());
    // A denial is rebuilt with a reason that names the missing write grant; other errors keep
    // their kind and code and only get the folder prefixed to their message.
    if (error.code() == system::kAccessDeniedCode) {
      return std::unexpected(system::access_denied_error(
          fmt::format(fmt::runtime(kCwdRefused), *cwd, kCwdNotWritable), "fs", *cwd));
    }
    error.message = fmt::format(fmt::runtime(kCwdRefused), *cwd, error.message);
    return std::unexpected(std::move(error));
  }
  auto opened = ::qel_core::fs::open_folder(*checked);
  if (!opened) {
    if (absent(opened.error())) return std::unexpected(not_a_folder(opened.error(), *cwd));
    return std::unexpected(::qel_core::fs::io_error_with_path(*checked, "open", "open", opened.error()));
  }
  return std::move(*opened);
}

}  // namespace

std::expected<SpawnRequest, system::ServiceError> prepare_spawn(const element::ServiceContext& host,
                                                                std::string_view command, std::vector<std::string> args,
                                                                std::optional<std::string> cwd,
                                                                std::optional<std::chrono::nanoseconds> timeout) {
  if (!is_desktop(host.platform)) {
    return std::unexpected(
        error_with_code(system::ErrorKind::Error, std::string(kNotDesktop), system::kUnavailableOnPlatformCode));
  }
  // An embedded NUL would cut the name short once it is passed on as a C string, so the name
  // checked and the name launched could differ.
  if (command.empty() || command.find('\0') != std::string_view::npos) {
    return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::string(kInvalidExecutable)));
  }
  const access::GrantScope& grants = element::granted_scope(host);
  // The grant is compared with the command as the script wrote it, before an `asset:/` name is
  // turned into a file path below.
  if (!is_executable_spec(command) || !granted_command(grants, command)) {
    return std::unexpected(system::access_denied_error(fmt::format(fmt::runtime(kNotGranted), command), "process",
                                                       std::string(command)));
  }
  std::string program(command);
  std::shared_ptr<os::UniqueFd> program_file;
  if (command.starts_with("asset:/")) {
    auto shipped = resolve_asset_program(command, host.asset_roots);
    if (!shipped) return std::unexpected(std::move(shipped.error()));
    program = std::move(*shipped);
    // With digests the program is opened here and its handle travels with the request, so
    // start_child launches from that handle. Without them program_file stays null and start_child
    // resolves the path instead.
    if (host.asset_roots.package.digests) {
      auto checked = open_signed_program(command, program, host.asset_roots);
      if (!checked) return std::unexpected(std::move(checked.error()));
      program_file = std::make_shared<os::UniqueFd>(std::move(*checked));
    }
  }
  // 4096 arguments pass and 4097 are refused.
  if (args.size() > kMaxArguments) {
    return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::string(kTooManyArguments)));
  }
  // Comes after the other refusals because it may create the data directory; a request refused
  // earlier leaves no folder behind.
  auto dir = open_cwd(host, cwd);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return SpawnRequest{std::move(program), std::move(program_file), std::move(args), std::move(*dir),
                      child_environment(grants), timeout};
}

namespace {

// Takes the request by reference and copies program and arguments out of it, so spawn_child can
// still name the program when this fails.
std::expected<SpawnedChild, system::ServiceError> start_child(system::ServiceRegistry& registry,
                                                              const system::SharedLedger& ledger,
                                                              SpawnRequest& request, bool keep_stdin) {
  std::shared_ptr<ProcessService> service = registry.service_of<ProcessService>(
      [](const std::shared_ptr<void>& state) { teardown_children(*std::static_pointer_cast<ProcessService>(state)); });
  // Claimed before the launch, so a full quota refuses without starting a process.
  auto reservation =
      system::reserve_one(*ledger, system::kProcessChildren, system::kProcessChildrenLimit, system::kProcessChildrenRefusal);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  os::process::SpawnSpec spec;
  if (request.program_file) {
    spec.program = request.program;
    // The descriptor is only borrowed: the request owns it and must stay alive until spawn_in_job
    // returns.
    spec.program_fd = request.program_file->get();
  } else {
    // This is the host process's own PATH, not the one in request.env. An unset variable becomes
    // nullopt, while an empty one is passed as an empty string.
    const char* path = std::getenv("PATH");
    auto program = resolve_program(request.program, path ? std::optional<std::string>(path) : std::nullopt);
    if (!program) return std::unexpected(std::move(program.error()));
    spec.program = *program;
  }
  spec.args = request.args;
  spec.env = request.env;
  spec.cwd = request.cwd.path();
  spec.cwd_fd = request.cwd.fd();
  auto child = os::process::spawn_in_job(spec);
  if (!child) {
    return std::unexpected(error_with_code(system::ErrorKind::Error,
                                           fmt::format(fmt::runtime(kLaunchFailed), child.error().message),
                                           system::errno_code_of_io_error(os::files::io_error(child.error().code))
                                               .value_or("")));
  }
  // Read now because the child is moved into the supervisor's inputs below.
  const uint32_t pid = child->pid;
  // The first id is 1, so the default 0 never names a started child. An id is used up even if the
  // thread then fails to start.
  const uint64_t id = ++service->next_id;
  auto [command_sender, command_receiver] = make_channel<ChildCommand>();
  auto [event_sender, event_receiver] = make_channel<ChildEvent>();
  auto stdin_queued = std::make_shared<std::atomic<uint64_t>>(0);
  // The in_flight counter and closed flag belong to the service, so its children's output sinks
  // share them, while stdin_queued is per child and shared with the caller.
  SupervisorInputs inputs{std::move(*child), std::move(command_receiver), request.timeout,
                          ProcessOutputSink{std::move(event_sender), service->in_flight, service->closed},
                          stdin_queued};
  std::thread supervisor;
  try {
    // The lambda is mutable so that it can move the inputs on; a const capture could not be moved
    // from.
    supervisor = std::thread([inputs = std::move(inputs)]() mutable { supervise_child(std::move(inputs)); });
  } catch (const std::system_error& failed) {
    // The inputs went with the lambda: the job's release ends the child.
    return std::unexpected(
        system::plain_error(system::ErrorKind::Error, fmt::format(fmt::runtime(kSuperviseFailed), failed.what())));
  }
  if (!keep_stdin) command_sender.send(CloseStdin{});
  // The list keeps its own copy of the sender, so teardown can reach the child whatever the caller
  // does with the one returned.
  service->children.push_back(ChildEntry{command_sender, id, std::move(supervisor), std::move(*reservation)});
  return SpawnedChild{std::move(command_sender), std::move(stdin_queued), std::move(event_receiver), id, pid, service};
}

}  // namespace

std::expected<SpawnedChild, system::ServiceError> spawn_child(system::ServiceRegistry& registry,
                                                              const system::SharedLedger& ledger,
                                                              SpawnRequest request, bool keep_stdin) {
  auto started = start_child(registry, ledger, request, keep_stdin);
  if (!started) {
    // For program `git` the error carries syscall `spawn git` and path `git`; for an asset program
    // both show the resolved path.
    system::set_error_prop(started.error(), "syscall", fmt::format("spawn {}", request.program));
    system::set_error_prop(started.error(), "path", request.program);
  }
  return started;
}

// Sends no Kill and blocks until the supervisor thread ends, so it must not be called from that
// thread, which cannot join itself.
void remove_child(ProcessService& service, uint64_t id) {
  for (auto it = service.children.begin(); it != service.children.end(); ++it) {
    if (it->id != id) continue;
    // Moved out before the erase, because destroying or overwriting a std::thread that is still
    // joinable terminates the program.
    ChildEntry entry = std::move(*it);
    service.children.erase(it);
    entry.commands.reset();
    // The slot is given back before the join, so a new child can be reserved while this supervisor
    // is still finishing.
    entry.reservation.release();
    if (entry.supervisor.joinable()) entry.supervisor.join();
    return;
  }
}

void teardown_children(ProcessService& service) {
  // Set before any Kill, so output sinks sharing the flag can see the closing before their
  // children end.
  service.closed->store(true);
  // Emptying the list first means a later remove_child or second teardown finds nothing to join
  // twice.
  std::vector<ChildEntry> children = std::move(service.children);
  service.children.clear();
  // All kills go out before the first join, so the children end side by side and the wait is not
  // the sum of their endings.
  for (ChildEntry& child : children) child.commands.send(Kill{});
  for (ChildEntry& child : children) {
    if (child.supervisor.joinable()) child.supervisor.join();
    child.commands.reset();
    child.reservation.release();
  }
}

}  // namespace qel_core::process
