/*
 * Loads one sound as a polled state machine: it checks the grants, asks whether the platform can
 * play sound, works out a cache key, and then shares what the cache holds or obtains the encoded
 * sound and has the platform decode it. Loads of one key meet in the executor's SoundCache, where
 * the first becomes the owner and later ones wait on its pending entry. An owner settles the cache
 * entry before its waiters, whether it succeeds, fails or is destroyed halfway. The cache is
 * borrowed in short scopes that must not nest. The free functions sniff formats, build keys and
 * put events and errors into words.
 */
#include "qel_core/audio/sound_load.h"

#include <mutex>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/denied_message.h"
#include "qel_core/audio/player.h"
#include "qel_core/executor/requests.h"
#include "qel_core/image/loader.h"
#include "qel_core/style/asset_url.h"
#include "qel_core/url/data_key.h"
#include "qel_util/panic.h"

namespace qel_core::audio {

namespace {

using executor::AudioErrorKind;
using executor::SoundError;
namespace cmd = executor::sound_command;
namespace ev = executor::audio_event;

constexpr std::string_view kMediaItemPrefix = "content://media/";
constexpr std::string_view kDataPrefix = "data:";

SoundError error_of(AudioErrorKind kind, std::string message, std::optional<std::string> permission = std::nullopt) {
  return SoundError{std::move(message), std::move(permission), kind};
}

SoundError too_many_bytes(std::string_view label, uint64_t size) {
  return error_of(AudioErrorKind::QuotaExceeded, fmt::format(fmt::runtime(kTooManyBytes), label, size, kMaxSoundBytes));
}

bool is_media_item(std::string_view text) {
  if (text.size() < kMediaItemPrefix.size()) return false;
  for (size_t i = 0; i < kMediaItemPrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMediaItemPrefix[i]) return false;
  }
  // The prefix must end on a character boundary: the next byte may not
  // continue a UTF-8 sequence.
  return text.size() == kMediaItemPrefix.size() ||
         (static_cast<unsigned char>(text[kMediaItemPrefix.size()]) & 0xC0) != 0x80;
}

// Whether a failed read of the source is the network's fault.
bool is_remote(const image::ImageSource& source) { return std::holds_alternative<image::UriSource>(source); }

// The image loader's answer, handed over from its I/O thread.
struct ReadSlot {
  // Guards both fields below, because the loader completes on its I/O thread while the load is
  // polled on another.
  std::mutex mutex;
  std::optional<image::LoadResult> result;
  std::optional<executor::Waker> waker;
};

void read_slot_complete(const std::shared_ptr<ReadSlot>& slot, image::LoadResult result) {
  std::optional<executor::Waker> waker;
  {
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
    // The result is stored and the waker taken under one lock, so a poll either sees the result or
    // has left its waker before this point; no wake-up is lost between the two.
    waker = std::exchange(slot->waker, std::nullopt);
  }
  // Woken after the lock is released, so a poll that starts at once on another thread does not
  // block on the mutex.
  if (waker) waker->wake();
}

// The cache under its borrow flag.
class CacheBorrow {
 public:
  explicit CacheBorrow(executor::SoundCache& cache) : cache_(cache) {
    // This is a check and not a lock: a second borrow while one is open stops the program. Code
    // inside a borrow must therefore not call anything that borrows the cache again.
    if (cache_.borrowed) qel_util::invariant_stop(executor::kQueueBorrowedMessage);
    cache_.borrowed = true;
  }
  ~CacheBorrow() { cache_.borrowed = false; }
  CacheBorrow(const CacheBorrow&) = delete;
  CacheBorrow& operator=(const CacheBorrow&) = delete;
  executor::SoundCache* operator->() { return &cache_; }

 private:
  executor::SoundCache& cache_;
};

std::string format_seconds(double value, std::string_view unit) { return fmt::format("{}{}", value, unit); }

}  // namespace

