#include "qel_core/services/web_evaluation.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/executor/timer.h"
#include "qel_core/messages/op_record.h"
#include "qel_util/json.h"
#include "qel_util/json_depth.h"
#include "qel_util/log.h"
#include "qel_core/state/core_state.h"

namespace qel_core::services {

namespace {

using executor::WebEvaluationOutcome;
using Reply = executor::ReplyRef<WebEvaluationOutcome>;

// Whether every element and member below `value` (itself at `depth`)
// lies at most kMaxEvaluationValueDepth levels down.
bool within_depth(const qel_util::JsonValue& value, std::size_t depth) {
  if (const auto* items = value.as_array()) {
    if (!items->empty() && depth + 1 > kMaxEvaluationValueDepth) return false;
    for (const qel_util::JsonValue& item : *items)
      if (!within_depth(item, depth + 1)) return false;
  } else if (const auto* members = value.as_object()) {
    if (!members->empty() && depth + 1 > kMaxEvaluationValueDepth) return false;
    for (const auto& [key, member] : *members)
      if (!within_depth(member, depth + 1)) return false;
  }
  return true;
}

void answer(Reply reply, WebEvaluationOutcome outcome) {
  executor::complete_reply(std::move(reply), std::move(outcome));
}

void fail(Reply reply, std::string_view code, std::string_view message) {
  answer(std::move(reply), std::unexpected(evaluation_error(code, message)));
}

void send(state::CoreState& core, messages::ViewCommandKind kind, records::NodeId node, auto data) {
  messages::ViewCommand command;
  command.kind = kind;
  command.node = node;
  command.data = std::move(data);
  (void)core.dispatcher.apply_op(messages::OpRecord{std::move(command)});
}

// Every evaluation of a removed web view ends as aborted; the dispatcher
// calls this once for the node, when the node goes.
void abort_evaluations_of(state::CoreState& core, records::NodeId node) {
  state::WebEvaluations& table = core.web_evaluations;
  table.watched.erase(node);
  std::vector<state::PendingEvaluation> aborted;
  for (auto it = table.pending.begin(); it != table.pending.end();) {
    if (it->second.node != node) {
      ++it;
      continue;
    }
    aborted.push_back(std::move(it->second));
    it = table.pending.erase(it);
  }
  for (state::PendingEvaluation& entry : aborted) {
    fail(std::move(entry.reply), kWebViewAbortedErrorCode, kWebViewWentAway);
  }
}

// Asks the dispatcher, once per web view, to report its removal.
void watch_removal(state::CoreState& core, records::NodeId node) {
  if (!core.web_evaluations.watched.insert(node).second) return;
  core.dispatcher.add_web_evaluation(node, [&core, node](commands::EvaluationResult) {
    abort_evaluations_of(core, node);
  });
}

// The request id an answer names: the first `Number` field `id` holding a
// whole number from 1 to 2^32 - 1.
std::optional<std::uint32_t> answer_request(const records::FieldList& fields) {
  for (const records::Field& field : fields.fields) {
    const double* id = std::get_if<double>(&field.value);
    if (id == nullptr || field.key != "id") continue;
    if (std::isfinite(*id) && std::trunc(*id) == *id && *id >= 1 &&
        *id <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
      return static_cast<std::uint32_t>(*id);
    }
  }
  return std::nullopt;
}

bool known_error_code(std::string_view code) {
  return code == kTimedOutCode || code == kWebViewScriptCode || code == kQuotaExceededCode ||
         code == kWebViewAbortedErrorCode;
}

}  // namespace

records::CallError evaluation_error(std::string_view code, std::string_view message) {
  records::CallError error;
  error.message = std::string(message);
  error.fields.emplace_back("code", std::string(code));
  return error;
}

void evaluate(state::CoreState& core, records::NodeId node, std::string script, records::Duration timeout,
              Reply reply) {
  // The request's reference is the only one: nobody waits for the answer.
  if (reply.use_count() <= 1) return;
  const std::optional<std::uint32_t> key = core.tree().find(node);
  if (key) node = core.tree().element(*key).id;
  state::WebEvaluations& table = core.web_evaluations;
  if (!table.platform_evaluates) return fail(std::move(reply), kFeatureUnavailableCode, kNoScriptsHere);
  if (!key || core.tree().element(*key).node_kind != tree::NodeKind::WebView) {
    return fail(std::move(reply), kWebViewAbortedErrorCode, kNoWebView);
  }
  if (!access::web_views_granted(core.dispatcher.grants())) {
    records::CallError error = evaluation_error(kAccessDeniedErrorCode, kWebViewNotGranted);
    error.fields.emplace_back("permission", "webview");
    error.fields.emplace_back("resource", "");
    return answer(std::move(reply), std::unexpected(std::move(error)));
  }
  if (script.size() > kMaxEvaluationScriptBytes || table.pending.size() >= kMaxPendingEvaluations) {
    return fail(std::move(reply), kQuotaExceededCode, kEvaluationOverLimit);
  }
  if (table.last_id == std::numeric_limits<std::uint32_t>::max()) {
    return fail(std::move(reply), kQuotaExceededCode, kEvaluationIdsExhausted);
  }
  const std::uint32_t id = ++table.last_id;
  state::PendingEvaluation entry;
  entry.reply = std::move(reply);
  entry.node = node;
  if (core.executor) {
    executor::TaskRecord expiry;
    expiry.kind = executor::TaskRecord::Kind::WebEvaluationTimeout;
    expiry.id = id;
    entry.timer = executor::schedule_timer(*core.executor, executor::kCoreOwnerTag, timeout, std::move(expiry));
  }
  table.pending.insert_or_assign(id, std::move(entry));
  watch_removal(core, node);
  send(core, messages::ViewCommandKind::Evaluate, node, messages::TextCommand{std::move(script), std::nullopt, id, {}});
}

void evaluation_timed_out(state::CoreState& core, std::uint32_t request) {
  auto found = core.web_evaluations.pending.find(request);
  if (found == core.web_evaluations.pending.end()) return;
  state::PendingEvaluation entry = std::move(found->second);
  core.web_evaluations.pending.erase(found);
  fail(std::move(entry.reply), kTimedOutCode, kEvaluationTimedOut);
  send(core, messages::ViewCommandKind::CancelEvaluate, entry.node, messages::ViewOperand{request});
}

bool take_evaluation_answer(state::CoreState& core, const records::ElementEvent& event) {
  const auto* fields = std::get_if<records::FieldList>(&event.payload);
  const std::optional<std::uint32_t> id = fields ? answer_request(*fields) : std::nullopt;
  auto& pending = core.web_evaluations.pending;
  const auto found = id ? pending.find(*id) : pending.end();
  // An answer from another node than the one asked leaves the entry waiting.
  if (found == pending.end() || found->second.node != event.target) {
    QEL_DEBUG(kEvaluationTarget, fmt::runtime(kDroppedEvaluationAnswer), event.target, id.value_or(0));
    return true;
  }
  state::PendingEvaluation entry = std::move(found->second);
  pending.erase(found);
  const std::string* data = fields->find<std::string>("data");
  answer(std::move(entry.reply), data ? decode_reply(*data)
                                      : std::unexpected(evaluation_error(kWebViewScriptCode, kNoEvaluationResult)));
  return true;
}

WebEvaluationOutcome decode_reply(std::string_view data) {
  if (data.size() > kMaxEvaluationAnswerBytes) {
    return std::unexpected(evaluation_error(kQuotaExceededCode, kEvaluationResultTooLarge));
  }
  auto invalid = [] { return std::unexpected(evaluation_error(kWebViewScriptCode, kInvalidEvaluationResult)); };
  // The envelope object is one level and the value's own levels follow:
  // deeper text is refused while it is read, the rest is measured below.
  std::expected<qel_util::JsonValue, qel_util::json::JsonError> parsed =
      qel_util::json::parse(data, kMaxEvaluationValueDepth + 2);
  if (!parsed || !parsed->is_object()) return invalid();
  const qel_util::JsonValue* status = parsed->get("status");
  const std::string* status_text = status ? status->as_string() : nullptr;
  if (status_text == nullptr) return invalid();
  if (*status_text == "ok") {
    const qel_util::JsonValue* value = parsed->get("value");
    if (value == nullptr || !within_depth(*value, 0)) return invalid();
    return *value;
  }
  if (*status_text != "error") return invalid();
  const qel_util::JsonValue* code = parsed->get("code");
  const std::string* code_text = code ? code->as_string() : nullptr;
  if (code_text == nullptr || !known_error_code(*code_text)) return invalid();
  const qel_util::JsonValue* message = parsed->get("message");
  const std::string* message_text = message ? message->as_string() : nullptr;
  const std::string_view text = message_text ? std::string_view(*message_text) : kEvaluationFailed;
  return std::unexpected(evaluation_error(*code_text, text));
}

}  // namespace qel_core::services
