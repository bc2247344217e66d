/*
 * Runs sound loads against a scripted platform and checks the outcome, the commands sent and the
 * executor's counts. The fixture's request runner answers the availability question, logs each
 * sound command and keeps every load's reply channel, so a test picks what the platform answers
 * and when. A load runs as an executor task that fills a shared slot; after sending or closing on
 * a kept channel, the test runs the executor before it looks at the slot. Dropping the last
 * outcome of a sound gives its bytes back at once, while its Unload is logged after a further run.
 */
#include "qel_core/audio/sound_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "qel_core/image/loader.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::audio {
namespace {

namespace cmd = executor::sound_command;
namespace ev = executor::audio_event;
using executor::AudioErrorKind;

// Equal size and fill give equal bytes and so one cache key; tests that need separate sounds pass
// different fills.
SharedBytes bytes_of(size_t size, uint8_t fill = 0) {
  return std::make_shared<const std::vector<uint8_t>>(size, fill);
}

// The engine thread with a scripted platform: it answers the availability
// question with `plays`, records every sound command as "Name hint" (the
// ids are process-wide, so they are kept apart) and answers each Load with
// what `answer` makes of it, or leaves it waiting when that is empty.
class SoundLoadTest : public ::testing::Test {
 protected:
  using Answer = std::function<std::optional<executor::AudioEvent>(const cmd::Load&)>;

  void SetUp() override {
    // A `SoundLoad` is handed no executor, so the one used here is installed through the current
    // runtime before any load starts.
    rt_.executor = executor_;
    reactive::set_current_runtime(&rt_);
    executor_->set_request_runner([this](executor::TaskRecord record) {
      // Questions are counted apart from commands, so a test can tell a refusal made before the
      // platform was asked (0) from a later one (1).
      if (auto* question = std::get_if<executor::ByteQuestion>(&record.payload)) {
        ++questions_;
        executor::complete_reply<std::uint8_t>(std::move(question->reply), plays_);
        return;
      }
      auto* request = std::get_if<std::shared_ptr<executor::SoundRequest>>(&record.payload);
      // A payload that is neither a question nor a sound request fails the test; the assertion
      // returns from this lambda alone.
      ASSERT_TRUE(request && *request);
      executor::SoundCommand& command = (*request)->command;
      const uint32_t id = executor::command_id(command);
      // One id is pushed for each text pushed to `sent_`, so `ids_[i]` belongs to `sent_[i]` until
      // a test clears `sent_`.
      ids_.push_back(id);
      if (auto* load = std::get_if<cmd::Load>(&command)) {
        sent_.push_back("Load " + load->hint);
        // Kept before any answer is sent, so that a test with an empty `answer_` can send or close
        // later.
        channels_[id] = load->channel;
        if (answer_) {
          if (std::optional<executor::AudioEvent> event = answer_(*load)) load->channel->send(std::move(*event));
        }
      } else if (auto* url = std::get_if<cmd::LoadUrl>(&command)) {
        // `answer_` is not consulted for an address load; the test must answer through
        // `channels_`.
        sent_.push_back(fmt::format("LoadUrl {} {}", url->url, url->max_bytes));
        channels_[id] = url->channel;
      } else {
        sent_.push_back(std::string(executor::command_name(command)));
      }
    });
  }
  // `rt_` dies with the fixture, so the current runtime must stop pointing to it first.
  void TearDown() override { reactive::set_current_runtime(nullptr); }

  // Reads `grants_` at the call, so a test that replaces it changes the next load; `check_media`
  // stays empty.
  SoundLoadContext context() const {
    SoundLoadContext out;
    out.runtime = runtime::default_context();
    out.runtime.grants = grants_;
    return out;
  }