std::string_view sniff_audio_mime(std::span<const uint8_t> b) {
  // The length is tested first, so input too short for a tag gives false and is not read past its
  // end.
  auto at = [&](size_t offset, std::string_view tag) {
    return b.size() >= offset + tag.size() &&
           std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char t, uint8_t c) { return static_cast<uint8_t>(t) == c; });
  };
  // RIFF is a container with other uses, so the form name at offset 8 has to match as well; FORM
  // below is treated the same way.
  if (b.size() >= 12 && at(0, "RIFF") && at(8, "WAVE")) return "audio/wav";
  if (b.size() >= 12 && at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "audio/aiff";
  if (at(0, "caff")) return "audio/x-caf";
  if (at(0, "fLaC")) return "audio/flac";
  if (at(0, "OggS")) return "audio/ogg";
  if (at(4, "ftyp")) return "audio/mp4";
  if (at(0, "ID3")) return "audio/mpeg";
  // Must come before the wider test below, which would also accept these bytes. For 0xF1 the mask
  // gives 0xF0, so it is AAC; for 0xFB it gives 0xF2, so it falls through to MPEG.
  if (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return "audio/aac";
  if (b.size() >= 2 && b[0] == 0xFF && b[1] >= 0xE0) return "audio/mpeg";
  return "application/octet-stream";
}

// The key is computed from the bytes alone, so equal bytes passed by two callers meet in one cache
// entry.
std::string script_bytes_key(std::span<const uint8_t> bytes) { return url::data_key_url(sniff_audio_mime(bytes), bytes); }

// Picks the largest unit that gives at least one: {1, 500000000} is "1.5s", {0, 2500000} is
// "2.5ms", {0, 1500} is "1.5µs", and zero is "0ns".
std::string duration_text(records::Duration d) {
  const double secs = d.as_secs_f64();
  if (d.secs >= 1) return format_seconds(secs, "s");
  if (d.nanos >= 1'000'000) return format_seconds(d.nanos / 1e6, "ms");
  if (d.nanos >= 1'000) return format_seconds(d.nanos / 1e3, "µs");
  return fmt::format("{}ns", d.nanos);
}

std::string audio_event_text(const executor::AudioEvent& event) {
  auto optional = [](const std::optional<records::Duration>& d) {
    return d ? fmt::format("Some({})", duration_text(*d)) : std::string("None");
  };
  return std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Loaded>) {
          return fmt::format("Loaded {{ duration: {}, bytes: {}, truncated: {} }}", duration_text(e.duration), e.bytes,
                             e.truncated);
        } else if constexpr (std::is_same_v<E, ev::Load>) {
          return fmt::format("Load {{ duration: {} }}", optional(e.duration));
        } else if constexpr (std::is_same_v<E, ev::Playing>) {
          return "Playing";
        } else if constexpr (std::is_same_v<E, ev::Paused>) {
          return "Paused";
        } else if constexpr (std::is_same_v<E, ev::Progress>) {
          return fmt::format("Progress {{ position: {}, duration: {} }}", duration_text(e.position),
                             optional(e.duration));
        } else if constexpr (std::is_same_v<E, ev::Buffer>) {
          return fmt::format("Buffer {{ buffering: {} }}", e.buffering);
        } else if constexpr (std::is_same_v<E, ev::Ended>) {
          return "Ended";
        } else {
          // Indexed by the numeric value of the error kind, so the names must stay in the order of
          // the enum, and a kind added there needs a name here. This branch takes each event type
          // not named above and reads its error and message, so a new type without those fields
          // does not compile.
          static constexpr std::string_view kKinds[] = {"NotAllowed",    "Network",     "Decode", "NotSupported",
                                                        "QuotaExceeded", "Unavailable", "Failed"};
          return fmt::format("Failed {{ error: {}, message: \"{}\" }}", kKinds[static_cast<size_t>(e.error)],
                             e.message);
        }
      },
      event);
}

system::ServiceError sound_error_to_script(SoundError error, std::string_view resource) {
  std::optional<std::string_view> permission;
  // The view points into error, which is this function's own copy and lives until the return.
  // Moving the message out below leaves the permission string alone.
  if (error.permission) permission = *error.permission;
  return media_failure_error(std::move(error.message), error.kind, permission, resource);
}

// The steps of one load, in order; each poll resumes where the last one
// stopped.
struct SoundLoad::State {
  // Waiting belongs to loads that share another's work; Reading and Answer belong to owners.
  // Answer also means that the platform has been sent this id, which the destructor relies on.
  enum class Step : uint8_t { Start, Availability, Waiting, Reading, Answer, Done };
  enum class Kind : uint8_t { Resolved, DataUri, ScriptBytes, MediaItem };

