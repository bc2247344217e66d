// Single instance: whether a start hands its launch to an instance of the
// application that runs already, and the hand-over itself.
//
// At start, when the application declares URL schemes, file types or a
// single instance, the start computes its launch items and takes the
// per-user instance lock (os/instance). When another process holds it:
//   - a single-instance application hands the whole launch over as one
//     `QELI` frame (compact JSON {"args": every argument after the program,
//     "cwd": the current directory, "" when it cannot be read}); accepted,
//     the start ends; otherwise it warns kSingleInstanceNoAnswer and runs;
//   - another application with launch items hands them over one by one as
//     `QELL` frames (the item in UTF-16 little-endian, no terminator); when
//     every one is accepted the start ends; at the first refusal it sends
//     no more, warns kLinksNoAnswer and runs with all its items;
//   - without launch items it runs.
// A lock that cannot be taken skips the check: the start runs. A hand-over
// counts as accepted exactly when the running window answers 1.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/manifest_readers.h"

namespace qel_platform_windows::linking {

// Four ASCII letters, the first in the most significant byte.
inline constexpr uint32_t kTagWholeLaunch = 0x51454C49;  // QELI
inline constexpr uint32_t kTagLaunchItem = 0x51454C4C;   // QELL

inline constexpr const char* kSingleInstanceNoAnswer =
    "single instance: the running instance did not answer; opening another";
inline constexpr const char* kLinksNoAnswer = "links: the running instance did not answer; opening another";
// A start that handed its launch over ends at once, with status 0; these
// say why it showed nothing.
inline constexpr const char* kSingleInstanceHandedOver =
    "single instance: the app already runs; this start's arguments went to it";
inline constexpr const char* kLinksHandedOver = "links: the app already runs; this start's links went to it";
// The instance lock could not be taken (its folder is unusable): this start
// cannot tell whether the app already runs, so it runs on its own, and later
// starts cannot hand their launches to it.
inline constexpr const char* kNoInstanceLock =
    "single instance: the instance lock cannot be taken ({}): this start runs as an instance of its own, and later "
    "starts and links open further instances";

// The `QELI` payload of a start's arguments after the program.
std::vector<uint8_t> whole_launch_payload(std::span<const std::string> arguments_after_program, std::string cwd);
// The `QELL` payload of one launch item.
std::vector<uint8_t> launch_item_payload(std::string_view item);

// Hands one frame to the instance published under the sanitised id (its
// window searched for 50 times, 100 ms apart); true when it answered 1.
bool hand_over_to_running(std::string_view sanitised_id, uint32_t tag, std::span<const uint8_t> payload);

// What a start decided: whether its launch went to the running instance
// (the start then ends with 0), and its launch items, which a start that
// runs keeps whatever happened.
struct LaunchDecision {
  bool handed_over = false;
  std::vector<std::string> launch_items;
};

struct StartLaunch {
  std::span<const std::string> arguments;  // the program first
  std::span<const std::string> schemes;
  std::span<const qel_engine::manifest::FileType> file_types;
  bool single_instance = false;
  std::string cwd;  // for the `QELI` record
};

using HandOver = std::function<bool(uint32_t tag, std::span<const uint8_t> payload)>;

// The decision once the lock said another instance runs, with the given
// hand-over and the start's launch items.
LaunchDecision decide_with_running_instance(const StartLaunch& start, std::vector<std::string> launch_items,
                                            const HandOver& hand_over);

// The whole start step: the launch items against the current directory,
// the lock of the sanitised id, then the decision, handing over through
// os/instance.
LaunchDecision take_single_instance_decision(const StartLaunch& start, std::string_view sanitised_id);

// The current directory for the `QELI` record ("" when it cannot be read).
std::string current_directory_text();

}  // namespace qel_platform_windows::linking
