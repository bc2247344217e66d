// The script's `AudioPlayer` class: one player of a longer sound per
// source, on the native player record (qel_core/audio/player.h): play,
// pause, seek and preload, its volume, rate and loop, its position,
// duration and state, and listeners of its "load", "progress", "buffer",
// "end" and "error" reports, at most 64 per event. The constructor checks
// the grants and starts the task that opens the player on the platform;
// disposing of the object (or losing it), or the runtime's teardown,
// closes the player.
#pragma once

#include "qel_js/context/native_functions.h"

namespace qel_js::services::audio_player_class {

const native_functions::NativeClass& audio_player_class();

}  // namespace qel_js::services::audio_player_class
