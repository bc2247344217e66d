// The platform's download events and the file thread's answers, taken
// into the core's download coordinator (net/downloads.h) and its outputs
// carried out: element events join the script's queue, answers settle the
// waiting requests, web view requests go to their web view as
// WebViewRequest commands (records/service_request.h) under a fresh
// request id (whose answer is awaited 30 seconds), and file commands go to
// the download file thread (net/download_files.h), whose answers wait in
// its signal queue until the watch step's tick takes them; the thread
// wakes the engine after each through the hook the engine installs.
//
// An offer that a grant refuses logs its refusal once (state::warn_once);
// malformed offers, ends and replies, duplicate offers and replies to
// unknown requests are dropped with a debug record. Engine thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/core_call.h"
#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state.h"

namespace qel_core::events::downloads {

inline constexpr std::string_view kDownloadsTarget = "qel_core::events::downloads";

// onDownloadOffer (87), onDownloadProgress (88) and onDownloadEnd (89) of
// any node are always taken; onWebViewReply (85) is taken when its
// payload is JSON.
bool route_download_event(state::CoreState& core, const records::ElementEvent& event);

// The engine's wake-up, called by the file thread after each answer it
// queued (installed at the engine's start, before any download).
void install_download_wake(state::CoreState& core, std::shared_ptr<const std::function<void()>> wake);

// The script's decision on an offered download. A destination the app may
// not write (`capabilities.fs.write`) is refused with ERR_ACCESS_DENIED; a
// granted one goes with its grant to the file thread, which acts beneath
// the granted root.
void decide_download(state::CoreState& core, net::DownloadDecision decision);

// A script's decision (the web view's `decideDownload` call): decided as
// above, and the outcome answers the script's request: success, or an
// error whose message is the failure text, with that text as its `code`
// when it is a code (ERR_QEL_DOWNLOAD_STATE, ETIMEDOUT, ...). A refused
// destination's error also names `permission` "fs" and the path as
// `resource`.
void decide_download_for_script(state::CoreState& core, records::DownloadDecisionRequest request);

// The script's answer for a decision's failure text.
records::CallError decision_error(std::string_view failure, std::string_view destination);

// The watch step's part, once a turn: the file thread's answers, then the
// coordinator's time-outs.
void tick_downloads(state::CoreState& core);

// Stops the downloads of a web view that went away or stopped listening.
void discard_downloads(state::CoreState& core, records::NodeId node, net::EndReason reason,
                       std::string_view message);

// Carries out a step's outputs in order.
void apply_download_outputs(state::CoreState& core, net::DownloadOutputs outputs);

}  // namespace qel_core::events::downloads
