// The web-view evaluations that wait for their web view's answer, by
// request id: the requester's reply, the time-out timer (dropping it
// cancels it) and the web view's node. Request ids run from 1 up and are
// never handed out twice. `watched` names the web views whose removal the
// dispatcher reports (services/web_evaluation.h). Engine thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "qel_core/executor/task.h"
#include "qel_core/records/node_id.h"

namespace qel_core::state {

struct PendingEvaluation {
  executor::ReplyRef<executor::WebEvaluationOutcome> reply;
  executor::TaskHandle timer;
  records::NodeId node = 0;
};

struct WebEvaluations {
  // Whether the platform's web views evaluate scripts (this platform's
  // do not).
  bool platform_evaluates = false;
  std::uint32_t last_id = 0;
  std::unordered_map<std::uint32_t, PendingEvaluation> pending;
  std::unordered_set<records::NodeId> watched;
};

}  // namespace qel_core::state
