// Starting a child for the script: the checked request (grant, program,
// arguments, working folder, environment), the start in a job with its
// `qel-process` supervisor, and the runtime's record of its live children
// (`ProcessService`, kept in the service registry) under the quota
// "process.children". The registry's teardown kills every live child and
// waits for each supervisor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/files/beneath.h"
#include "qel_core/element/value_host.h"
#include "qel_core/process/child.h"
#include "qel_core/process/environment.h"
#include "qel_core/system/quota.h"
#include "qel_core/system/service_registry.h"

namespace qel_core::process {

inline constexpr size_t kMaxArguments = 4096;
inline constexpr std::string_view kInvalidExecutable = "invalid executable";
inline constexpr std::string_view kTooManyArguments = "too many arguments";
inline constexpr std::string_view kNotDesktop = "process is available on desktop hosts";
inline constexpr std::string_view kNoDataDir =
    "this host configured no app data directory for a default cwd; pass options.cwd";
inline constexpr std::string_view kCwdNotADirectory = "cwd must be an existing directory";
inline constexpr std::string_view kLaunchFailed = "could not launch process: {}";
inline constexpr std::string_view kSuperviseFailed = "could not supervise the process: {}";

struct SpawnRequest {
  std::string program;
  // A running package's asset program, opened and checked: what runs.
  std::shared_ptr<os::UniqueFd> program_file;
  std::vector<std::string> args;
  // The working folder, opened; its path is for messages only.
  os::files::Dir cwd;
  std::vector<EnvPair> env;
  std::optional<std::chrono::nanoseconds> timeout;
};

struct ChildEntry {
  Sender<ChildCommand> commands;
  uint64_t id = 0;
  std::thread supervisor;
  system::QuotaReservation reservation;
};

struct ProcessService {
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<uint64_t>> in_flight = std::make_shared<std::atomic<uint64_t>>(0);
  std::vector<ChildEntry> children;
  uint64_t next_id = 0;
};

struct SpawnedChild {
  Sender<ChildCommand> commands;
  std::shared_ptr<std::atomic<uint64_t>> stdin_queued;
  Receiver<ChildEvent> events;
  uint64_t id = 0;
  uint32_t pid = 0;
  std::shared_ptr<ProcessService> service;
};

// The checks that need no child: platform, grant, arguments, working
// folder (default: the data directory, created), environment.
std::expected<SpawnRequest, system::ServiceError> prepare_spawn(const element::ServiceContext& host,
                                                                std::string_view command, std::vector<std::string> args,
                                                                std::optional<std::string> cwd,
                                                                std::optional<std::chrono::nanoseconds> timeout);

// Reserves a child, resolves the program, starts it in its job and hands it
// to its supervisor; with `keep_stdin` false the child reads the end of its
// input at once. A failure carries `syscall` "spawn <program>" and `path`.
std::expected<SpawnedChild, system::ServiceError> spawn_child(system::ServiceRegistry& registry,
                                                              const system::SharedLedger& ledger,
                                                              SpawnRequest request, bool keep_stdin);

// Takes the child out of the list, gives back its reservation and joins its
// supervisor; an unknown id does nothing.
void remove_child(ProcessService& service, uint64_t id);

// The registry's teardown: closes the service, kills every child, then
// joins each supervisor in list order.
void teardown_children(ProcessService& service);

}  // namespace qel_core::process
