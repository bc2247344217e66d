// The links that reached the application from outside, and the requests
// that wait for them (task kinds 26 to 32): the core keeps one LinkInbox
// per runtime, from its start to its teardown.
//
// `deliver_link` takes one link as the platform reported it (a launch URL,
// a link handed over by a second start, a file opened with the app, a
// change of the page's address), holds it to the manifest's rules
// (link_rules.h) and hands an accepted one on:
// - to the first request waiting for a link of its scheme, and nowhere
//   else;
// - as the current address (unless it is a file);
// - a page change to the one request that follows page changes (kept, at
//   most 16, while none waits; dropped unless some request asked to follow
//   page changes);
// - any other link to the link listeners through a history of at most 16
//   links: each listener (an engine task, by its id) reads the history
//   from its cursor, and a link no listener has been handed that must leave
//   the full history is logged as dropped.
// An opened file goes to the one request waiting for files, or waits in a
// queue of at most 64 path lists. A refused link is logged once ("link
// dropped: " and why) and changes nothing.
//
// A request that waits holds the other reference of its reply slot; a slot
// only the inbox still holds belongs to a request that was dropped, and is
// pruned. Engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/task.h"

namespace qel_core::state {

struct CoreState;

inline constexpr std::string_view kLinkTarget = "qel_core::state";
inline constexpr std::string_view kLinkDropped = "link dropped: {}";
inline constexpr std::string_view kUnheardDropped = "link dropped: {} came while nothing listened";
inline constexpr std::string_view kFileUnheardDropped = "file dropped: {} came while nothing listened";
inline constexpr std::string_view kSchemeNotClaimedByApp =
    "next_url_scheme_open_for: the app does not claim `{}` (qel.json `schemes`), so no link of it comes";
inline constexpr std::string_view kNotPageOrigin = "set_app_url: {} is not of the page's origin";

inline constexpr std::size_t kLinkHistory = 16;
inline constexpr std::size_t kPageChangeQueue = 16;
inline constexpr std::size_t kOpenedFilesQueue = 64;

// How a page's address changed.
inline constexpr std::uint8_t kPageBack = 0;
inline constexpr std::uint8_t kPageForward = 1;
inline constexpr std::uint8_t kPageAddress = 2;

using LinkReply = executor::ReplyRef<executor::LinkAnswer>;

struct LinkInbox {
  struct HistoryEntry {
    std::uint64_t sequence = 0;
    std::string link;
  };
  // A link listener: the task that reads the history, and the sequence
  // number of the next link it wants.
  struct Subscription {
    std::uint64_t key = 0;
    std::uint64_t cursor = 0;
  };
  struct WaitingListener {
    std::optional<std::uint64_t> key;
    LinkReply slot;
  };
  struct SchemeWaiter {
    std::string scheme;
    LinkReply slot;
  };
  struct PageChange {
    std::string address;
    std::uint8_t change = kPageAddress;
  };

  std::deque<HistoryEntry> history;
  std::uint64_t next_sequence = 0;
  std::uint64_t delivered_mark = 0;
  std::vector<Subscription> subscriptions;
  std::vector<WaitingListener> waiting;
  std::vector<SchemeWaiter> scheme_waiters;
  bool page_changes_followed = false;
  std::deque<PageChange> page_changes;
  LinkReply page_waiter;
  std::optional<std::string> current_address;
  std::deque<std::vector<std::string>> opened_files;
  LinkReply files_waiter;
};

// One link from outside. `page`: the page's own address; `quiet`: only the
// current address changes; `change`: a page change (kPageBack ...).
void deliver_link(CoreState& core, std::string link, bool page, bool quiet, std::optional<std::uint8_t> change);

// Carries out a record of kinds 26, 27, 28, 30, 31 and 32; false for any
// other record.
bool run_link_request(CoreState& core, executor::TaskRecord& record);

}  // namespace qel_core::state