  SoundSource source;
  SoundLoadContext context;
  Step step = Step::Start;
  // Weak, so that a load in progress does not keep the executor alive. It is empty until the first
  // poll.
  std::weak_ptr<executor::TaskExecutor> core;
  std::optional<executor::ByteQuery> availability;
  Kind kind = Kind::Resolved;
  std::string text;     // the text to load (normalised, maybe rewritten)
  std::string display;  // the text as given, or the bytes' key
  std::string key;
  // Set for Kind::Resolved alone; the other kinds do not go through the image loader.
  std::optional<image::ImageSource> resolved;
  std::shared_ptr<executor::PendingSoundLoad> pending;
  // True from the moment join_cache puts the pending entry into the cache until finish_owner
  // settles it.
  bool owner = false;
  uint32_t id = 0;
  std::shared_ptr<ReadSlot> read;
  image::LoadHandle read_handle;
  executor::AudioChannelRef channel;

  State(SoundSource s, SoundLoadContext c) : source(std::move(s)), context(std::move(c)) {}

  // The owner let go before its outcome: its waiters fail and the key is
  // free for a later load. A load the platform was sent is unloaded, so
  // that the sound it decodes (or has decoded) does not stay there.
  ~State() {
    read_handle.cancel();
    // A load that only waits, was refused early or is already done has no entry to settle.
    if (!owner || step == Step::Done) return;
    if (step == Step::Answer) send(cmd::Unload{id});
    finish_owner(error_of(AudioErrorKind::Failed, std::string(kLoadCancelled)));
  }

  void send(executor::SoundCommand command) const {
    // A command for an executor that is gone is dropped without an error, so the destructor can
    // send without checking.
    if (std::shared_ptr<executor::TaskExecutor> executor = core.lock()) {
      executor->enqueue_and_notify(executor::sound_record(std::move(command)));
    }
  }

  // The owner's last step: the cache learns the outcome, then the waiters.
  void finish_owner(std::variant<executor::SoundDataRef, SoundError> outcome) {
    // Cleared first so that the destructor cannot settle the same entry a second time.
    owner = false;
    if (std::shared_ptr<executor::TaskExecutor> executor = core.lock()) {
      CacheBorrow cache(executor->sounds);
      if (const auto* data = std::get_if<executor::SoundDataRef>(&outcome)) {
        // Replaces the pending entry with a weak pointer: the cache finds the sound while somebody
        // holds it, but does not keep it alive.
        cache->entries[key] = executor::SoundCache::Entry{std::weak_ptr<executor::SoundData>(*data)};
      } else {
        // Failures are not cached. The entry is removed and the next load of the key starts
        // afresh, while present waiters still reach the error through their own pointer to the
        // pending load.
        auto it = cache->entries.find(key);
        if (it != cache->entries.end() && !it->second.resident()) cache->entries.erase(it);
      }
    }
    // The borrow has ended by now, so a load set going by this completion can borrow the cache
    // itself.
    executor::complete_pending(*pending, std::move(outcome));
  }

  SoundOutcome done(std::variant<executor::SoundDataRef, SoundError> outcome) {
    // Passes a copy, because the outcome is still needed for this load's own answer below.
    if (owner) finish_owner(outcome);
    step = Step::Done;
    if (auto* data = std::get_if<executor::SoundDataRef>(&outcome)) return std::move(*data);
    return std::unexpected(std::move(std::get<SoundError>(outcome)));
  }
  SoundOutcome fail(SoundError error) { return done(std::move(error)); }

