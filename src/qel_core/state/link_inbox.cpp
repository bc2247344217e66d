/*
 * Routes links from outside to the requests that wait for them and queues those that nobody has
 * asked for yet. A delivered link is first judged by check_link; an accepted one then goes to a
 * scheme waiter, to the page-change follower or into the broadcast history, while an opened file
 * has a queue of its own. Requests arrive through run_link_request, which answers from these
 * queues or parks the reply slot until a link comes. Both sides share `core.link_inbox`, where
 * sequence numbers, one cursor per subscription and the delivered mark decide who still has to
 * read what.
 */
#include "qel_core/state/link_inbox.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/op_record.h"
#include "qel_core/state/core_state.h"
#include "qel_core/state/link_rules.h"
#include "qel_core/state/shared_records.h"
#include "qel_core/state/warn_once.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"
#include "qel_util/log.h"

namespace qel_core::state {

namespace {

using LinkKind = executor::TaskRecord::Kind;
using executor::LinkAnswer;

// Nobody but the inbox holds the slot: its request was dropped.
bool dropped(const LinkReply& slot) { return held_by_table_alone(slot); }

// The waiters of a list whose requests were dropped leave it.
template <class Waiters>
void sweep_dropped(Waiters& waiters) {
  sweep_shared_records(waiters, [](const auto& waiter) -> const LinkReply& { return waiter.slot; });
}

void hand(LinkReply& slot, LinkAnswer answer) {
  // An empty slot means nobody waits. The slot is emptied before the reply is completed, so an
  // answered request cannot be taken for a waiting one.
  if (!slot) return;
  executor::complete_reply(std::exchange(slot, LinkReply{}), std::move(answer));
}

LinkAnswer link_answer(std::string text) {
  LinkAnswer answer;
  answer.text = std::move(text);
  return answer;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return url::ascii_lower(x) == url::ascii_lower(y); });
}

void drop_dead_subscriptions(CoreState& core, LinkInbox& inbox) {
  if (inbox.subscriptions.empty() || !core.executor) return;
  // A subscription's key is a task id, and it lasts as long as the executor holds that task. One
  // left behind would hold its cursor still and keep trim_history from freeing what came after.
  std::erase_if(inbox.subscriptions, [&](const LinkInbox::Subscription& s) { return !core.executor->contains_task(s.key); });
}

// Drops the history that every listener has read: below the smallest
// cursor when there are listeners, else below the delivered mark.
void trim_history(LinkInbox& inbox, std::uint64_t limit) {
  // `limit` caps the trim, and entries numbered below the result go. With entries 4, 5, 6, cursors
  // 5 and 7 and a limit of 7, the trim is 5 and only entry 4 is dropped.
  std::uint64_t trim = limit;
  if (!inbox.subscriptions.empty()) {
    for (const LinkInbox::Subscription& s : inbox.subscriptions) trim = std::min(trim, s.cursor);
  } else {
    trim = inbox.delivered_mark;
  }
  while (!inbox.history.empty() && inbox.history.front().sequence < trim) inbox.history.pop_front();
}

// `cursor` counts only for a new subscription; an existing one keeps its own, which is why
// broadcast assigns it again. The reference holds only until the vector next changes.
LinkInbox::Subscription& subscription(LinkInbox& inbox, std::uint64_t key, std::uint64_t cursor) {
  for (LinkInbox::Subscription& s : inbox.subscriptions) {
    if (s.key == key) return s;
  }
  return inbox.subscriptions.emplace_back(LinkInbox::Subscription{key, cursor});
}

void broadcast(CoreState& core, LinkInbox& inbox, const std::string& link) {
  drop_dead_subscriptions(core, inbox);
  const std::uint64_t s = inbox.next_sequence++;
  if (inbox.history.size() >= kLinkHistory) {
    const std::uint64_t oldest = inbox.history.front().sequence;
    inbox.history.pop_front();
    // The oldest entry was not yet covered by the delivered mark, so its loss is worth a warning.
    // The mark moves past it: losing entry 0 with the mark at 0 leaves the mark at 1.
    if (oldest >= inbox.delivered_mark) {
      QEL_WARN(kLinkTarget, fmt::runtime(kUnheardDropped), kLinkHistory);
      inbox.delivered_mark = oldest + 1;
    }
  }
  inbox.history.push_back({s, link});
  if (!inbox.waiting.empty()) {
    sweep_dropped(inbox.waiting);
    inbox.delivered_mark = s + 1;
    // The whole list is taken out first, so a listener that joins while these are answered lands
    // in the fresh list and not in the one being walked.
    std::vector<LinkInbox::WaitingListener> listeners = std::exchange(inbox.waiting, {});
    for (LinkInbox::WaitingListener& listener : listeners) {
      // The cursor moves past this link, or the listener's next resumed request would find it in
      // the history and return it twice.
      if (listener.key) subscription(inbox, *listener.key, s + 1).cursor = s + 1;
      hand(listener.slot, link_answer(link));
    }
  } else if (!inbox.subscriptions.empty()) {
    // The subscribers are between requests. The link counts as delivered because their cursors
    // still lie at or below it and keep it in the history for them; a newcomer starts after it.
    inbox.delivered_mark = s + 1;
  }
  trim_history(inbox, s + 1);
}