  // Starts a load as a task of its own; the slot fills when it ends.
  std::shared_ptr<std::optional<SoundOutcome>> start(SoundSource source) { return start(std::move(source), context()); }
  std::shared_ptr<std::optional<SoundOutcome>> start(SoundSource source, SoundLoadContext with) {
    auto slot = std::make_shared<std::optional<SoundOutcome>>();
    auto load = std::make_shared<SoundLoad>(std::move(source), std::move(with));
    // The task owns the load through the lambda, so removing the task drops the `SoundLoad`, while
    // the slot lives on with the test.
    last_task_ = executor_->insert_task(executor::kCoreOwnerTag, executor::make_future([load, slot](const executor::Waker& w) {
      if (std::optional<SoundOutcome> out = load->poll(w)) {
        *slot = std::move(*out);
        return executor::Poll::Ready;
      }
      return executor::Poll::Pending;
    }));
    // One pass lets the load send its command and, when the runner answers at once, finish before
    // the slot is returned.
    run();
    return slot;
  }
  SoundOutcome load(SoundSource source) {
    auto slot = start(std::move(source));
    EXPECT_TRUE(slot->has_value()) << "the load did not end";
    // A load still pending has failed the test already; returning an error spares the caller an
    // access to an empty slot.
    if (!slot->has_value()) return std::unexpected(executor::SoundError{"pending", {}, AudioErrorKind::Failed});
    // Moved, not copied, so the caller holds the reference and dropping the result releases the
    // sound.
    return std::move(**slot);
  }
  void run() { executor_->run_ready(); }
  // Runs the executor until `done` holds (the loader's thread answers).
  void wait_until(const std::function<bool()>& done) {
    // Gives up after 1000 rounds of 2 ms, about two seconds, without failing, so callers must
    // assert the condition afterwards.
    for (int i = 0; i < 1000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      run();
    }
  }

  static Answer loaded(uint64_t bytes, records::Duration duration = {0, 100'000'000}, bool truncated = false) {
    // Captures by value, as the answer is kept in `answer_` long after the arguments are gone.
    return [=](const cmd::Load&) -> std::optional<executor::AudioEvent> {
      return ev::Loaded{duration, bytes, truncated};
    };
  }

  std::shared_ptr<executor::TaskExecutor> executor_ = std::make_shared<executor::TaskExecutor>();
  reactive::ReactiveRuntime rt_;
  access::SharedGrants grants_ = access::share_grants(access::allow_all_capabilities());
  uint8_t plays_ = 1;
  int questions_ = 0;
  Answer answer_ = loaded(1000);
  std::vector<std::string> sent_;
  std::vector<uint32_t> ids_;
  std::map<uint32_t, executor::AudioChannelRef> channels_;
  uint64_t last_task_ = 0;
};

TEST(SoundSniff, FirstMatchWins) {
  using namespace std::literals;
  struct Case {
    std::vector<uint8_t> bytes;
    std::string_view mime;
  };
  // The `sv` literals keep their embedded zeros; a plain C string would end `RIFF` after four
  // bytes.
  auto text = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // The table sits on the edges: `RIFF` needs all 12 bytes through `WAVE`, and a lone 0xFF says
  // nothing until the second byte picks AAC, MPEG or neither.
  const Case cases[] = {
      {{}, "application/octet-stream"},
      {{0xFF}, "application/octet-stream"},
      {text("RIFF\0\0\0\0WAVE"sv), "audio/wav"},
      {text("RIFF\0\0\0\0WAV"sv), "application/octet-stream"},  // 11 bytes
      {text("FORM\0\0\0\0AIFC"sv), "audio/aiff"},
      {text("caff"sv), "audio/x-caf"},
      {text("fLaC"sv), "audio/flac"},
      {text("OggS"sv), "audio/ogg"},
      {text("\0\0\0\0ftyp"sv), "audio/mp4"},
      {text("ID3"sv), "audio/mpeg"},
      {{0xFF, 0xF1}, "audio/aac"},
      {{0xFF, 0xFB}, "audio/mpeg"},
      {{0xFF, 0x10}, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sniff_audio_mime(c.bytes), c.mime) << fmt::format("{:02x}", fmt::join(c.bytes, " "));
  }
  const std::vector<uint8_t> wav = text("RIFF\0\0\0\0WAVEfmt "sv);
  const std::string key = script_bytes_key(wav);
  EXPECT_TRUE(key.starts_with("data:audio/wav;qel-key=")) << key;
  EXPECT_EQ(key.size(), std::string_view("data:audio/wav;qel-key=").size() + 32);
}

TEST_F(SoundLoadTest, ConcurrentLoadsOfOneTextShareOnePlatformLoad) {
  answer_ = nullptr;  // the platform answers later
  const std::string src = "data:audio/wav;base64,AAAA";
  auto first = start(src);
  auto second = start(src);
  EXPECT_EQ(sent_, (std::vector<std::string>{"Load " + src}));
  // One reply on the single channel must end both tasks: the first owns the load and the second
  // waits on it.
  channels_.begin()->second->send(ev::Loaded{{0, 250'000'000}, 4000, false});
  run();
  ASSERT_TRUE(first->has_value() && first->value());
  ASSERT_TRUE(second->has_value() && second->value());
  EXPECT_EQ(first->value()->get(), second->value()->get()) << "one SoundData, one id";
  EXPECT_EQ(first->value().value()->id, ids_[0]);

  // Loading it again while it is held sends nothing at all.
  sent_.clear();
  SoundOutcome again = load(src);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->value()->get());
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(executor_->sounds.decoded_bytes, 4000u);