  // The grant and the classification's inputs; an error ends the load.
  std::optional<SoundError> check_grant() {
    // The runtime's grants are read without a null test, so they must be set before the first
    // poll.
    const access::GrantScope& grants = *context.runtime.grants;
    const bool granted = access::audio_granted(grants);
    auto not_granted = [] {
      return error_of(AudioErrorKind::NotAllowed, std::string(kSoundNotGranted), std::string("audio"));
    };
    if (const auto* bytes = std::get_if<SharedBytes>(&source)) {
      // Bytes from a script name no source, so the audio flag is all they need.
      if (!granted) return not_granted();
      (void)bytes;
      return std::nullopt;
    }
    const std::string& given = std::get<std::string>(source);
    display = given;
    text = normalize_source(given);
    // Tested before the source is looked at: a load that lacks both grants is told about the audio
    // one.
    if (!granted) return not_granted();
    static const access::ReadRoots kNoRoots;
    const access::ReadRoots& roots = context.runtime.read_roots ? *context.runtime.read_roots : kNoRoots;
    MediaDecision decision = context.check_media ? context.check_media(grants, roots, text) : MediaDecision{true, {}};
    if (!decision.granted) {
      const std::string section(access::media_source_permission(text, std::nullopt));
      return error_of(AudioErrorKind::NotAllowed,
                      fmt::format(fmt::runtime(kSourceRefused), given, section,
                                  access::media_source_hint(text, std::nullopt)),
                      section);
    }
    // Changes what is loaded and, through classify, the cache key. display keeps the caller's
    // spelling for the messages.
    if (decision.rewritten) text = std::move(*decision.rewritten);
    return std::nullopt;
  }

  std::optional<SoundError> classify() {
    if (const auto* bytes = std::get_if<SharedBytes>(&source)) {
      // Refuses oversized bytes before a key is computed from them.
      if ((*bytes)->size() > kMaxSoundBytes) return too_many_bytes(kScriptBytesLabel, (*bytes)->size());
      kind = Kind::ScriptBytes;
      key = script_bytes_key(**bytes);
      display = key;
      return std::nullopt;
    }
    if (text.starts_with(kDataPrefix)) {
      kind = Kind::DataUri;
      key = text;
    } else if (is_media_item(text)) {
      kind = Kind::MediaItem;
      key = text;
    } else {
      resolved = style::resolve_asset_url(context.runtime.assets, text);
      if (!resolved) return error_of(AudioErrorKind::NotSupported, fmt::format(fmt::runtime(kNoSoundAt), text));
      kind = Kind::Resolved;
      // The key comes from the resolved source and not from the text, so spellings that resolve
      // alike share one load.
      key = image::source_key(*resolved);
    }
    return std::nullopt;
  }

  // Shares a load of the key or becomes its owner; an answer when the
  // cache already has one.
  std::optional<SoundOutcome> join_cache() {
    std::shared_ptr<executor::TaskExecutor> executor = core.lock();
    if (!executor) qel_util::invariant_stop(kNoExecutor);
    CacheBorrow cache(executor->sounds);
    auto it = cache->entries.find(key);
    if (it != cache->entries.end()) {
      if (auto* weak = std::get_if<std::weak_ptr<executor::SoundData>>(&it->second.data)) {
        // Locking yields a strong reference or null in one step. If the sound has died, control
        // goes on to a new load, whose pending entry overwrites the dead one.
        if (executor::SoundDataRef alive = weak->lock()) {
          step = Step::Done;
          return SoundOutcome(std::move(alive));
        }
      } else {
        pending = std::get<std::shared_ptr<executor::PendingSoundLoad>>(it->second.data);
        // No answer yet, but poll falls through to the Waiting step in the same call, where the
        // result is read or the waker is left.
        step = Step::Waiting;
        return std::nullopt;
      }
    }
    // Comes after the lookup, so sharing a sound is never refused for the limit. The new entry is
    // not in the map yet, hence >=: with the limit already reached, one more would exceed it.
    if (executor::count_live_entries(*cache.operator->()) >= executor::kMaxLiveSounds) {
      step = Step::Done;
      return std::unexpected(error_of(AudioErrorKind::QuotaExceeded,
                                      fmt::format(fmt::runtime(executor::kTooManySounds), executor::kMaxLiveSounds)));
    }
    pending = std::make_shared<executor::PendingSoundLoad>();
    cache->entries[key] = executor::SoundCache::Entry{pending};
    owner = true;
    return std::nullopt;
  }

  // Sends the Load of the encoded bytes, or ends with their fault.
  std::optional<SoundOutcome> send_load(SharedBytes bytes) {
    // Data URIs and loaded files meet the size limit here for the first time; script bytes were
    // already measured in classify.
    if (bytes->size() > kMaxSoundBytes) {
      return fail(too_many_bytes(fmt::format("`{}`", display), bytes->size()));
    }
    channel = std::make_shared<executor::AudioChannel>();
    send(cmd::Load{id, std::move(bytes), display, kMaxSoundDuration, channel});
    step = Step::Answer;
    return std::nullopt;
  }

