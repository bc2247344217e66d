/*
 * Takes login item and sound task records off the run queue, checks the application's grants and
 * hands the work to a backend. A login item request travels as a message to a thread of its own,
 * while a task in the executor polls a mutex-guarded reply shared with that thread and then fills
 * the asker's slot. Sound commands go to the backend directly on the calling thread. Their state
 * is the map of players from id to channel: an opening command must register its id before later
 * commands with that id are forwarded. Refusals are answered through the same reply slot or
 * channel that a success would use.
 */
#include "qel_core/frame/requests/device_requests.h"

#include "qel_core/runtime/context.h"
#include "qel_core/style/asset_url.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/denied_message.h"
#include "qel_core/frame/requests/component_requests.h"
#include "qel_core/services/request_text.h"
#include "qel_core/state/warn_once.h"
#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace qel_core::frame::requests {

namespace {

using executor::LoginItemFailure;
using state::LoginItemReply;

// ---- Login item -----------------------------------------------------------------

// Waits for the thread's answer to one request and fills the asker's slot.
class LoginItemAnswerTask final : public executor::Future {
 public:
  LoginItemAnswerTask(std::shared_ptr<LoginItemReply> reply, std::uint8_t request,
                      executor::ReplyRef<executor::LoginItemAnswer> slot)
      : reply_(std::move(reply)), request_(request), slot_(std::move(slot)) {}

  // Outcome check and waker storage happen under one lock, so an outcome set under the same mutex
  // cannot slip in between and leave the task asleep. The slot is moved out on completion, so poll
  // must not run again after Ready.
  executor::Poll poll(const executor::Waker& waker) override {
    if (!reply_) {
      executor::complete_reply<executor::LoginItemAnswer>(
          std::move(slot_), std::unexpected(LoginItemFailure{LoginItemFailure::kSystem,
                                                             std::string(kLoginItemNotStarted), std::nullopt}));
      return executor::Poll::Ready;
    }
    executor::LoginItemAnswer answer;
    {
      std::lock_guard lock(reply_->mutex);
      switch (reply_->outcome) {
        case LoginItemReply::Outcome::Pending:
          // Replaced on each pending poll, so the most recent waker is the one kept.
          reply_->waker = waker;
          return executor::Poll::Pending;
        case LoginItemReply::Outcome::Dropped:
          answer = std::unexpected(
              LoginItemFailure{LoginItemFailure::kSystem, std::string(kLoginItemStopped), std::nullopt});
          break;
        case LoginItemReply::Outcome::Failed:
          answer = std::unexpected(LoginItemFailure{LoginItemFailure::kSystem, reply_->error, std::nullopt});
          break;
        case LoginItemReply::Outcome::Answered:
          // An impossible status fails only a change. A query with status 3 falls through to the
          // comparison with the enabled status 0, and so answers plain false.
          if (reply_->status == state::kLoginItemImpossible && request_ != executor::LoginItemTask::kQuery) {
            answer = std::unexpected(LoginItemFailure{LoginItemFailure::kUnsupported, {}, std::nullopt});
          } else {
            answer = reply_->status == state::kLoginItemEnabled;
          }
          break;
      }
    }
    // Runs after the lock's scope has ended, so whatever completing the slot sets off does not run
    // with the reply's mutex held.
    executor::complete_reply(std::move(slot_), std::move(answer));
    return executor::Poll::Ready;
  }