  // Both go: the bytes come back and the id is unloaded once.
  again = std::unexpected(executor::SoundError{});
  // With `again` cleared above, these are the last of three references to one `SoundData`; the
  // finished tasks must have let go of their slots too.
  first.reset();
  second.reset();
  run();
  EXPECT_EQ(sent_, (std::vector<std::string>{"Unload"}));
  EXPECT_EQ(executor_->sounds.decoded_bytes, 0u);
  EXPECT_TRUE(executor_->sounds.entries.empty());
}

TEST_F(SoundLoadTest, ConcurrentLoadsFailAlikeAndTheRefusedLoadIsUnloaded) {
  answer_ = nullptr;
  auto first = start(std::string("data:audio/wav,xyz"));
  auto second = start(std::string("data:audio/wav,xyz"));
  channels_.begin()->second->send(ev::Failed{AudioErrorKind::Decode, "not a sound file"});
  run();
  for (const auto& slot : {first, second}) {
    ASSERT_TRUE(slot->has_value() && !slot->value());
    EXPECT_EQ((*slot)->error(), (executor::SoundError{"not a sound file", std::nullopt, AudioErrorKind::Decode}));
  }
  // The platform did answer, if with a failure, so its id is unloaded, and once for the two loads.
  EXPECT_EQ(sent_, (std::vector<std::string>{"Load data:audio/wav,xyz", "Unload"}));
  EXPECT_EQ(ids_[0], ids_[1]);
  EXPECT_TRUE(executor_->sounds.entries.empty()) << "a failed key is free again";
}

