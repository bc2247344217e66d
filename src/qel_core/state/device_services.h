// The core's records of two device services: the login item (whether the
// application starts when the user logs in), whose backend runs on a
// thread of its own because it may block, and the sound players with the
// backend that may play them. Kept in `CoreState::device_services`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "qel_core/executor/audio.h"
#include "qel_core/executor/task.h"
#include "qel_util/channel.h"

namespace qel_core::state {

// The login item's status as its backend reports it.
inline constexpr std::uint8_t kLoginItemEnabled = 0;
inline constexpr std::uint8_t kLoginItemNotRegistered = 1;
inline constexpr std::uint8_t kLoginItemTurnedOff = 2;  // by the user, in the system's settings
inline constexpr std::uint8_t kLoginItemImpossible = 3;  // this run cannot have a login item

// The platform's record of the login item. Called on the login item's
// thread only, one call at a time; either call may block.
class LoginItemBackend {
 public:
  virtual ~LoginItemBackend() = default;
  virtual std::expected<std::uint8_t, std::string> status() = 0;
  // Registers or removes the login item; answers the status that results.
  virtual std::expected<std::uint8_t, std::string> set_enabled(bool enabled) = 0;
};

// The one-shot answer of one login item request, shared by the engine's
// waiting task and the login item's thread.
struct LoginItemReply {
  enum class Outcome : std::uint8_t { Pending, Answered, Failed, Dropped };
  std::mutex mutex;
  Outcome outcome = Outcome::Pending;
  std::uint8_t status = 0;
  std::string error;
  std::optional<executor::Waker> waker;
};

// The thread's half of a reply: answered once; dropped unanswered, it
// tells the waiter so.
class LoginItemReplySender {
 public:
  explicit LoginItemReplySender(std::shared_ptr<LoginItemReply> reply) : reply_(std::move(reply)) {}
  LoginItemReplySender(LoginItemReplySender&&) noexcept = default;
  LoginItemReplySender& operator=(LoginItemReplySender&&) noexcept = delete;
  LoginItemReplySender(const LoginItemReplySender&) = delete;
  ~LoginItemReplySender();
  void answer(std::uint8_t status);
  void fail(std::string error);

 private:
  void settle(LoginItemReply::Outcome outcome, std::uint8_t status, std::string error);
  std::shared_ptr<LoginItemReply> reply_;
};

struct LoginItemMessage {
  std::uint8_t request = executor::LoginItemTask::kQuery;
  LoginItemReplySender reply;
};

// Starts a thread that runs `body`; a failure's text when it cannot.
using LoginItemThreadStarter = std::function<std::expected<std::thread, std::string>(std::function<void()> body)>;

struct LoginItemService {
  LoginItemService();
  LoginItemService(const LoginItemService&) = delete;
  LoginItemService& operator=(const LoginItemService&) = delete;
  // Closes the channel and waits for the thread to end.
  ~LoginItemService();

  // None: this run has no login item.
  std::shared_ptr<LoginItemBackend> backend;
  // Open from the first request that reaches the thread.
  std::optional<qel_util::Sender<LoginItemMessage>> channel;
  std::thread thread;
  LoginItemThreadStarter start_thread;
};

// Plays the sound commands when the core is given one (the platform plays
// none here). It reports on the channel an Open, Load or LoadUrl carries,
// from any thread.
class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  virtual bool available() = 0;
  virtual void request(const executor::SoundCommand& command) = 0;
};

struct SoundService {
  // The channels of the open loads and players by id, from their Open (or
  // Load) to Unload or Close.
  std::unordered_map<std::uint32_t, executor::AudioChannelRef> players;
  std::shared_ptr<SoundBackend> backend;
};

struct DeviceServices {
  LoginItemService login_item;
  SoundService sound;
};

}  // namespace qel_core::state