 private:
  std::shared_ptr<LoginItemReply> reply_;  // none: the thread did not start
  std::uint8_t request_;
  executor::ReplyRef<executor::LoginItemAnswer> slot_;
};

// Opens the channel and starts the thread; false (logged) when the thread
// cannot start, and then no channel is kept.
bool open_login_item_channel(state::LoginItemService& service) {
  auto [sender, receiver] = qel_util::channel<state::LoginItemMessage>();
  // Holding the receiver through a shared_ptr lets the closure be copied without copying the
  // receiver. The body moves both captures out, hence mutable, and so can run only once.
  auto body = [receiver = std::make_shared<qel_util::Receiver<state::LoginItemMessage>>(std::move(receiver)),
               backend = service.backend]() mutable {
    qel_util::thread::set_current_name(kLoginItemThread);
    run_login_item_thread(std::move(*receiver), std::move(backend));
  };
  std::expected<std::thread, std::string> thread = service.start_thread(std::move(body));
  if (!thread) {
    QEL_ERROR(kLoginItemTarget, fmt::runtime(kLoginItemStartFailed), thread.error());
    return false;
  }
  // Assigning to a joinable std::thread terminates the process, so an earlier thread is joined
  // first. That thread ends only when its senders are gone, so this function must be called only
  // while service.channel is empty, as login_item_request does.
  if (service.thread.joinable()) service.thread.join();
  service.thread = std::move(*thread);
  // Set only after a successful start: a failed one leaves the channel empty, which makes the next
  // request try again.
  service.channel = std::move(sender);
  return true;
}

void login_item_request(state::CoreState& core, executor::LoginItemTask& task) {
  const bool query = task.action == executor::LoginItemTask::kQuery;
  state::LoginItemService& service = core.device_services.login_item;
  // Moves the reply slot out of the task, so it may run once per task; both uses return at once.
  auto refuse = [&](std::uint8_t kind) {
    executor::LoginItemAnswer answer = false;
    if (!query) answer = std::unexpected(LoginItemFailure{kind, {}, std::nullopt});
    executor::complete_reply(std::move(task.reply), std::move(answer));
  };
  // Tested before the backend, so a change with neither grant nor backend fails as kNotGranted,
  // not as kUnsupported.
  if (!access::application_granted(core.dispatcher.grants())) return refuse(LoginItemFailure::kNotGranted);
  if (!service.backend) return refuse(LoginItemFailure::kUnsupported);

  auto reply = std::make_shared<LoginItemReply>();
  bool started = service.channel.has_value() || open_login_item_channel(service);
  if (started) {
    // A send to a thread that is gone hands the message back, and its
    // reply, dropped, answers that the thread stopped.
    (void)service.channel->send(state::LoginItemMessage{task.action, state::LoginItemReplySender(reply)});
  }
  if (!core.executor) return;
  // A null reply tells the task that the thread did not start, and its first poll then answers
  // with that failure.
  core.executor->insert_task(executor::kCoreOwnerTag, std::make_unique<LoginItemAnswerTask>(
                                                          started ? std::move(reply) : nullptr, task.action,
                                                          std::move(task.reply)));
}

// ---- Sound ----------------------------------------------------------------------

// Fails the channel: a refusal (NotAllowed) with the grant it names.
void refuse_sound(executor::AudioChannel& channel, executor::AudioErrorKind kind, std::string message,
                  std::optional<std::string_view> permission = std::nullopt) {
  std::optional<std::string> named;
  if (permission) named = std::string(*permission);
  // The report has to be sent before the channel is closed, or the asker would not learn the
  // reason.
  channel.send(executor::audio_event::Failed{kind, std::move(message), std::move(named)});
  channel.close();
}

void forward_sound(state::SoundService& sound, const executor::SoundCommand& command) {
  // This platform plays no sound itself: only a sound backend plays.
  static_assert(!kPlatformPlaysSound, "playing on the platform needs the Audio command and its answers");
  if (!sound.backend) return;
  QEL_DEBUG(kSoundTarget, "sound: {}", services::sound_request_text(command));
  sound.backend->request(command);
}

// The source a command opens, which the media grants must allow.
std::string* opened_source(executor::SoundCommand& command) {
  // The pointer leads into the command itself, so writing through it changes what the backend
  // later receives.
  if (auto* open = std::get_if<executor::sound_command::Open>(&command)) return &open->src;
  if (auto* load = std::get_if<executor::sound_command::LoadUrl>(&command)) return &load->url;
  // Other commands name no source here, so open_sound checks only the audio grant for them.
  return nullptr;
}

// A command that opens a load or a player: the grants decide, then the
// channel is kept under its id and the backend opens it.
void open_sound(state::CoreState& core, executor::SoundCommand& command, const executor::AudioChannelRef& channel) {
  if (!access::audio_granted(core.dispatcher.grants())) {
    refuse_sound(*channel, executor::AudioErrorKind::NotAllowed, std::string(kSoundNotGranted), "audio");
    state::warn_once(core, std::string(kSoundNotGrantedWarning));
    return;
  }
  if (std::string* source = opened_source(command)) {
    const commands::MediaGrant grant = grant_media_source(core, *source);
    if (!std::holds_alternative<commands::Granted>(grant)) {
      const std::string_view section = access::media_source_permission(*source, std::nullopt);
      refuse_sound(*channel, executor::AudioErrorKind::NotAllowed, fmt::format(fmt::runtime(kSoundSourceNotGranted), section),
                   section);
      // The text contains the source, so two different refused sources each get their own warning.
      state::warn_once(core, fmt::format(fmt::runtime(kSoundSourceWarning), *source, section,
                                         access::media_source_hint(*source, std::nullopt)));
      return;
    }
    // Must come before the prefix tests below, which have to see the rewritten source. It also
    // applies to LoadUrl, which skips the file resolution.
    if (const auto& rewritten = std::get<commands::Granted>(grant).rewritten) *source = *rewritten;
    // The platform's players read files: an asset of the app kept in its
    // asset folders opens as that file, beneath its folder; a local file
    // opens beneath the read root the check found it under, so that a link
    // put in its place afterwards cannot lead the player out of the roots.
    if (auto* open = std::get_if<executor::sound_command::Open>(&command)) {
      std::optional<image::ImageSource> resolved;
      if (source->starts_with("asset:")) {
        resolved = style::resolve_asset_url(runtime::current_context().assets, *source);
      } else if (source->starts_with('/')) {
        const access::ReadRoots& roots = core.dispatcher.read_roots();
        // The package root takes precedence when there is one; otherwise the manifest root
        // confines the file.
        resolved = style::confined_file(roots.package ? *roots.package : roots.manifest, *source);
      }
      // Path and root are set together, and only when a file was found. Any other result leaves
      // the command as it was.
      if (const auto* file = resolved ? std::get_if<image::FileSource>(&*resolved) : nullptr) {
        open->src = file->path;
        open->root = file->root;
      }
    }
  }
  state::SoundService& sound = core.device_services.sound;
  // Comes after the grant checks, so a command that is not granted hears NotAllowed even where
  // nothing could play it.
  if (!sound.backend && !kPlatformPlaysSound) {
    refuse_sound(*channel, executor::AudioErrorKind::Unavailable, std::string(kNothingPlaysSound));
    return;
  }
  // Registered before forwarding, so the id is already known by the time the backend sees the
  // command.
  sound.players.insert_or_assign(executor::command_id(command), channel);
  forward_sound(sound, command);
}

void sound_command(state::CoreState& core, executor::SoundCommand& command) {
  // A command type that carries a channel counts as an opening one. If its reference is empty, the
  // command is dropped, as there is nowhere to report to.
  if (const executor::AudioChannelRef* channel = executor::command_channel(command)) {
    if (*channel) open_sound(core, command, *channel);
    return;
  }
  state::SoundService& sound = core.device_services.sound;
  auto found = sound.players.find(executor::command_id(command));
  if (found == sound.players.end()) return;
  if (std::holds_alternative<executor::sound_command::Close>(command) ||
      std::holds_alternative<executor::sound_command::Unload>(command)) {
    // Moved out first because erasing destroys the map's reference. The id is gone before close
    // runs, and the backend still receives the command below.
    executor::AudioChannelRef channel = std::move(found->second);
    sound.players.erase(found);
    channel->close();
  }
  forward_sound(sound, command);
}

bool sound_request(state::CoreState& core, executor::TaskRecord& record) {
  if (auto* question = std::get_if<executor::ByteQuestion>(&record.payload)) {
    const state::SoundService& sound = core.device_services.sound;
    const bool available = sound.backend ? sound.backend->available() : kPlatformPlaysSound;
    executor::complete_reply<std::uint8_t>(std::move(question->reply), available ? 1 : 0);
    return true;
  }
  auto* request = std::get_if<std::shared_ptr<executor::SoundRequest>>(&record.payload);
  // An empty request pointer counts as not handled, like a payload of another type.
  if (request == nullptr || !*request) return false;
  sound_command(core, (*request)->command);
  return true;
}

}  // namespace