// A link that is neither quiet nor a page change goes first to the oldest waiter of its scheme,
// which consumes it: it becomes neither the current address nor part of the history. Otherwise it
// becomes the current address, and a quiet one stops there.
void deliver_accepted(CoreState& core, std::string link, bool quiet, std::optional<std::uint8_t> change) {
  LinkInbox& inbox = core.link_inbox;
  if (!change && !quiet) {
    sweep_dropped(inbox.scheme_waiters);
    const std::size_t colon = link.find(':');
    const std::string_view scheme = colon == std::string::npos ? std::string_view() : std::string_view(link).substr(0, colon);
    auto waiter = std::ranges::find_if(inbox.scheme_waiters, [&](const LinkInbox::SchemeWaiter& w) {
      return equal_ignoring_case(w.scheme, scheme);
    });
    if (waiter != inbox.scheme_waiters.end()) {
      // Moved out before the erase, which invalidates `waiter`.
      LinkReply slot = std::move(waiter->slot);
      inbox.scheme_waiters.erase(waiter);
      hand(slot, link_answer(std::move(link)));
      return;
    }
  }
  inbox.current_address = link;
  if (quiet) return;
  if (change) {
    // Before the first page-change request, a change shows only in the current address and is not
    // queued.
    if (!inbox.page_changes_followed) return;
    if (inbox.page_waiter && !dropped(inbox.page_waiter)) {
      LinkAnswer answer = link_answer(std::move(link));
      answer.change = *change;
      hand(inbox.page_waiter, std::move(answer));
      return;
    }
    // Whatever is left here is empty or belongs to a dropped request. When the queue is full, the
    // oldest change makes room without a warning.
    inbox.page_waiter = {};
    if (inbox.page_changes.size() >= kPageChangeQueue) inbox.page_changes.pop_front();
    inbox.page_changes.push_back({std::move(link), *change});
    return;
  }
  broadcast(core, inbox, link);
}

void open_file(LinkInbox& inbox, std::string path) {
  // A live waiter gets this one path at once; without one, the path is queued as a list of its
  // own, and a full queue gives up its oldest entry with a warning.
  if (inbox.files_waiter && !dropped(inbox.files_waiter)) {
    LinkAnswer answer;
    answer.paths.push_back(std::move(path));
    hand(inbox.files_waiter, std::move(answer));
    return;
  }
  inbox.files_waiter = {};
  if (inbox.opened_files.size() >= kOpenedFilesQueue) {
    inbox.opened_files.pop_front();
    QEL_WARN(kLinkTarget, fmt::runtime(kFileUnheardDropped), kOpenedFilesQueue);
  }
  inbox.opened_files.push_back({std::move(path)});
}

// Kind 26: the oldest link the listener has not read, else a wait for the
// next one. A listener that does not resume starts at the oldest link that
// no listener has been handed, so a link that came before the first
// listener (the launch URL) still reaches it.
void next_link(CoreState& core, executor::LinkTask& task) {
  LinkInbox& inbox = core.link_inbox;
  drop_dead_subscriptions(core, inbox);
  LinkInbox::Subscription* found = nullptr;
  if (task.resume) {
    for (LinkInbox::Subscription& s : inbox.subscriptions) {
      if (s.key == task.key) found = &s;
    }
  }
  if (!found) {
    // Without `resume`, an earlier subscription under the same key is discarded, so its old cursor
    // has no effect. A resumed key that is no longer known starts at the delivered mark too.
    std::erase_if(inbox.subscriptions, [&](const LinkInbox::Subscription& s) { return s.key == task.key; });
    found = &inbox.subscriptions.emplace_back(LinkInbox::Subscription{task.key, inbox.delivered_mark});
  }
  auto unread = std::ranges::find_if(inbox.history, [&](const LinkInbox::HistoryEntry& e) { return e.sequence >= found->cursor; });
  if (unread != inbox.history.end()) {
    // With history 3, 4, 5 and the mark at 4, a new listener gets link 4, and both its cursor and
    // the mark become 5.
    found->cursor = unread->sequence + 1;
    inbox.delivered_mark = std::max(inbox.delivered_mark, found->cursor);
    // Copied before the trim, which may remove the very entry `unread` points to.
    std::string link = unread->link;
    trim_history(inbox, inbox.next_sequence);
    executor::complete_reply(std::move(task.reply), link_answer(std::move(link)));
    return;
  }
  sweep_dropped(inbox.waiting);
  // The key goes along so that broadcast can advance this listener's cursor when it answers.
  inbox.waiting.push_back({task.key, std::move(task.reply)});
}