  // From the id on: the bytes of the kind, then the platform's answer.
  std::optional<SoundOutcome> start_owned(const executor::Waker& waker) {
    // Drawn here, so cache hits, waiting loads and early refusals use up no id.
    id = executor::next_sound_id();
    switch (kind) {
      case Kind::MediaItem:
        channel = std::make_shared<executor::AudioChannel>();
        // The platform fetches this one itself, so the byte limit travels with the command instead
        // of being checked by send_load.
        send(cmd::LoadUrl{id, text, kMaxSoundBytes, kMaxSoundDuration, channel});
        step = Step::Answer;
        // Polls the new channel at once. That leaves the waker there; returning without it would
        // let the answer arrive with nobody woken.
        return answer(waker);
      case Kind::DataUri: {
        auto decoded = image::decode_data_uri(text);
        if (!decoded) return fail(error_of(AudioErrorKind::NotSupported, std::move(decoded.error())));
        // send_load gives a value when it has failed and ended the load; an empty result means
        // that the command is on its way.
        if (auto out = send_load(std::make_shared<const std::vector<uint8_t>>(std::move(decoded->bytes)))) return out;
        return answer(waker);
      }
      case Kind::ScriptBytes:
        if (auto out = send_load(std::get<SharedBytes>(source))) return out;
        return answer(waker);
      case Kind::Resolved: {
        // The callback holds its own reference to the slot, so it can still complete after this
        // load has been destroyed.
        read = std::make_shared<ReadSlot>();
        step = Step::Reading;
        read_handle = image::submit(
            *resolved, 1, [slot = read](image::LoadResult result) { read_slot_complete(slot, std::move(result)); }, {},
            context.runtime.web);
        return read_answer(waker);
      }
    }
    return std::nullopt;
  }

  std::optional<SoundOutcome> read_answer(const executor::Waker& waker) {
    std::optional<image::LoadResult> result;
    {
      std::lock_guard lock(read->mutex);
      if (!read->result) {
        // Stored under the lock that also showed the result to be missing, so a completion
        // arriving now finds this waker.
        read->waker = waker;
        return std::nullopt;
      }
      result = std::move(read->result);
    }
    read_handle.cancel();
    // Two ways to have no bytes: the loader reports an error, whose text is passed on, or it
    // succeeds with a null value, which is worded as no sound at that source.
    if (!*result || !**result) {
      const AudioErrorKind why = is_remote(*resolved) ? AudioErrorKind::Network : AudioErrorKind::NotSupported;
      return fail(error_of(why, *result ? fmt::format(fmt::runtime(kNoSoundAt), display) : std::move(result->error())));
    }
    if (auto out = send_load(std::move(**result))) return out;
    return answer(waker);
  }

