// The run queue's login item requests (kind 23) and sound requests (kind
// 33), and the grant check of the media sources components name.
//
// Login item: without the `application` grant a query answers false and a
// change fails as not granted; a run without a login item (no backend)
// answers a query false and fails a change as unsupported. Otherwise the
// request goes, in order, to the `qel-login-item` thread, started on the
// first such request (a failed start is logged, answered as a failure and
// tried again by the next request), and an executor task waits for the
// answer: the status 0 reads as enabled, 3 fails a change as unsupported,
// any other as disabled.
//
// Sound: a command that opens a player or a load (Open, Load, LoadUrl)
// needs the `audio` grant and, for a source, the media grant of that
// source; a refusal is a Failed report (NotAllowed) on its channel, which
// is then closed, and one warning per text. With nothing that plays sound
// the channel hears Failed (Unavailable) "nothing plays sound here" and is
// closed. A granted one registers its channel under its id (releasing one
// registered before) and goes to the sound backend. Any other command
// reaches the backend when its id is registered (Unload and Close close the
// channel and end the registration); one for an unknown id is dropped. The
// availability question answers 1 when a backend can play.
//
// Engine thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qel_core/commands/media_grant.h"
#include "qel_core/executor/task.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::requests {

inline constexpr std::string_view kLoginItemTarget = "qel_core::frame::requests::login_item";
inline constexpr std::string_view kSoundTarget = "qel_core::frame::requests::sound";
inline constexpr std::string_view kLoginItemThread = "qel-login-item";
inline constexpr std::string_view kLoginItemStartFailed = "cannot start the login item's thread: {}";
inline constexpr std::string_view kLoginItemNotStarted = "cannot start the login item's thread";
inline constexpr std::string_view kLoginItemStopped = "the login item's thread stopped before it answered";
inline constexpr std::string_view kLoginItemBackendPanicked = "the login item's backend panicked";

inline constexpr std::string_view kSoundNotGranted = "sound is not granted";
inline constexpr std::string_view kSoundNotGrantedWarning =
    "sound is not granted: add `\"audio\": true` to capabilities in qel.json";
inline constexpr std::string_view kSoundSourceNotGranted = "the source is not granted by capabilities.{}";
inline constexpr std::string_view kSoundSourceWarning = "`{}` is not granted by capabilities.{}: {}";
inline constexpr std::string_view kNothingPlaysSound = "nothing plays sound here";

// The body of the login item's thread: carries the requests out in
// arrival order on the backend and answers each; a failure escaping the
// backend answers "the login item's backend panicked". Ends when every
// sender is gone.
void run_login_item_thread(qel_util::Receiver<state::LoginItemMessage> receiver,
                           std::shared_ptr<state::LoginItemBackend> backend);

// The media grant of a source a component names, under the application's
// grants and read roots.
commands::MediaGrant grant_media_source(const state::CoreState& core, std::string_view source);

// Carries out the record when it is one of kinds 23 and 33; answers
// whether it was.
bool run_device_request(state::CoreState& core, executor::TaskRecord& record);

}  // namespace qel_core::frame::requests