void run_login_item_thread(qel_util::Receiver<state::LoginItemMessage> receiver,
                           std::shared_ptr<state::LoginItemBackend> backend) {
  while (std::optional<state::LoginItemMessage> message = receiver.recv()) {
    std::expected<std::uint8_t, std::string> result = std::unexpected(std::string(kLoginItemBackendPanicked));
    try {
      // Any action other than kQuery and kEnable reaches set_enabled as false, which turns the
      // login item off.
      result = message->request == executor::LoginItemTask::kQuery
                   ? backend->status()
                   : backend->set_enabled(message->request == executor::LoginItemTask::kEnable);
    } catch (...) {
      // An exception leaving a thread's body would terminate the process. Caught here, it becomes
      // this request's failure and the loop goes on to the next message.
      result = std::unexpected(std::string(kLoginItemBackendPanicked));
    }
    if (result) {
      message->reply.answer(*result);
    } else {
      message->reply.fail(std::move(result.error()));
    }
  }
}

commands::MediaGrant grant_media_source(const state::CoreState& core, std::string_view source) {
  // The core keeps no page address: a relative source names nothing.
  return commands::grant_media_source(core.dispatcher.grants(), core.dispatcher.read_roots(), source);
}

bool run_device_request(state::CoreState& core, executor::TaskRecord& record) {
  // Kind and payload must agree: a LoginItem record holding something else answers false. True
  // means the record was taken, not that it succeeded, so a refused request also answers true.
  switch (record.kind) {
    case records::TaskKind::LoginItem:
      if (auto* task = std::get_if<executor::LoginItemTask>(&record.payload)) {
        login_item_request(core, *task);
        return true;
      }
      return false;
    case records::TaskKind::Sound:
      return sound_request(core, record);
    default:
      return false;
  }
}

}  // namespace qel_core::frame::requests
