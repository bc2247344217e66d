// The records of a call that the script asks the core to run, and of its
// answer.
//
// A call's closure is made on the script side and carried by a `CoreCall`
// node command; the core runs it in command order and answers the script
// under the call's id. An answer is a value (no value, a JSON tree or an
// encoded image) or an error record; the script side turns a value into a
// script value and an error into a rejection. Service requests are what a
// closure asks of the core besides its answer; the core carries them out
// in order after the closure returned.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::services {
struct PickerRequest;  // services/picker_tasks.h
}  // namespace qel_core::services
namespace qel_core::tree {
struct PointerQueryRequest;  // tree/pointer_query.h
}  // namespace qel_core::tree
namespace qel_core::state {
struct QueryRequest;  // state/query_records.h
}  // namespace qel_core::state

namespace qel_core::records {

inline constexpr std::string_view kPngMime = "image/png";

// The error kinds of an error record: a failure that the call reported, and
// a panic while it ran.
inline constexpr std::uint32_t kCallFailed = 1;
inline constexpr std::uint32_t kPanicked = 2;

struct CallError {
  std::uint32_t kind = kCallFailed;
  std::string message;
  // Further properties of the script's error, in order: a `code`, and for
  // refusals the `permission` and `resource` concerned.
  std::vector<std::pair<std::string, std::string>> fields;
  friend bool operator==(const CallError&, const CallError&) = default;
};

// Encoded image bytes, shared read-only, with their MIME type and an
// optional attachment (unused by the core's own answers).
struct ImageAnswer {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const void> attachment;
  std::string_view mime = kPngMime;
};

// No value (undefined for the script), a JSON tree, or an image.
using AnswerValue = std::variant<std::monostate, qel_util::JsonValue, ImageAnswer>;
using CallResult = std::expected<AnswerValue, CallError>;

// The answer request: an answer to hand to the script under a request id.
struct AnswerRequest {
  std::uint32_t request = 0;
  CallResult answer;
};


// The script's decision on a download its web view offered: accept it
// into `destination` (replacing a file there with `overwrite`), or cancel
// it without a destination. The outcome answers the script's request
// `request` once the download got there (see net/downloads.h).
struct DownloadDecisionRequest {
  std::uint32_t node = 0;
  std::string id;
  std::optional<std::string> destination;
  bool overwrite = false;
  std::uint32_t request = 0;
  friend bool operator==(const DownloadDecisionRequest&, const DownloadDecisionRequest&) = default;
};

struct ServiceRequest {
  std::variant<AnswerRequest, std::shared_ptr<services::PickerRequest>, std::shared_ptr<tree::PointerQueryRequest>,
               std::shared_ptr<state::QueryRequest>, DownloadDecisionRequest>
      request;
};
using ServiceRequests = std::vector<ServiceRequest>;

// A synchronous call (call kind 0): it answers, or fails with a message, and
// may push service requests.
using CallBody = std::move_only_function<std::expected<CallResult, std::string>(ServiceRequests&)>;

// The answer of a component host to a call made on it (call kind 2).
struct WrongMethodType {};
using HostAnswer = std::variant<CallResult, WrongMethodType, std::string>;

// A native component's host object, as the component host table keeps it:
// its type name, whether it is busy (a call then waits for the frame
// pipeline's retry) and its method entry.
class ComponentHost {
 public:
  virtual ~ComponentHost() = default;
  virtual std::string_view type_name() const = 0;
  virtual bool busy() const { return false; }
  // Takes the call's closure; answers a result, a failure message, or that
  // the method is of another type.
  virtual HostAnswer call(std::shared_ptr<CallBody> body) = 0;
};

}  // namespace qel_core::records
