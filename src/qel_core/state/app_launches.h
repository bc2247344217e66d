// What the app was handed while it runs: the launches that second
// instances of the app handed over, and the files the system handed it to
// open, each kept for the script's next request.
//
// A launch goes to the waiting request (kind 29) when one waits, else to a
// queue of at most 16, the oldest dropped (without a log) when it is full;
// the next request takes the oldest queued launch at once. Opened files
// work the same way (kind 28), gathered without a bound until a request
// takes all of them at once. A new request replaces (releases) the one
// that waited before it.
//
// The platform reports a launch as element event 74 on node 1 whose text
// payload is the hand-over's JSON object {"args": [strings], "cwd":
// string}; a payload of another form is dropped with a debug record.
//
// Engine thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_util/json.h"

namespace qel_core::state::app_launches {

inline constexpr std::string_view kLogTarget = "qel_core::state::app_launches";
inline constexpr std::size_t kMaxQueuedLaunches = 16;

struct AppLaunches {
  std::deque<executor::SecondLaunch> launches;
  executor::ReplyRef<executor::SecondLaunch> launch_waiter;
};

void push_launch(AppLaunches& state, executor::SecondLaunch launch);
// Kind 29: answers at once from what was kept, or keeps the reply as the
// waiting one. (Opened files, kind 28, are the link inbox's.)
void request_next_launch(AppLaunches& state, executor::ReplyRef<executor::SecondLaunch> reply);

// The launch of a second instance's element event (74 on node 1), or none.
std::optional<executor::SecondLaunch> launch_of(const records::ElementEvent& event);

// A JSON number as a whole number: a non-negative integer, or a float that
// is finite, integral, at least 0 and below 2^64; none for anything else.
// The platform's answers carry their request ids this way.
std::optional<std::uint64_t> json_whole_number(const qel_util::JsonValue& value);

}  // namespace qel_core::state::app_launches