TEST_F(SoundLoadTest, PlatformAnswersAreJudgedAgainstTheLimits) {
  struct Case {
    executor::AudioEvent event;
    std::string error;  // empty: loads
    bool unloaded;
  };
  const std::string src = "data:,x";
  // Exactly 5 s loads and one nanosecond more does not; a truncated sound is too long whatever
  // duration it reports.
  const Case cases[] = {
      {ev::Loaded{{5, 0}, 10, false}, "", false},
      {ev::Loaded{{5, 1}, 10, false}, "`data:,x` is longer than 5 s: play it with an AudioPlayer", true},
      {ev::Loaded{{1, 0}, 10, true}, "`data:,x` is longer than 5 s: play it with an AudioPlayer", true},
      {ev::Loaded{{1, 0}, kDecodedBudget + 1, false}, "the sounds loaded would take more than 16777216 bytes decoded",
       true},
      {ev::Playing{}, "the platform answered a load with Playing", true},
      {ev::Load{records::Duration{1, 500'000'000}},
       "the platform answered a load with Load { duration: Some(1.5s) }", true},
      {ev::Progress{{0, 2'000'000}, std::nullopt},
       "the platform answered a load with Progress { position: 2ms, duration: None }", true},
  };
  for (const Case& c : cases) {
    sent_.clear();
    answer_ = [&](const cmd::Load&) -> std::optional<executor::AudioEvent> { return c.event; };
    SoundOutcome out = load(src);
    // Read while `out` still holds the sound, since releasing it takes its 10 bytes off the count.
    const uint64_t counted = executor_->sounds.decoded_bytes;
    if (c.error.empty()) {
      EXPECT_TRUE(out) << out.error().message;
    } else {
      ASSERT_FALSE(out) << c.error;
      EXPECT_EQ(out.error().message, c.error);
      // A `Loaded` refused here broke a limit, hence the quota kind; an event that is no answer to
      // a load is a plain failure.
      EXPECT_EQ(out.error().kind, std::holds_alternative<ev::Loaded>(c.event) ? AudioErrorKind::QuotaExceeded
                                                                               : AudioErrorKind::Failed);
    }
    std::vector<std::string> expected{"Load " + src};
    if (c.unloaded) expected.push_back("Unload");
    EXPECT_EQ(sent_, expected) << c.error;
    EXPECT_EQ(counted, c.error.empty() ? 10u : 0u) << "a refused load never counts";
    out = std::unexpected(executor::SoundError{});
    EXPECT_EQ(executor_->sounds.decoded_bytes, 0u);
    // Flushes the Unload of the sound just dropped; left queued, it would land in the next round's
    // log.
    run();
  }
}

TEST_F(SoundLoadTest, AClosedChannelFailsWithoutAnUnload) {
  answer_ = nullptr;
  auto slot = start(std::string("data:,y"));
  // Closing is no answer, so there is nothing to unload, unlike after a reported failure.
  channels_.begin()->second->close();
  run();
  ASSERT_TRUE(slot->has_value() && !slot->value());
  EXPECT_EQ((*slot)->error().message, "the sound did not load");
  EXPECT_EQ(sent_, (std::vector<std::string>{"Load data:,y"}));
}

TEST_F(SoundLoadTest, EncodedBytesAreLimitedBeforeAnythingIsSent) {
  // Bytes of zero match no signature, hence the octet-stream hint; exactly 8388608 of them are
  // still accepted.
  SoundOutcome at_limit = load(bytes_of(kMaxSoundBytes));
  EXPECT_TRUE(at_limit);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(sent_[0].starts_with("Load data:application/octet-stream;qel-key=")) << sent_[0];

  sent_.clear();
  questions_ = 0;
  SoundOutcome over = load(bytes_of(kMaxSoundBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "the sound's bytes is 8388609 bytes: a sound is at most 8388608");
  EXPECT_EQ(over.error().kind, AudioErrorKind::QuotaExceeded);
  EXPECT_TRUE(sent_.empty());

  // A data URI is measured once decoded, named by its text.
  const std::string big = "data:," + std::string(kMaxSoundBytes + 1, 'a');
  // The text has 8388615 characters, six of them the `data:,` prefix, yet the error counts the
  // 8388609 decoded bytes.
  SoundOutcome decoded = load(big);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message, fmt::format("`{}` is 8388609 bytes: a sound is at most 8388608", big));
}

