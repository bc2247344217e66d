// The platform's sound backend: plays the engine's sound commands on the
// mixer of os/audio, through SDL's audio device when windows show on a
// desktop and through the headless output otherwise.
//
// Short sounds (`Load`, `Play`, `Stop`, `Unload`) are decoded whole, at
// most their `max_duration`, on the backend's decode thread and answered
// with `Loaded` (or `Failed` with `Decode` and the decoder's text); each
// `Play` starts a voice of its own, so a sound may overlap itself. Players
// (`Open` and the commands after it) decode their file as it plays: the
// same thread opens it, keeps at most kStreamSeconds decoded ahead of the
// voice and decodes the next piece as the voice takes it, so a long file
// starts at once and costs the same memory as a short one. A player
// reports `Load` (the declared length, or unbounded when the file has
// none), `Playing` once frames are ready, `Paused`, `Progress` on a seek
// (once the new place is decoded) and `Ended`. `LoadUrl` answers
// `NotSupported`: sounds by address are fetched by the engine and loaded
// as bytes.
//
// `request` is called on the engine thread; channels are written from the
// decode thread and from the output's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/audio/output.h"
#include "qel_core/state/device_services.h"

namespace qel_platform_windows::sound {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::sound";
inline constexpr std::string_view kUrlNotSupported = "this platform loads sounds by address only as bytes";
inline constexpr std::string_view kNotAFile = "`{}` is not a file this platform can play";
inline constexpr std::string_view kPlayerUnreadable = "cannot read `{}`: {}";
// How much of a player's file is kept decoded ahead of its voice.
inline constexpr std::uint64_t kStreamSeconds = 2;
// How often the decode thread tops up the players' buffers.
inline constexpr std::chrono::milliseconds kStreamRefill{20};

// Which output the backend plays through.
enum class OutputKind { Headless, Sdl };

// A backend on a new mixer and output: SDL's (falling back to the headless
// output, with a warning, when the device does not open) or the headless
// one, which mixes at the wall clock's pace. The output opens with the
// first sound request.
std::shared_ptr<qel_core::state::SoundBackend> make_backend(OutputKind output);

// A backend on `mixer`, playing through the output that `open_output` makes
// with the backend's listener of ended voices (tests hand a headless output
// they render themselves).
using OutputOpener = std::function<std::unique_ptr<os::audio::Output>(os::audio::EndedListener ended)>;
std::shared_ptr<qel_core::state::SoundBackend> make_backend(std::shared_ptr<os::audio::Mixer> mixer,
                                                            const OutputOpener& open_output);

}  // namespace qel_platform_windows::sound
