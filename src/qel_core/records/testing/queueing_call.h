// A core call whose closure queues one service request and answers nothing:
// how tests hand a question to the frame update the way a script's call
// does.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "qel_core/records/core_call.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::core_call::testing {

template <class Request>
op_record::CoreCall queueing_call(std::shared_ptr<Request> request) {
  op_record::CoreCall call;
  call.call = std::make_shared<CallBody>(
      [request = std::move(request)](ServiceRequests& requests) -> std::expected<CallResult, std::string> {
        requests.push_back({request});
        return CallResult{};
      });
  return call;
}

}  // namespace qel_core::core_call::testing
