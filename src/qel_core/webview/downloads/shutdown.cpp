/*
 * Keeps two maps under one lock, staged areas by download and stop requests by number, and uses
 * them to decide who removes a staged area. Until teardown, a release only marks its entry, which
 * stays for the coordinator; after it, a release takes the entry out and hands the area to the
 * caller. The shutdown runs the teardown first, then removes areas that were never handed over,
 * then empties the signal queue.
 */
#include "qel_core/webview/downloads/shutdown.h"

#include "qel_core/net/download_files.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "qel_util/panic.h"
#include "qel_util/thread.h"

namespace qel_core::webview::downloads {

namespace fs = std::filesystem;

namespace {
std::atomic<std::uint64_t> g_cleanup_threads{0};
}  // namespace

// --- The clean-up registry ---------------------------------------------------

void DownloadCleanupRegistry::insert(records::NodeId node, std::string id, StagingInfo staging) {
  NamedLock::Guard guard = lock_.take();
  // A second insert for the same download replaces its area and clears an earlier release mark.
  entries_.insert_or_assign(Key{node, std::move(id)}, Entry{std::move(staging), false});
}

void DownloadCleanupRegistry::track_request(std::uint64_t request, records::NodeId node, std::string id) {
  NamedLock::Guard guard = lock_.take();
  requests_.insert_or_assign(request, Key{node, std::move(id)});
}

// The caller holds lock_. An empty result means either an unknown download or one released before
// the teardown.
std::optional<StagingInfo> DownloadCleanupRegistry::release_locked(const Key& key) {
  // Several requests may name one download, so the whole map is searched by value, even when no
  // entry exists.
  std::erase_if(requests_, [&](const auto& request) { return request.second == key; });
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  entry->second.released = true;
  if (!shutting_down_) return std::nullopt;  // the coordinator removes or publishes it
  StagingInfo staging = std::move(entry->second.staging);
  entries_.erase(entry);
  return staging;
}

std::optional<StagingInfo> DownloadCleanupRegistry::release_by_key(records::NodeId node, std::string_view id) {
  NamedLock::Guard guard = lock_.take();
  return release_locked(Key{node, std::string(id)});
}

std::optional<StagingInfo> DownloadCleanupRegistry::release_by_request(records::NodeId node, std::uint64_t request) {
  NamedLock::Guard guard = lock_.take();
  auto found = requests_.find(request);
  // A request number that belongs to another node stays tracked, so its own node can still answer
  // it.
  if (found == requests_.end() || found->second.first != node) return std::nullopt;
  // The key is moved out first: release_locked erases matching requests while still using its key,
  // so a reference into the map would dangle.
  Key key = std::move(found->second);
  requests_.erase(found);
  return release_locked(key);
}

void DownloadCleanupRegistry::download_ended(records::NodeId node, std::string_view id) {
  NamedLock::Guard guard = lock_.take();
  const Key key{node, std::string(id)};
  std::erase_if(requests_, [&](const auto& request) { return request.second == key; });
  // The entry goes whether released or not, and no area is returned, so the files are left to the
  // caller.
  entries_.erase(key);
}

void DownloadCleanupRegistry::download_released(records::NodeId node, std::string_view id) {
  if (std::optional<StagingInfo> handed = release_by_key(node, id)) (void)spawn_cleanup_thread(std::move(*handed));
}

std::vector<StagingInfo> DownloadCleanupRegistry::teardown() {
  NamedLock::Guard guard = lock_.take();
  // Set under the same lock as the collection below, so a concurrent release is either collected
  // here or handed its area back, never both.
  shutting_down_ = true;
  std::vector<StagingInfo> released;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (!entry->second.released) {
      ++entry;
      continue;
    }
    released.push_back(std::move(entry->second.staging));
    entry = entries_.erase(entry);
  }
  return released;
}

bool DownloadCleanupRegistry::holds(records::NodeId node, std::string_view id) {
  NamedLock::Guard guard = lock_.take();
  return entries_.contains(Key{node, std::string(id)});
}

bool DownloadCleanupRegistry::tracks_request(std::uint64_t request) {
  NamedLock::Guard guard = lock_.take();
  return requests_.contains(request);
}

// --- Removing staged files -------------------------------------------------------

bool spawn_cleanup_thread(StagingInfo staging) {
  try {
    std::thread thread([staging = std::move(staging)] {
      qel_util::thread::set_current_name(kCleanupThreadName);
      (void)net::remove_staging(staging);
    });
    // A std::thread destroyed while still joinable ends the process. Nobody waits for this thread;
    // it owns its copy of the area.
    thread.detach();
  } catch (const std::system_error&) {
    return false;  // the file stays where it is
  }
  // Reached only when a thread started, so failed starts are not counted.
  g_cleanup_threads.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::uint64_t cleanup_threads_started() { return g_cleanup_threads.load(std::memory_order_relaxed); }

// --- The shutdown --------------------------------------------------------------------

void shutdown(net::DownloadTable& table) {
  if (table.cleanup) {
    for (StagingInfo& staging : table.cleanup->teardown()) (void)spawn_cleanup_thread(std::move(staging));
  }
  // Areas the web view was never handed (no start sent yet) go now: the
  // registry knows which it holds; without one, those past Accepted.
  for (const net::Download& download : table.downloads) {
    if (!download.staging) continue;
    // Without a registry the state decides: an Offered download's area is removed, a Starting
    // one's stays because the web view may be writing it.
    const bool handed = table.cleanup ? table.cleanup->holds(download.node, download.id)
                                      : download.state >= net::to_byte(net::DownloadState::Starting);
    if (!handed) (void)net::remove_staging(*download.staging);
  }
  // Answers the coordinator never took: the areas prepared there go.
  if (table.signals) {
    for (const net::FileSignal& signal : table.signals->close_and_drain()) {
      // A failed preparation may still carry a path, so only successful ones lead to a removal.
      if (signal.step == net::FileSignal::kPrepared && signal.ok) {
        (void)net::remove_staging(net::staging_of(signal));
      }
    }
  }
}

}  // namespace qel_core::webview::downloads
