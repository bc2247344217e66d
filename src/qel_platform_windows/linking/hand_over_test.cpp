/*
 * Checks the sending side of a hand-over at three depths: the bytes of both payload kinds, the
 * choice of frames against a scripted receiver, and a real exchange between two threads of one
 * process. The middle group needs no window, because the hand-over is a callback that records each
 * frame and answers by count. The last group joins both sides: the routing on a published window
 * turns frames into URL events, which are read from the engine link once the second thread has
 * ended. That group uses process-wide run state, so its fixture clears it before and after.
 */
#include "qel_platform_windows/linking/hand_over.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/instance/instance.h"
#include "os/instance/testing.h"
#include "os/testing/env_guard.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/linking/launch_routing.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::linking {
namespace {

using namespace std::chrono_literals;

std::string text_of(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

struct Frame {
  uint32_t tag;
  std::vector<uint8_t> payload;
};

TEST(HandOverPayloads, TheWholeLaunchIsCompactJsonAndAnItemIsLittleEndianUtf16) {
  const std::vector<std::string> args{"--flag", "notes.txt", "say \"hi\""};
  EXPECT_EQ(text_of(whole_launch_payload(args, "/home/u")),
            R"({"args":["--flag","notes.txt","say \"hi\""],"cwd":"/home/u"})");
  EXPECT_EQ(text_of(whole_launch_payload({}, "")), R"({"args":[],"cwd":""})");
  // Text that is not valid UTF-8 travels with a replacement character.
  const std::vector<std::string> bad{"a\xFF"};
  // The stray bytes FF and FE each become EF BF BD, the UTF-8 form of U+FFFD, in the arguments and
  // the directory alike.
  EXPECT_EQ(text_of(whole_launch_payload(bad, "/d\xFE")), "{\"args\":[\"a\xEF\xBF\xBD\"],\"cwd\":\"/d\xEF\xBF\xBD\"}");
  // U+00E9 fits one unit and travels as E9 00. U+1F600 lies above U+FFFF, so it takes the
  // surrogate pair D83D DE00, which travels as 3D D8 00 DE.
  EXPECT_EQ(launch_item_payload("a\xC3\xA9\xF0\x9F\x98\x80"),
            (std::vector<uint8_t>{'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));
  // The round trip ties the writer to the reader in launch_routing, so neither can change its byte
  // order alone.
  EXPECT_EQ(read_launch_item(launch_item_payload("myapp://x/\xC3\xA9")), "myapp://x/\xC3\xA9");
}

// The decision once another instance holds the lock, against a running
// instance that accepts the first `accepted` frames and refuses the rest.
TEST(HandOverDecision, WhatIsSentAndWhatTheStartKeeps) {
  struct Case {
    const char* what;
    bool single_instance;
    std::vector<std::string> items;
    size_t accepted;
    std::vector<uint32_t> sent_tags;
    bool handed_over;
    std::vector<std::string> logged;
  };
  const std::string no_answer_single = std::string("WARN qel_platform_windows::linking: ") + kSingleInstanceNoAnswer;
  const std::string no_answer_links = std::string("WARN qel_platform_windows::linking: ") + kLinksNoAnswer;
  const std::string handed_single = std::string("INFO qel_platform_windows::linking: ") + kSingleInstanceHandedOver;
  const std::string handed_links = std::string("INFO qel_platform_windows::linking: ") + kLinksHandedOver;
  // With one of two links accepted the start still runs and keeps both, so `myapp:a` reaches the
  // running instance and also stays in the start's own list. The last row would accept five
  // frames, so its empty tags show that none was offered.
  const Case cases[] = {
      {"single instance, accepted", true, {"myapp:a"}, 1, {kTagWholeLaunch}, true, {handed_single}},
      {"single instance, refused", true, {"myapp:a"}, 0, {kTagWholeLaunch}, false, {no_answer_single}},
      {"single instance without items", true, {}, 1, {kTagWholeLaunch}, true, {handed_single}},
      {"two links, both accepted", false, {"myapp:a", "myapp:b"}, 2, {kTagLaunchItem, kTagLaunchItem}, true,
       {handed_links}},
      {"two links, the first refused", false, {"myapp:a", "myapp:b"}, 0, {kTagLaunchItem}, false, {no_answer_links}},
      {"two links, the second refused", false, {"myapp:a", "myapp:b"}, 1, {kTagLaunchItem, kTagLaunchItem}, false,
       {no_answer_links}},
      {"no links", false, {}, 5, {}, false, {}},
  };
  const std::vector<std::string> arguments{"/opt/app/runner", "--flag", "myapp:a"};
  for (const Case& c : cases) {
    // A new logger for each case keeps one case's lines out of the next comparison.
    qel_testing::CapturingLogger logs;
    std::vector<Frame> sent;
    const LaunchDecision decision = decide_with_running_instance(
        {.arguments = arguments, .single_instance = c.single_instance, .cwd = "/work"}, c.items,
        [&](uint32_t tag, std::span<const uint8_t> payload) {
          sent.push_back({tag, {payload.begin(), payload.end()}});
          // The frame is already in `sent`, so the size is its number counted from 1. With
          // `accepted` 1, the first frame gives 1 <= 1 and passes, the second 2 <= 1 and is
          // refused.
          return sent.size() <= c.accepted;
        });
    std::vector<uint32_t> tags;
    for (const Frame& f : sent) tags.push_back(f.tag);
    EXPECT_EQ(tags, c.sent_tags) << c.what;
    EXPECT_EQ(decision.handed_over, c.handed_over) << c.what;
    EXPECT_EQ(decision.launch_items, c.items) << c.what << ": the start keeps every item";
    EXPECT_EQ(logs.lines, c.logged) << c.what;
    // The program path is left out of the record, while the link stays among the arguments
    // although it is a launch item too.
    if (!sent.empty() && sent[0].tag == kTagWholeLaunch) {
      EXPECT_EQ(text_of(sent[0].payload), R"({"args":["--flag","myapp:a"],"cwd":"/work"})") << c.what;
    }
    // Items go out in order, so frame i must carry item i even when a refusal cut the sending
    // short.
    for (size_t i = 0; i < sent.size() && sent[i].tag == kTagLaunchItem; ++i) {
      EXPECT_EQ(sent[i].payload, launch_item_payload(c.items[i])) << c.what;
    }
  }
}

// The whole way within one process: the instance publishes its window, a
// start on another thread takes the lock, finds it held and hands its
// launch over; the window's subclass answers and the launch reaches the
// engine link.
class HandOverToPublishedWindow : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    env_.set("XDG_RUNTIME_DIR", runtime_.path().string());
    // The run state outlives a single test; a surface or scheme left in it would change how the
    // next one routes a launch.
    app::run_state() = {};
  }
  void TearDown() override {
    os::instance::testing::reset_for_testing();
    app::run_state() = {};
    UiFixture::TearDown();
  }
  qel_engine::testing::TempDir runtime_;
  // Declared after `runtime_`, so it is destroyed first, while the folder that the variable names
  // still exists.
  os::testing::EnvGuard env_;
};

TEST_F(HandOverToPublishedWindow, ASecondStartsLaunchReachesTheRunningWindow) {
  auto surface = surface_with_window();
  auto engine = link_engine(*surface);
  const os::window::Hwnd hwnd = surface->window_cell->get();
  // The run state holds the surface weakly; the local `surface` is what keeps it alive while
  // frames arrive.
  app::run_state().main_surface = surface;
  app::run_state().declared_schemes = {"myapp"};
  // The routing goes on before the window is published, so a start that finds the window also
  // finds something that answers its frames.
  ASSERT_TRUE(install_launch_routing(hwnd));
  ASSERT_TRUE(os::instance::publish_window("dev.qel.handover", hwnd).has_value());

  const std::vector<std::string> arguments{"/opt/app/runner", "myapp://one", "myapp://two"};
  const std::vector<std::string> schemes{"myapp"};
  std::atomic<bool> done{false};
  LaunchDecision decision;
  // The start waits for the window's answer, and this thread has to pump messages to give it, so
  // the two cannot share a thread.
  std::thread second([&] {
    decision = take_single_instance_decision({.arguments = arguments, .schemes = schemes, .cwd = "/"},
                                             "dev.qel.handover");
    done = true;
  });
  std::vector<std::string> urls;
  const auto drain = [&] {
    while (auto event = engine.try_recv()) {
      const auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload);
      // Each accepted item also sends a window event ahead of its URL; those and other kinds are
      // skipped here.
      if (element == nullptr || element->event.kind != qel_core::records::EventKind::UrlScheme) continue;
      const auto* fields = std::get_if<qel_core::records::FieldList>(&element->event.payload);
      if (const std::string* url = fields ? fields->find<std::string>("url") : nullptr) urls.push_back(*url);
    }
  };
  // An expectation rather than an assertion, so a timeout still reaches the join; destroying a
  // thread that was not joined would end the process. The join also makes `decision` safe to read
  // here.
  EXPECT_TRUE(run_loop::pump_until([&] { return done.load(); }, 10s));
  second.join();
  drain();
  EXPECT_TRUE(decision.handed_over);
  EXPECT_EQ(decision.launch_items, (std::vector<std::string>{"myapp://one", "myapp://two"}));
  EXPECT_EQ(urls, (std::vector<std::string>{"myapp://one", "myapp://two"}));
}

}  // namespace
}  // namespace qel_platform_windows::linking