  std::optional<SoundOutcome> answer(const executor::Waker& waker) {
    executor::AudioChannel::Received received = channel->receive(waker);
    if (std::holds_alternative<executor::AudioChannel::Pending>(received)) return std::nullopt;
    if (std::holds_alternative<executor::AudioChannel::Closed>(received)) {
      return fail(error_of(AudioErrorKind::Failed, std::string(kDidNotLoad)));
    }
    executor::AudioEvent event = std::move(std::get<executor::AudioEvent>(received));
    if (auto* loaded = std::get_if<ev::Loaded>(&event)) {
      // The limit itself is allowed: exactly kMaxSoundDuration.secs passes and one nanosecond more
      // does not. A truncated sound is refused whatever duration it reports.
      const bool too_long = loaded->truncated || loaded->duration.secs > kMaxSoundDuration.secs ||
                            (loaded->duration.secs == kMaxSoundDuration.secs && loaded->duration.nanos > 0);
      if (too_long) {
        // Sent here because fail moves the step to Done, after which the destructor no longer
        // unloads anything.
        send(cmd::Unload{id});
        return fail(error_of(AudioErrorKind::QuotaExceeded,
                             fmt::format(fmt::runtime(kTooLong), display, kMaxSoundDuration.secs)));
      }
      std::shared_ptr<executor::TaskExecutor> executor = core.lock();
      if (!executor) return fail(error_of(AudioErrorKind::Failed, std::string(kDidNotLoad)));
      bool admitted = false;
      {
        // The braces end this borrow before done is called below, since finish_owner borrows the
        // cache again and a nested borrow stops the program.
        CacheBorrow cache(executor->sounds);
        // Compares with the room left, as adding the two sizes could overflow; the first test
        // keeps the subtraction from going below zero. Were the budget 100 with 70 in use, 30 more
        // would fit and 31 would not.
        if (loaded->bytes <= kDecodedBudget && cache->decoded_bytes <= kDecodedBudget - loaded->bytes) {
          cache->decoded_bytes += loaded->bytes;
          admitted = true;
        }
      }
      if (!admitted) {
        send(cmd::Unload{id});
        return fail(error_of(AudioErrorKind::QuotaExceeded, fmt::format(fmt::runtime(kOverBudget), kDecodedBudget)));
      }
      // Every field is filled before done, which hands the same object to the waiters.
      auto data = std::make_shared<executor::SoundData>();
      data->key = key;
      data->duration = loaded->duration;
      data->core = core;
      data->bytes = loaded->bytes;
      data->id = id;
      return done(std::move(data));
    }
    // Runs for a Failed event as well as for an unexpected one, so the platform is told to drop
    // the id in both cases.
    send(cmd::Unload{id});
    if (auto* failed = std::get_if<ev::Failed>(&event)) {
      return fail(error_of(failed->error, std::move(failed->message)));
    }
    return fail(error_of(AudioErrorKind::Failed, fmt::format(fmt::runtime(kOtherAnswer), audio_event_text(event))));
  }

  std::optional<SoundOutcome> poll(const executor::Waker& waker) {
    switch (step) {
      case Step::Start: {
        // Taken at the first poll and not in the constructor, so it is the executor current at
        // that poll that serves the load.
        core = executor::current_executor();
        if (std::optional<SoundError> refused = check_grant()) return fail(std::move(*refused));
        availability.emplace(executor::query_core());
        step = Step::Availability;
        // The query has to be polled in this same call, or it would have no waker to call when the
        // answer comes.
        [[fallthrough]];
      }
      case Step::Availability: {
        std::optional<std::expected<uint8_t, std::string>> answered = availability->poll(waker);
        if (!answered) return std::nullopt;
        availability.reset();
        if (!*answered) return fail(error_of(AudioErrorKind::Failed, std::move(answered->error())));
        // An answer of zero ends the load before the source is classified or the cache is touched.
        if (**answered == 0) return fail(error_of(AudioErrorKind::Unavailable, std::string(kNothingPlaysSound)));
        if (std::optional<SoundError> refused = classify()) return fail(std::move(*refused));
        if (std::optional<SoundOutcome> cached = join_cache()) return cached;
        if (owner) return start_owned(waker);
        [[fallthrough]];
      }
      case Step::Waiting: {
        // The result may already be there at the first look. It is copied, not moved, because
        // other waiters read the same one.
        if (auto* data = std::get_if<executor::SoundDataRef>(&pending->result)) return done(*data);
        if (auto* error = std::get_if<SoundError>(&pending->result)) return fail(*error);
        pending->waiters.push_back(waker);
        return std::nullopt;
      }
      case Step::Reading: return read_answer(waker);
      case Step::Answer: return answer(waker);
      // The outcome is handed out once; a poll after that returns nothing and stores no waker.
      case Step::Done: break;
    }
    return std::nullopt;
  }
};

// Starts nothing: the grant check and all later work wait for the first poll.
SoundLoad::SoundLoad(SoundSource source, SoundLoadContext context)
    : state_(std::make_unique<State>(std::move(source), std::move(context))) {}
SoundLoad::SoundLoad(SoundLoad&&) noexcept = default;
// Assigning over an unfinished owner destroys its State, which cancels that load and fails its
// waiters. The moved-from object has no State left and must not be polled.
SoundLoad& SoundLoad::operator=(SoundLoad&&) noexcept = default;
SoundLoad::~SoundLoad() = default;

std::optional<SoundOutcome> SoundLoad::poll(const executor::Waker& waker) { return state_->poll(waker); }

}  // namespace qel_core::audio
