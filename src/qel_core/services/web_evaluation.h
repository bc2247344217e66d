// Web-view script evaluation: the checks, request ids, limits, time-out
// and the table of pending evaluations (state/web_evaluations.h).
//
// An evaluation reaches the core as a run-queue record (kind 55) or as the
// script's evaluation command; `evaluate` answers the reply at once with
// an error, or queues `Evaluate` {script, request id} for the web view and
// waits. The web view's answer (onWebEvaluation, any node) settles the
// entry of its id when it comes from that entry's node; the time-out
// (kind 56, queued by the entry's timer) answers ETIMEDOUT and queues
// `CancelEvaluate`; removing the web view answers each of its entries with
// ERR_QEL_WEBVIEW_ABORTED. Whichever comes first removes the entry, so
// the others find nothing. Refusals answer through the reply only; nothing
// is logged. Engine thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::services {

inline constexpr std::size_t kMaxEvaluationScriptBytes = 1'048'576;
inline constexpr std::size_t kMaxPendingEvaluations = 64;
// A web view's answer text may be this long; the result inside it is then
// at most 1 MiB.
inline constexpr std::size_t kMaxEvaluationAnswerBytes = 1'049'600;
// How many levels below an answer's value its elements and members may lie.
inline constexpr std::size_t kMaxEvaluationValueDepth = 64;

inline constexpr std::string_view kFeatureUnavailableCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";
inline constexpr std::string_view kWebViewAbortedErrorCode = "ERR_QEL_WEBVIEW_ABORTED";
inline constexpr std::string_view kAccessDeniedErrorCode = "ERR_ACCESS_DENIED";
inline constexpr std::string_view kQuotaExceededCode = "ERR_QEL_QUOTA_EXCEEDED";
inline constexpr std::string_view kTimedOutCode = "ETIMEDOUT";
inline constexpr std::string_view kWebViewScriptCode = "ERR_QEL_WEBVIEW_SCRIPT";

inline constexpr std::string_view kNoScriptsHere = "web views evaluate no scripts here";
inline constexpr std::string_view kNoWebView = "the ref names no web view";
inline constexpr std::string_view kWebViewNotGranted = "the app's capabilities do not grant webview";
inline constexpr std::string_view kEvaluationOverLimit =
    "WebView evaluation exceeds the script or pending request limit";
inline constexpr std::string_view kEvaluationIdsExhausted = "WebView request ids exhausted";
inline constexpr std::string_view kEvaluationTimedOut = "the web view's script did not answer in time";
inline constexpr std::string_view kNoEvaluationResult = "the web view answered no result";
inline constexpr std::string_view kEvaluationResultTooLarge = "the WebView result exceeds 1 MiB";
inline constexpr std::string_view kInvalidEvaluationResult = "the WebView returned an invalid result";
inline constexpr std::string_view kEvaluationFailed = "WebView evaluation failed";
inline constexpr std::string_view kWebViewWentAway = "the web view went away";

inline constexpr std::string_view kEvaluationTarget = "qel_core::services";
inline constexpr std::string_view kDroppedEvaluationAnswer =
    "web view: dropped an evaluation answer of node {} (request {}): nothing of that node waits under it";

// An error for the script: the message with its `code`.
records::CallError evaluation_error(std::string_view code, std::string_view message);

// Starts one evaluation, or answers `reply` at once with the error that
// stops it. A reply that only the request still holds (its asker gave up)
// is dropped: nothing is evaluated and nothing answered.
void evaluate(state::CoreState& core, records::NodeId node, std::string script, records::Duration timeout,
              executor::ReplyRef<executor::WebEvaluationOutcome> reply);

// The time-out of request `request` (kind 56).
void evaluation_timed_out(state::CoreState& core, std::uint32_t request);

// The web view's answer (onWebEvaluation): its first `Number` field `id`
// that is a whole number from 1 to 2^32 - 1 names the entry, its first
// `Text` field `data` is the answer. Always consumed; an answer that names
// nothing waiting for it (no usable id, late, from another node) is
// dropped with a debug record.
bool take_evaluation_answer(state::CoreState& core, const records::ElementEvent& event);

// The one reader of a web view's answer text (its reply envelope):
// {"status": "ok", "value"} is the value, when nothing in it lies more than
// kMaxEvaluationValueDepth levels below it; {"status": "error", "code",
// "message"} the error (its code one of ETIMEDOUT, ERR_QEL_WEBVIEW_SCRIPT,
// ERR_QEL_QUOTA_EXCEEDED and ERR_QEL_WEBVIEW_ABORTED, its message
// "WebView evaluation failed" when it has no text of its own). A text over
// kMaxEvaluationAnswerBytes is refused unread; anything else is the
// invalid-result error. Keys it does not name are ignored.
executor::WebEvaluationOutcome decode_reply(std::string_view data);

}  // namespace qel_core::services
