#include "qel_core/services/query_queue.h"

#include <utility>

namespace qel_core::frame::queries {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

void queue_query(core::CoreState& core, core_call::QueryRequest request) {
  std::visit(Overloaded{
                 [&](FrameQuery& q) { core.frame_queries.push_back(std::move(q)); },
                 [&](ListPositionQuery& q) { core.list_position_queries.push_back(std::move(q)); },
                 [&](TransitionQuery& q) { core.transition_queries.push_back(std::move(q)); },
                 [&](TextQuery& q) { core.text_queries.push_back(std::move(q)); },
                 [&](PressQuery& q) { core.press_queries.push_back(std::move(q)); },
             },
             request.query);
}

}  // namespace qel_core::frame::queries
