/*
 * Moves sound commands towards the platform and its reports back, and keeps the cache's accounts
 * when a loaded sound dies. Commands are wrapped in task records for the executor's queue. Reports
 * are decoded into typed events and pass through an AudioChannel, where the platform's thread
 * appends and the engine thread polls, leaving a waker when it finds nothing.
 */
#include "qel_core/executor/audio.h"

#include <array>
#include <atomic>
#include <utility>

#include "qel_core/records/element_event.h"
#include "qel_util/panic.h"

namespace qel_core::executor {

SoundData::~SoundData() { release_sound(*this); }

void release_sound(SoundData& sound) {
  std::shared_ptr<TaskExecutor> core = sound.core.lock();
  if (!core) return;
  SoundCache& sounds = core->sounds;
  // The flag marks the cache as in use. A release that arrives while other code is working on the
  // cache stops the program instead of changing the entries underneath it.
  if (sounds.borrowed) qel_util::invariant_stop(kQueueBorrowedMessage);
  sounds.borrowed = true;
  // The count is unsigned, so it is clamped: releasing 150 bytes from a total of 100 gives 0
  // rather than wrapping to a huge number.
  sounds.decoded_bytes = sound.bytes > sounds.decoded_bytes ? 0 : sounds.decoded_bytes - sound.bytes;
  auto it = sounds.entries.find(sound.key);
  // A load in progress under the key stays: it is a new sound of its own.
  if (it != sounds.entries.end() && it->second.resident()) sounds.entries.erase(it);
  // Cleared before the enqueue, so code reached by the notification can use the cache.
  sounds.borrowed = false;
  core->enqueue_and_notify(sound_record(sound_command::Unload{sound.id}));
}

void complete_pending(PendingSoundLoad& pending, std::variant<SoundDataRef, SoundError> outcome) {
  if (auto* data = std::get_if<SoundDataRef>(&outcome)) {
    pending.result = std::move(*data);
  } else {
    pending.result = std::move(std::get<SoundError>(outcome));
  }
  // The result is stored first because a woken waiter may read it. Swapping the list out lets a
  // waiter register again during the loop without disturbing the iteration.
  for (Waker& waker : std::exchange(pending.waiters, {})) waker.wake();
}

std::string_view event_code(AudioErrorKind kind) {
  switch (kind) {
    case AudioErrorKind::NotAllowed: return "not-allowed";
    case AudioErrorKind::Network: return "network";
    case AudioErrorKind::Decode: return "decode";
    case AudioErrorKind::NotSupported: return "not-supported";
    case AudioErrorKind::QuotaExceeded: return "quota-exceeded";
    case AudioErrorKind::Unavailable: return "unavailable";
    case AudioErrorKind::Failed: break;
  }
  return "failed";
}

std::optional<AudioEvent> audio_event_of(const records::AudioPayload& report) {
  namespace ev = audio_event;
  switch (report.event) {
    // Loaded needs a duration, so a missing one becomes the default value, whereas Load below
    // passes the absence on.
    case 0: return ev::Loaded{report.duration.value_or(records::Duration{}), report.bytes, report.detail != 0};
    case 1: return ev::Load{report.duration};
    case 2: return ev::Playing{};
    case 3: return ev::Paused{};
    case 4: return ev::Progress{report.position, report.duration};
    case 5: return ev::Buffer{report.detail != 0};
    case 6: return ev::Ended{};
    case 7:
      // Checked before the cast: Failed is the last kind, so 0 to 6 pass and 7 upwards yields no
      // event.
      if (report.detail > static_cast<uint8_t>(AudioErrorKind::Failed)) return std::nullopt;
      return ev::Failed{static_cast<AudioErrorKind>(report.detail), report.message};
    default: return std::nullopt;
  }
}

AudioChannel::Received AudioChannel::receive(const Waker& waker) {
  qel_util::NamedLock::Guard guard = lock_.take();
  // Events come before the closed flag, so what was sent before close is still delivered.
  if (!events_.empty()) {
    AudioEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  if (closed_) return Closed{};
  // Stored under the same lock as the empty check, so a send cannot slip in between and leave the
  // reader asleep.
  waker_ = waker;
  return Pending{};
}

void AudioChannel::send(AudioEvent event) {
  std::optional<Waker> waker;
  {
    qel_util::NamedLock::Guard guard = lock_.take();
    if (closed_) return;
    events_.push_back(std::move(event));
    // Taking the waker out makes it good for one wake; the reader leaves a new one with its next
    // pending receive. It is called after the lock is released, so a reader that polls at once
    // does not block on it.
    waker = std::exchange(waker_, std::nullopt);
  }
  if (waker) waker->wake();
}

void AudioChannel::close() {
  std::optional<Waker> waker;
  {
    qel_util::NamedLock::Guard guard = lock_.take();
    closed_ = true;
    waker = std::exchange(waker_, std::nullopt);
  }
  if (waker) waker->wake();
}

uint32_t command_id(const SoundCommand& command) {
  return std::visit([](const auto& c) { return c.id; }, command);
}

std::string_view command_name(const SoundCommand& command) {
  // Indexed by the variant's position, so the names must keep the order of SoundCommand: Seek is
  // alternative 9 and so is its name.
  static constexpr std::array<std::string_view, std::variant_size_v<SoundCommand>> kNames = {
      "Load", "LoadUrl", "Play", "Stop", "Unload", "Open", "Preload", "Resume", "Pause", "Seek", "Set", "Close"};
  return kNames[command.index()];
}

// The pointer leads into the command itself and is valid only while that command exists and keeps
// its alternative.
const AudioChannelRef* command_channel(const SoundCommand& command) {
  if (const auto* open = std::get_if<sound_command::Open>(&command)) return &open->channel;
  if (const auto* load = std::get_if<sound_command::Load>(&command)) return &load->channel;
  if (const auto* load = std::get_if<sound_command::LoadUrl>(&command)) return &load->channel;
  return nullptr;
}

TaskRecord sound_record(SoundCommand command) {
  TaskRecord record;
  record.kind = TaskRecord::Kind::Sound;
  // Read before the next line moves the command away.
  record.id = command_id(command);
  record.payload = std::make_shared<SoundRequest>(SoundRequest{std::move(command)});
  return record;
}

uint32_t next_sound_id() {
  static std::atomic<uint32_t> counter{1};
  // Relaxed order is enough because only the uniqueness of the number matters, not the order of
  // other memory. The first caller gets 1.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

uint64_t count_live_entries(const SoundCache& sounds) {
  uint64_t live = 0;
  for (const auto& [key, entry] : sounds.entries) {
    if (const auto* weak = std::get_if<std::weak_ptr<SoundData>>(&entry.data)) {
      // An expired entry may still sit in the map, so the map's size can exceed this count.
      if (!weak->expired()) ++live;
    } else {
      ++live;
    }
  }
  return live;
}

}  // namespace qel_core::executor
