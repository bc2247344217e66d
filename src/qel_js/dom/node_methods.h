// The methods of the script's Node objects: each turns its arguments into a
// view command for its element (focus and selection of inputs, scrolling
// and zooming, web-view navigation, input and scripts, media loading and
// seeking, layout animation) and queues it for the core's next turn;
// `measure` and `measureScrollPosition` queue a measurement under a new
// request id and answer a promise that the core's answer settles, and
// `evaluate` queues a script for a web view the same way; `decideDownload`
// carries the script's decision on a download the web view offered to the
// core's download coordinator and answers once the download got there.
// Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/messages/op_record.h"
#include "qel_js/protocol/command.h"
#include "quickjs.h"

namespace qel_js::dom {

using protocol::kRevealOptionsMessage;

inline constexpr const char* kEvaluateNeedsScript = "evaluate expects a script string";
inline constexpr const char* kEvaluateTimeoutRange = "evaluate's timeout must be a positive number of milliseconds";
inline constexpr const char* kEvaluateTimeoutUnreadable = "evaluate's timeout could not be read";
inline constexpr const char* kEvaluateTimeoutType = "evaluate's timeout must be a number";
inline constexpr const char* kEvaluateOptionsType = "evaluate's options must be an object";
inline constexpr const char* kEvaluateStopped = "the engine stopped before evaluating";
// decideDownload's argument errors: the argument, what it must be, the
// value's short description.
inline constexpr const char* kDecideArgument = "decideDownload: `{}`: expected {}, got {}";
inline constexpr const char* kDecideStopped = "the engine stopped before deciding the download";

// The body of the Node methods, dispatched on the method's name; `node` is
// the call's `this`, which every method but `evaluate` and
// `decideDownload` requires to be a Node (else TypeError "qel: not a node";
// those two reject with it).
JSValue call_node_method(JSContext* ctx, JSValueConst node, const char* name, int argc, JSValueConst* argv);

// The time-out of `evaluate` (30 seconds unless the options give one).
struct EvaluateTimeout {
  std::uint64_t seconds = 30;
  std::uint32_t nanoseconds = 0;
};

}  // namespace qel_js::dom
