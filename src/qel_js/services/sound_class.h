// The script's `Sound` class: `Sound.load` hands its source (a text or a
// Uint8Array) to the core's sound loader and resolves with an object that
// plays and stops the loaded sound and tells its duration; objects loaded
// from one source share one sound, unloaded when the last goes. The
// runtime's teardown lets go of every sound (a `Sound` then reads a
// duration of 0 and plays nothing) and cancels the loads still running.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "qel_core/system/service_error.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/value_host.h"

namespace qel_js::services::sound_class {

const native_functions::NativeClass& sound_class();

// The volume and rate of a play's (or a player's) options, as given and in
// single precision, and a player's loop.
struct PlayLevels {
  double volume_f64 = 1;
  double rate_f64 = 1;
  float volume = 1;
  float rate = 1;
  bool looped = false;
};

// Reads `options` (absent: the defaults): an object holding only volume and
// rate (and loop when `with_loop`), each of its type; the volume, rounded
// to single precision, from 0 to 1 and the rate from 0.5 to 2 (else a
// RangeError naming the rounded value).
std::expected<PlayLevels, qel_core::system::ServiceError> play_levels(value_host::ScriptValueHost& host,
                                                                      JSValueConst options, std::string_view call,
                                                                      bool with_loop);

// None when `value` rounded to single precision lies in [low, high]; else
// the RangeError "`{name}` must be from {low} to {high}, not {value}".
std::optional<qel_core::system::ServiceError> check_level(std::string_view name, double value, float low, float high);

}  // namespace qel_js::services::sound_class
