// Short sounds loaded on the engine thread: the source `Sound.load` was
// given (a text or script bytes) is granted, classified and keyed, its
// encoded bytes read (through the image loader, from a `data:` URI, or the
// script's own), and a Load sent to the platform's sound backend, whose
// first answer is judged against fixed limits: 8 MiB encoded, 5 s long,
// 16 MiB decoded for all of a core's sounds together, 64 sounds loading or
// loaded at once. Loads of one key share one platform load: the first is
// the owner, the others wait on its `PendingSoundLoad` and receive the very
// same `SoundData` or a copy of its error; a key whose sound is still held
// is answered from the cache without asking the platform. Whenever the
// platform answered a load that is then refused, its id is unloaded.
//
// Engine thread only; the loader's I/O thread and the platform's sound
// thread reach a load only through its read slot and its reply channel.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/executor/audio.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"
#include "qel_core/runtime/context.h"
#include "qel_core/system/service_error.h"

namespace qel_core::audio {

inline constexpr uint64_t kMaxSoundBytes = 8'388'608;
inline constexpr records::Duration kMaxSoundDuration{5, 0};
inline constexpr uint64_t kDecodedBudget = 16'777'216;

inline constexpr std::string_view kTooManyBytes = "{} is {} bytes: a sound is at most {}";
inline constexpr std::string_view kScriptBytesLabel = "the sound's bytes";
inline constexpr std::string_view kNoSoundAt = "no sound at `{}`";
inline constexpr std::string_view kSourceRefused = "`{}` is not granted by capabilities.{}: {}";
inline constexpr std::string_view kNothingPlaysSound = "nothing plays sound here";
inline constexpr std::string_view kTooLong = "`{}` is longer than {} s: play it with an AudioPlayer";
inline constexpr std::string_view kOverBudget = "the sounds loaded would take more than {} bytes decoded";
inline constexpr std::string_view kOtherAnswer = "the platform answered a load with {}";
inline constexpr std::string_view kDidNotLoad = "the sound did not load";
inline constexpr std::string_view kLoadCancelled = "the load was cancelled";
inline constexpr std::string_view kSoundReadPoisoned = "sound read";

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// What `Sound.load` received: a text, or the bytes of a Uint8Array.
using SoundSource = std::variant<std::string, SharedBytes>;

// The MIME type the first bytes of an encoded sound suggest;
// "application/octet-stream" when none does.
std::string_view sniff_audio_mime(std::span<const uint8_t> bytes);

// The cache key of script bytes: "data:" + their sniffed MIME type +
// ";qel-key=" + 32 hex digits of their digest.
std::string script_bytes_key(std::span<const uint8_t> bytes);

// The media grant of a normalised source text: refused, or granted
// (rewritten when the check names another text to load).
struct MediaDecision {
  bool granted = false;
  std::optional<std::string> rewritten;
};
using MediaCheck = std::function<MediaDecision(const access::GrantScope&, const access::ReadRoots&, std::string_view)>;

// What a load reads with: the engine thread's runtime context (grants,
// read roots, assets, web loader) and the media grant check of sources.
struct SoundLoadContext {
  runtime::RuntimeContext runtime;
  MediaCheck check_media;
};

using SoundOutcome = std::expected<executor::SoundDataRef, executor::SoundError>;

// One load of a sound, polled by the task that awaits it: ready once with
// the shared sound or the error. Dropping the owner of a load before it
// ends fails its waiters with "the load was cancelled".
class SoundLoad {
 public:
  SoundLoad(SoundSource source, SoundLoadContext context);
  SoundLoad(SoundLoad&&) noexcept;
  SoundLoad& operator=(SoundLoad&&) noexcept;
  ~SoundLoad();
  std::optional<SoundOutcome> poll(const executor::Waker& waker);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The script error of a failed load: ERR_ACCESS_DENIED with `permission`
// and `resource` for a refusal, else an Error with the kind's code.
system::ServiceError sound_error_to_script(executor::SoundError error, std::string_view resource);

// The text form of a platform report ("Loaded { duration: 1.5s, ... }").
std::string audio_event_text(const executor::AudioEvent& event);
// A duration as a decimal number in its largest unit ("1.5s", "250ms").
std::string duration_text(records::Duration duration);

}  // namespace qel_core::audio
