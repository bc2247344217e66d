/*
 * Sorts a query request into the core's queue for its type: std::visit picks one overload by the
 * held alternative and moves the query to the back.
 */
#include "qel_core/services/query_queue.h"

#include <utility>

#include "qel_core/state/core_state.h"

namespace qel_core::services {

namespace {

// Joins the lambdas' call operators into one overload set. There is no catch-all, so a new query
// alternative doesn't compile until it gets a queue.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

void queue_query(state::CoreState& core, state::QueryRequest request) {
  std::visit(Overloaded{
                 [&](state::FrameQuery& q) { core.frame_queries.push_back(std::move(q)); },
                 [&](state::ListPositionQuery& q) { core.list_position_queries.push_back(std::move(q)); },
                 [&](state::TransitionQuery& q) { core.transition_queries.push_back(std::move(q)); },
                 [&](state::TextQuery& q) { core.text_queries.push_back(std::move(q)); },
                 [&](state::PressQuery& q) { core.press_queries.push_back(std::move(q)); },
             },
             request.query);
}

}  // namespace qel_core::services