TEST_F(SoundLoadTest, TheDecodedBudgetAdmitsExactlyItsSize) {
  // 16000000 + 777216 is exactly 16777216, so the second sound fills the budget and one more byte
  // is refused; the different fills keep the cache from answering.
  answer_ = loaded(16'000'000);
  SoundOutcome first = load(bytes_of(10, 1));
  ASSERT_TRUE(first);
  answer_ = loaded(777'216);
  SoundOutcome second = load(bytes_of(10, 2));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(executor_->sounds.decoded_bytes, kDecodedBudget);
  answer_ = loaded(1);
  sent_.clear();
  SoundOutcome third = load(bytes_of(10, 3));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "the sounds loaded would take more than 16777216 bytes decoded");
  EXPECT_EQ(sent_.back(), "Unload");
  first = std::unexpected(executor::SoundError{});
  EXPECT_EQ(executor_->sounds.decoded_bytes, 777'216u);
}

TEST_F(SoundLoadTest, SixtyFourLiveSoundsAtOnce) {
  std::vector<SoundOutcome> held;
  for (int i = 0; i < 64; ++i) {
    // Each outcome is held on purpose: a dropped one would free its place. At 1000 bytes apiece
    // the byte budget is not what refuses the 65th.
    held.push_back(load(fmt::format("data:,{}", i)));
    ASSERT_TRUE(held.back());
  }
  sent_.clear();
  SoundOutcome refused = load(std::string("data:,64"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "an app loads at most 64 sounds at once");
  EXPECT_EQ(refused.error().kind, AudioErrorKind::QuotaExceeded);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(load(std::string("data:,3"))) << "a held sound is still answered from the cache";
  // Frees the place of `data:,0`, so 63 are held and the text refused before now loads.
  held.erase(held.begin());
  EXPECT_TRUE(load(std::string("data:,64")));
}

TEST_F(SoundLoadTest, RefusalsBeforeThePlatformIsAsked) {
  struct Case {
    const char* name;
    access::Capabilities caps;
    uint8_t plays;
    SoundSource source;
    executor::SoundError error;
    int questions;
  };
  access::Capabilities no_audio = access::allow_all_capabilities();
  no_audio.audio = false;
  const std::string not_granted = "sound is not granted: add `\"audio\": true` to capabilities in qel.json";
  // The last column shows the order of the checks: the audio grant comes before the platform is
  // asked (0), while the asset and the data URI are looked at after it (1).
  const Case cases[] = {
      {"bytes without audio", no_audio, 1, bytes_of(4), {not_granted, "audio", AudioErrorKind::NotAllowed}, 0},
      {"text without audio", no_audio, 1, std::string("a.wav"), {not_granted, "audio", AudioErrorKind::NotAllowed}, 0},
      {"nothing plays", access::allow_all_capabilities(), 0, std::string("data:,a"),
       {"nothing plays sound here", std::nullopt, AudioErrorKind::Unavailable}, 1},
      {"no asset location", access::allow_all_capabilities(), 1, std::string("./click.wav"),
       {"no sound at `asset:/click.wav`", std::nullopt, AudioErrorKind::NotSupported}, 1},
      {"malformed data URI", access::allow_all_capabilities(), 1, std::string("data:audio/wav"),
       {"malformed data: URI", std::nullopt, AudioErrorKind::NotSupported}, 1},
  };
  for (const Case& c : cases) {
    grants_ = access::share_grants(c.caps);
    plays_ = c.plays;
    questions_ = 0;
    sent_.clear();
    SoundOutcome out = load(c.source);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.error) << c.name;
    EXPECT_EQ(questions_, c.questions) << c.name;
    EXPECT_TRUE(sent_.empty()) << c.name;
  }
}

TEST_F(SoundLoadTest, MediaItemsLoadByAddressInAnyCase) {
  answer_ = nullptr;
  auto slot = start(std::string("Content://Media/audio/7"));
  // The text goes out as written, capitals kept, and the byte limit goes along, since the platform
  // is given an address and not bytes.
  EXPECT_EQ(sent_, (std::vector<std::string>{"LoadUrl Content://Media/audio/7 8388608"}));
  channels_.begin()->second->send(ev::Loaded{{1, 0}, 10, false});
  run();
  ASSERT_TRUE(slot->has_value() && slot->value());
}

TEST_F(SoundLoadTest, AnAbandonedOwnerFailsItsWaiters) {
  answer_ = nullptr;
  auto owner = start(std::string("data:,z"));
  // Taken before the second `start`, which overwrites `last_task_`.
  const uint64_t owner_task = last_task_;
  auto waiter = start(std::string("data:,z"));
  // Dropping the task destroys the owner's `SoundLoad` before any answer, so its own slot stays
  // empty while the waiter gets an error.
  executor_->remove_task(owner_task);
  run();
  ASSERT_TRUE(waiter->has_value() && !waiter->value());
  EXPECT_EQ((*waiter)->error().message, "the load was cancelled");
  EXPECT_TRUE(executor_->sounds.entries.empty());
  EXPECT_FALSE(owner->has_value());
  ASSERT_EQ(sent_, (std::vector<std::string>{"Load data:,z", "Unload"}))
      << "the sound the platform was loading for the owner is unloaded";
  EXPECT_EQ(ids_[1], ids_[0]);
}

// A web loader whose every load fails at once with `message`.
class FailingWebLoader final : public image::WebLoader {
 public:
  explicit FailingWebLoader(std::string message) : message_(std::move(message)) {}
  std::move_only_function<void()> load(const std::string& uri, uint8_t, image::ProgressSink, image::LoadCompletion done,
                                       image::LoadStarted, std::optional<uint64_t>*) override {
    uris.push_back(uri);
    // Completes before `load` returns, so the canceller handed back has nothing left to stop.
    done(std::unexpected(message_));
    return [] {};
  }
  std::vector<std::string> uris;

 private:
  std::string message_;
};

TEST_F(SoundLoadTest, AFailedNetworkReadFailsWithTheLoadersMessage) {
  auto web = std::make_shared<FailingWebLoader>("http://sounds.test/a.wav: HTTP 404");
  SoundLoadContext with_web = context();
  with_web.runtime.web = web;
  auto slot = start(std::string("http://sounds.test/a.wav"), with_web);
  wait_until([&] { return slot->has_value(); });
  ASSERT_TRUE(slot->has_value() && !slot->value());
  EXPECT_EQ((*slot)->error(), (executor::SoundError{"http://sounds.test/a.wav: HTTP 404", std::nullopt,
                                                    AudioErrorKind::Network}));
  EXPECT_EQ(web->uris, (std::vector<std::string>{"http://sounds.test/a.wav"}));
  EXPECT_TRUE(sent_.empty()) << "nothing was loaded, so nothing is unloaded";
  EXPECT_TRUE(executor_->sounds.entries.empty()) << "the key is free for a later load";
}

TEST_F(SoundLoadTest, FilesAreReadThroughTheImageLoader) {
  const std::string dir = ::testing::TempDir() + "sound_load_files";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/beep.wav";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("RIFF\x04\0\0\0WAVE", f);
  std::fclose(f);
  answer_ = nullptr;
  auto slot = start(path);
  // The file is read on another thread; the Load in the log shows that its bytes arrived and that
  // the channel exists.
  wait_until([&] { return !sent_.empty(); });
  ASSERT_EQ(sent_, (std::vector<std::string>{"Load " + path}));
  channels_.begin()->second->send(ev::Loaded{{0, 5'000'000}, 8, false});
  run();
  ASSERT_TRUE(slot->has_value() && slot->value());
  EXPECT_EQ(slot->value().value()->duration, (records::Duration{0, 5'000'000}));

  sent_.clear();
  auto missing = start(dir + "/none.wav");
  wait_until([&] { return missing->has_value(); });
  ASSERT_TRUE(missing->has_value() && !missing->value());
  EXPECT_EQ((*missing)->error().kind, AudioErrorKind::NotSupported) << "a local file's read fails as not supported";
  EXPECT_FALSE((*missing)->error().message.empty());
  EXPECT_TRUE(sent_.empty());
}

TEST(SoundErrors, KindsBecomeScriptCodes) {
  // The resource is passed apart, as a `SoundError` carries the permission but no resource.
  system::ServiceError denied =
      sound_error_to_script({"sound is not granted", "audio", AudioErrorKind::NotAllowed}, "a.wav");
  EXPECT_EQ(denied.prop("permission"), "audio");
  EXPECT_EQ(denied.prop("resource"), "a.wav");
  system::ServiceError quota = sound_error_to_script({"too long", std::nullopt, AudioErrorKind::QuotaExceeded}, "");
  EXPECT_EQ(quota.prop("code"), "ERR_QEL_QUOTA_EXCEEDED");
  EXPECT_EQ(sound_error_to_script({"x", std::nullopt, AudioErrorKind::Decode}, "").prop("code"), "decode");
}

}  // namespace
}  // namespace qel_core::audio