// Kind 27: the next link of one scheme; a scheme the app does not claim is
// waited for all the same, with a warning that none comes.
void next_scheme_link(CoreState& core, executor::LinkTask& task) {
  LinkInbox& inbox = core.link_inbox;
  const access::Linking& linking = core.settings.linking;
  // https needs no entry among the schemes when the app has link rules.
  const bool claimed = std::ranges::find(linking.schemes, task.text) != linking.schemes.end() ||
                       (task.text == "https" && !linking.links.empty());
  if (!claimed) warn_once(core, fmt::format(fmt::runtime(kSchemeNotClaimedByApp), task.text));
  sweep_dropped(inbox.scheme_waiters);
  inbox.scheme_waiters.push_back({std::move(task.text), std::move(task.reply)});
}

// Kind 28: every queued path list at once, joined in arrival order, else
// this request becomes the one that waits.
void next_opened_files(LinkInbox& inbox, executor::LinkTask& task) {
  if (inbox.opened_files.empty()) {
    // There is a single place to wait: a later request replaces the one parked here.
    inbox.files_waiter = std::move(task.reply);
    return;
  }
  LinkAnswer answer;
  for (std::vector<std::string>& list : inbox.opened_files) {
    for (std::string& path : list) answer.paths.push_back(std::move(path));
  }
  inbox.opened_files.clear();
  executor::complete_reply(std::move(task.reply), std::move(answer));
}

// Kind 30: from now on page changes are followed.
void next_page_change(LinkInbox& inbox, executor::LinkTask& task) {
  // Set before the queue is looked at; from now on deliver_accepted answers or queues page
  // changes.
  inbox.page_changes_followed = true;
  if (inbox.page_changes.empty()) {
    inbox.page_waiter = std::move(task.reply);
    return;
  }
  LinkInbox::PageChange next = std::move(inbox.page_changes.front());
  inbox.page_changes.pop_front();
  LinkAnswer answer = link_answer(std::move(next.address));
  answer.change = next.change;
  executor::complete_reply(std::move(task.reply), std::move(answer));
}

// Kind 32: the application's own address, unless it leaves the origin of
// the current page (a current address that does not parse holds none).
void set_app_url(CoreState& core, executor::LinkTask& task) {
  LinkInbox& inbox = core.link_inbox;
  // Without a current address there is no origin to compare with, and the new one is taken.
  if (inbox.current_address && !url::same_origin_str(*inbox.current_address, task.text)) {
    QEL_WARN(kLinkTarget, fmt::runtime(kNotPageOrigin), task.text);
    return;
  }
  // Copied here because the command below moves the text away.
  inbox.current_address = task.text;
  const auto kind = task.push ? messages::ViewCommandKind::PushAppUrl : messages::ViewCommandKind::SetAppUrl;
  (void)core.dispatcher.apply_op(messages::OpRecord{
      messages::ViewCommand{kind, records::kRootNode, messages::TextCommand{std::move(task.text), std::nullopt, 0, {}}}});
}

}  // namespace

void deliver_link(CoreState& core, std::string link, bool page, bool quiet, std::optional<std::uint8_t> change) {
  // The meaning of the verdict's text depends on its kind: a reason to be worded into a warning, a
  // finished warning, or the path of the opened file.
  LinkVerdict verdict = check_link(core.settings.linking, link, page, change.has_value());
  switch (verdict.kind) {
    case LinkVerdict::Kind::Refused:
      warn_once(core, fmt::format(fmt::runtime(kLinkDropped), verdict.text));
      return;
    case LinkVerdict::Kind::FileDropped: warn_once(core, std::move(verdict.text)); return;
    case LinkVerdict::Kind::OpenedFile: open_file(core.link_inbox, std::move(verdict.text)); return;
    case LinkVerdict::Kind::Accepted: break;
  }
  deliver_accepted(core, std::move(link), quiet, change);
}

// Returns false, with the record untouched, when its payload or kind is not a link request. On
// true the task may have been emptied, since the handlers move its reply and text out.
bool run_link_request(CoreState& core, executor::TaskRecord& record) {
  auto* task = std::get_if<executor::LinkTask>(&record.payload);
  if (task == nullptr) return false;
  switch (record.kind) {
    case LinkKind::NextLink: next_link(core, *task); return true;
    case LinkKind::NextSchemeLink: next_scheme_link(core, *task); return true;
    case LinkKind::NextOpenFiles: next_opened_files(core.link_inbox, *task); return true;
    case LinkKind::NextPageChange: next_page_change(core.link_inbox, *task); return true;
    case LinkKind::CurrentAddress:
      executor::complete_reply(std::move(task->reply),
                               LinkAnswer{.text = core.link_inbox.current_address, .paths = {}, .change = 255});
      return true;
    case LinkKind::SetAppUrl: set_app_url(core, *task); return true;
    default: return false;
  }
}

}  // namespace qel_core::state
