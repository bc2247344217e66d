// The end of the web-view downloads when the engine thread ends.
//
// Staging areas (a download's `.qel-download-{id}` directory beside its
// destination, whose staged file the web view writes) may still be in the web view's hands when the engine goes. The
// clean-up registry, shared by the core's download coordinator and the UI
// thread's web-view event path, records which staged files the web view
// still holds; once the coordinator has shut down, each file the web view
// lets go of is removed by a short-lived thread of its own,
// "qel-download-cleanup". The file thread's answers that the coordinator
// has not taken yet wait in its signal queue (net/download_files.h), which
// the shutdown closes and drains, removing the areas prepared there.
//
// Two locks, never held together: "download cleanup lock" (the registry)
// and "signals lock" (the file thread's signal queue). A holder that fails
// while holding one (leaves by an exception) marks it broken, and the next
// taker stops its thread with a message that begins with the lock's name.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/net/downloads.h"
#include "qel_util/named_lock.h"
#include "qel_core/records/node_id.h"

namespace qel_core::webview::downloads {

inline constexpr std::string_view kLogTarget = "qel_core::webview::downloads::shutdown";
inline constexpr std::string_view kCleanupThreadName = "qel-download-cleanup";
inline constexpr std::string_view kCleanupLockName = "download cleanup lock";

// A staging area: the staging directory (`path`), the staged file in it,
// and whether the directory that holds the staging directory goes too once
// it is empty.
using StagingInfo = net::StagingInfo;

using NamedLock = qel_util::NamedLock;

// The staged files that the web view may still write, by download (the web
// view's node and the download id).
class DownloadCleanupRegistry final : public net::DownloadStaging {
 public:
  // The coordinator's bookkeeping: a staged file handed to the web view, a
  // stop request sent to it for a download.
  void insert(records::NodeId node, std::string id, StagingInfo staging);
  void track_request(std::uint64_t request, records::NodeId node, std::string id);

  // The web view stopped writing the download's file (the download ended):
  // its requests are dropped and its entry released. After the teardown the
  // entry leaves at once and its file is handed back for clean-up.
  std::optional<StagingInfo> release_by_key(records::NodeId node, std::string_view id);
  // A stop request of that node was answered: as release_by_key for its
  // download. An unknown request, or one of another node, changes nothing.
  std::optional<StagingInfo> release_by_request(records::NodeId node, std::uint64_t request);
  // The coordinator took the download back: its entry and requests go.
  void download_ended(records::NodeId node, std::string_view id) override;
  // The web view let go of the download's area: release_by_key, and an
  // area handed back goes to a clean-up thread.
  void download_released(records::NodeId node, std::string_view id) override;
  // The coordinator's shutdown: from now on releases hand their files back;
  // the entries released already are taken out and returned, in key order.
  std::vector<StagingInfo> teardown();

  bool holds(records::NodeId node, std::string_view id);
  bool tracks_request(std::uint64_t request);
  NamedLock& lock() { return lock_; }

 private:
  using Key = std::pair<records::NodeId, std::string>;
  struct Entry {
    StagingInfo staging;
    bool released = false;
  };
  std::optional<StagingInfo> release_locked(const Key& key);

  NamedLock lock_{kCleanupLockName};
  std::map<Key, Entry> entries_;                 // guarded by lock_
  std::map<std::uint64_t, Key> requests_;        // guarded by lock_
  bool shutting_down_ = false;                   // guarded by lock_
};

// Starts a detached "qel-download-cleanup" thread that removes the file and
// drops the message. False when no thread could start: the file stays.
bool spawn_cleanup_thread(StagingInfo staging);
// How many clean-up threads this process started.
std::uint64_t cleanup_threads_started();

// The coordinator's shutdown, on the engine thread: closes the registry and
// starts one clean-up thread per released entry; removes the staged files of
// downloads not handed to the web view yet (Offered, Staging); drains the
// signal queue and removes what the coordinator never read. Areas the web
// view still holds stay for the registry's later releases.
void shutdown(net::DownloadTable& table);

}  // namespace qel_core::webview::downloads
