// The engine thread's task executor and the records that travel through it.
//
// `TaskExecutor` is the single-threaded scheduler of the engine thread. It
// runs the futures (tasks) that components and runtime services start there,
// keeps the queue of core requests (`TaskRecord`) that the core's request
// runner carries out, and holds the timer map that `task::run_ready` fires at
// the start of each polling step.
//
// Futures are explicit state machines: a `Future` is polled with a `Waker`
// and answers Pending or Ready; dropping it cancels whatever it waits on.
// (docs/architecture.md says why this form and not coroutines.)
//
// The executor is the only object here that other threads touch, and only
// through its `WakeState`: a background thread wakes a task by pushing its id
// on the ready list under the ready lock, releasing it, then cloning the
// notify hook under the notify lock, releasing that, and calling the clone
// with no lock held. The two locks are never held together.
#pragma once

#include "qel_core/records/task_record.h"

#include "qel_core/animation/easing.h"

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/records/time.h"
#include "qel_util/error.h"
#include "qel_util/json.h"
#include "qel_util/panic.h"
#include "qel_core/records/dialog_request.h"
#include "qel_core/records/file_request.h"
#include "qel_core/records/service_request.h"
#include "qel_core/records/core_call.h"
#include "qel_core/system/service_error.h"
#include "qel_core/records/platform_answers.h"
#include "qel_util/rc.h"

// The node questions and the scroll-bar makers that records carry are the
// frame update's and the tree's; the records hold them by pointer.
namespace qel_core::state {
struct QueryRequest;  // state/query_records.h
}  // namespace qel_core::state
namespace qel_core::tree {
struct PointerQueryRequest;  // tree/pointer_query.h
struct BarArgs;              // tree/scroll_view.h
}  // namespace qel_core::tree
namespace qel_core::components::inline flow {
struct ElementBuilder;  // components/flow/element_builder.h
}  // namespace qel_core::components::flow

namespace qel_core::executor {

inline constexpr std::string_view kQueueBorrowedMessage = "already borrowed";

// A command for one element, as the node commands define it: a tag and its
// shared payload.
struct ElementCommand {
  uint32_t tag = 0;
  reactive::ValueRef payload;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};
// An image pick: whether several may be chosen, the most to choose (1
// unless several may), the largest width or height wanted, the encoding
// quality wanted (0 to 1) and whether the images come as stored rather
// than in a format every reader takes.
struct ImagePickerOptions {
  bool multiple = false;
  uint32_t limit = 1;
  std::optional<int32_t> max_dimension;
  std::optional<float> quality;
  bool current_format = false;
};
// A file pick: the filters offered, the most files to choose and the size
// over which a chosen file is not read.
struct FilePickerOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
  uint32_t limit = 1;
  std::optional<uint64_t> max_size;
};
// One picked file or image: its path, and what reading it found: its file
// name, MIME type, contents (none when it was not read), an image's width
// and height, its size in bytes, its modification time as a Windows file
// time (100 ns units since 1601-01-01) and whether it was over the pick's
// size limit and so not read.
struct PickedEntry {
  std::string path;
  std::string name;
  std::string mime;
  std::shared_ptr<const std::vector<uint8_t>> contents;
  int32_t width = 0;
  uint32_t height = 0;
  uint64_t size = 0;
  std::optional<uint64_t> modified;
  bool over_limit = false;
  friend bool operator==(const PickedEntry&, const PickedEntry&) = default;
};
using PickResult = qel_util::Result<std::vector<PickedEntry>>;

inline constexpr std::string_view kReadyLockMessage = "ready lock";
inline constexpr std::string_view kNotifyLockMessage = "notify lock";
inline constexpr std::string_view kPanicText = "a panic";
inline constexpr std::string_view kRequestRunnerMessage = "the core sets the request runner";
// Polls a ready step runs at most before it hands control back.
inline constexpr int kMaxPollPasses = 64;

// The part of the executor that other threads touch. Shared by atomic count
// with every waker, so a wake may outlive the executor: it then pushes an id
// that nobody reads.
struct WakeState {
  using Hook = std::shared_ptr<const std::function<void()>>;

  std::mutex ready_lock;
  std::vector<uint64_t> ready;  // push order; an id may repeat
  std::mutex notify_lock;
  Hook notify_hook;
};

// Marks task `id` ready and calls the notify hook. Callable from any thread.
void wake(WakeState& state, uint64_t id);
// Clones the hook under the notify lock and calls it with no lock held.
void notify(WakeState& state);

// Wakes whoever waits on a future. The executor's wakers name a task
// ({wake state, task id}: copying one costs an atomic increment, no
// allocation); other wakers carry a shared callback.
struct Waker {
  std::shared_ptr<const std::function<void()>> fn{};
  std::shared_ptr<WakeState> state{};
  uint64_t task_id = 0;

  static Waker for_task(std::shared_ptr<WakeState> state, uint64_t id) { return Waker{nullptr, std::move(state), id}; }
  void wake() const {
    if (state) {
      executor::wake(*state, task_id);
    } else if (fn && *fn) {
      (*fn)();
    }
  }
  // Whether waking this and waking `other` reach the same task or callback.
  bool will_wake(const Waker& other) const {
    return state ? state == other.state && task_id == other.task_id : !other.state && fn == other.fn;
  }
};

enum class Poll : uint8_t { Pending, Ready };

// A task as the executor runs it: a state machine advanced by `poll`.
// Returning Pending promises that the waker (or a clone) is kept where the
// awaited event will wake it. Destroying a future cancels it.
class Future {
 public:
  virtual ~Future() = default;
  virtual Poll poll(const Waker& waker) = 0;
};
using BoxedFuture = std::unique_ptr<Future>;

// A future made of a callable `Poll(const Waker&)`.
template <class F>
class FnFuture final : public Future {
 public:
  explicit FnFuture(F f) : f_(std::move(f)) {}
  Poll poll(const Waker& waker) override { return f_(waker); }

 private:
  F f_;
};
template <class F>
BoxedFuture make_future(F f) {
  return std::make_unique<FnFuture<F>>(std::move(f));
}

// A re-entrancy flag that admits one writer or any number of readers;
// taking it against that rule stops the thread with kQueueBorrowedMessage.
class BorrowFlag {
 public:
  class Write {
   public:
    explicit Write(BorrowFlag& f);
    ~Write() { f_.state_ = 0; }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

   private:
    BorrowFlag& f_;
  };
  class Read {
   public:
    explicit Read(BorrowFlag& f);
    ~Read() { --f_.state_; }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

   private:
    BorrowFlag& f_;
  };
  bool taken() const { return state_ != 0; }

 private:
  int32_t state_ = 0;  // -1: one writer; n > 0: n readers
};

// A reply slot of one answer type: the cell through which the request runner
// answers a request. Made with two references, one travelling in the request
// and one kept by the waiter. Engine thread only.
template <class T>
struct ReplyCell : qel_util::RcCounted {
  BorrowFlag borrow;
  std::optional<Waker> waker;
  std::optional<T> value;  // none: no answer yet
};
template <class T>
using ReplyRef = qel_util::Rc<ReplyCell<T>>;

template <class T>
ReplyRef<T> make_reply() {
  return ReplyRef<T>::make();
}

// The waiter's half: the answer when it has come (the waiter's reference is
// then dropped), else none after storing a clone of `waker` in place of any
// earlier one. Polling again after the answer stops the thread.
inline constexpr std::string_view kReplyPolledAfterDoneMessage = "a reply was awaited after it was answered";
template <class T>
std::optional<T> await_reply(ReplyRef<T>& slot, const Waker& waker) {
  if (!slot) qel_util::invariant_stop(kReplyPolledAfterDoneMessage);
  std::optional<T> value;
  {
    BorrowFlag::Write w(slot->borrow);
    value = std::exchange(slot->value, std::nullopt);
    if (!value) {
      std::optional<Waker> old = std::exchange(slot->waker, waker);
      (void)old;  // dropped with the borrow released below
      return std::nullopt;
    }
  }
  slot.reset();
  return value;
}

// The runner's half: stores the answer (dropping an earlier one), wakes the
// stored waker after releasing the borrow, and drops the runner's reference.
template <class T>
void complete_reply(ReplyRef<T> slot, T value) {
  if (!slot) return;
  std::optional<Waker> waker;
  {
    BorrowFlag::Write w(slot->borrow);
    slot->value = std::move(value);
    waker = std::exchange(slot->waker, std::nullopt);
  }
  if (waker) waker->wake();
}

// An HTTP request as engine-thread code hands it to the network stack.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::vector<uint8_t>> body;
  // The most body bytes the stack reads; a longer body fails the request.
  std::optional<uint64_t> max_body_bytes;
};
struct HttpResponse {
  uint16_t status = 0;
  std::vector<uint8_t> body;
};
// The network grant refused the request.
struct NetworkRefusal {
  std::string text;
};
// Any other transport failure.
struct TransportFailure {
  std::string text;
};
using HttpReply = std::variant<HttpResponse, NetworkRefusal, TransportFailure>;
// Success, or a failure text.
using StatusReply = std::expected<void, std::string>;

// The pooled cell through which a task waits for the next frame start:
// the frame start sets its instant and wakes its waker.
struct TaskCell : qel_util::RcCounted {
  BorrowFlag borrow;
  std::optional<Waker> waker;
  std::optional<records::Instant> instant;
};
using TaskCellRef = qel_util::Rc<TaskCell>;
struct FrameWaitTask {
  TaskCellRef cell;
};

struct FetchTask {
  HttpRequest request;
  ReplyRef<HttpReply> reply;
};
struct RegisterFontTask {
  std::vector<uint8_t> bytes;
  ReplyRef<StatusReply> reply;
};
// A question answered with one byte (sound query, web-view questions).
struct ByteQuestion {
  uint8_t request = 0;
  ReplyRef<uint8_t> reply;
};

// Kind 33's player operations and commands (executor/audio.h).
struct SoundRequest;

// The reply slot between a waiting picker future and the task that fulfils
// it (engine thread only).
struct ReplySlot : qel_util::RcCounted {
  bool borrowed = false;
  std::optional<PickResult> result;
  std::optional<Waker> waker;
};

// The task's end of a reply slot. Dropping it without an answer (the
// service never ran the task, or dropped it) completes the future with an
// error instead of leaving it pending for ever.
class ReplySender {
 public:
  static constexpr std::string_view kDroppedMessage = "the picker request ended without an answer";

  explicit ReplySender(qel_util::Rc<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) = default;
  ReplySender& operator=(ReplySender&& o) noexcept {
    if (this != &o) {
      finish_unanswered();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  ~ReplySender() { finish_unanswered(); }

  // Stores the answer and wakes the waiting future.
  void deliver(PickResult result);

 private:
  void finish_unanswered() {
    if (slot_) deliver(std::unexpected(qel_util::Error{std::string(kDroppedMessage)}));
  }
  qel_util::Rc<ReplySlot> slot_;
};

struct PickerTask {
  ReplySender reply;
  std::variant<ImagePickerOptions, FilePickerOptions> options;
};

// The animation driver start: what the animation code needs, with the
// driver id.
struct DriverStart {
  uint32_t driver_id = 0;
  std::vector<float> parameters;
  std::vector<float> target;
  std::optional<std::vector<float>> second_target;
};

// An animation as the driver map compares it: its kind, kind-specific
// parameters (compared numerically) and target values.
struct AnimationDescription {
  uint8_t kind = 0;
  std::vector<float> parameters;
  std::vector<float> target;
  // The curve of a timing animation (kinds 0 and 1).
  animation::Easing easing = animation::Easing::linear();
  friend bool operator==(const AnimationDescription&, const AnimationDescription&) = default;
};

// A request to the animation code about one animated value, or a new node
// computed from others: `a op b` (kArithmetic; an operand is the node `nodes[i]`,
// or the number `constants[i]` where that is 0) or the input node `nodes[0]`
// interpolated piecewise-linearly from `input_range` to `output_range`,
// clamped at both ends (kInterpolate).
struct AnimationRequest {
  static constexpr uint8_t kInterpolate = 0;
  static constexpr uint8_t kCreate = 2;  // value: the initial value
  static constexpr uint8_t kArithmetic = 5;
  static constexpr uint8_t kSet = 7;     // value: the new value
  static constexpr uint8_t kRelease = 14;
  uint8_t kind = kRelease;
  uint32_t id = 0;
  float value = 0.0f;
  // Derived nodes only.
  uint8_t op = 0;  // 0 modulo, 1 add, 2 subtract, 3 multiply, 4 divide
  std::array<uint32_t, 2> nodes{};
  std::array<float, 2> constants{};
  std::vector<float> input_range;
  std::vector<float> output_range;
};

// An animation of one animated value, answered in a byte slot when it ends.
struct AnimationStart {
  ReplyRef<uint8_t> reply;
  AnimationDescription spec;
  uint32_t value_id = 0;
  uint32_t animation_id = 0;
};

// A URL to open (kind 16); the reply is whether the platform opened it.
struct OpenUrlTask {
  std::string url;
  ReplyRef<bool> reply;
};

// Kind 38: a file dialog or file operation for the platform. The answer is
// the paths a dialog chose, in its order (empty for the operations and for
// a cancelled dialog), or why the request failed: a refusal of the core
// (no file dialogs here, a relative path, a path outside the file grants)
// or the platform's failure.
using FileRequestReply = std::expected<std::vector<std::string>, system::ServiceError>;
struct FileRequestTask {
  records::FileAction action;
  ReplyRef<FileRequestReply> reply;
};

// Why a host call has no value: the application's failure (its text), a
// name the grants refuse or that breaks the name rule (the name), no host
// here, the caller's time-out (the name and the time-out), too many calls
// waiting (the name).
struct HostError {
  enum class Kind : uint8_t { Failed = 0, NotGranted = 1, InvalidName = 2, NoHost = 3, TimedOut = 4, TooManyPending = 5 };
  Kind kind = Kind::Failed;
  std::string text;
  records::Duration timeout;
  friend bool operator==(const HostError&, const HostError&) = default;
};

// A call (kind 13, answered in `reply`) or post (kind 14, no reply) to a
// function of the embedding application, with its JSON argument. The
// answer is the application's value or why there is none.
using HostCallReply = std::variant<qel_util::JsonValue, HostError>;
struct HostCallTask {
  std::string name;
  qel_util::JsonValue arguments;
  ReplyRef<HostCallReply> reply;
};

// The answer to a request to open the application's settings page
// (kind 17): `outcome` 0 answered (`detail` is whether the page opened),
// 1 refused (`detail` 1 not granted, 0 no such page here), 2 waiting.
struct SettingsOutcome {
  static constexpr std::uint8_t kAnswered = 0;
  static constexpr std::uint8_t kRefused = 1;
  static constexpr std::uint8_t kWaiting = 2;
  std::uint8_t outcome = kWaiting;
  std::uint8_t detail = 0;
  friend bool operator==(const SettingsOutcome&, const SettingsOutcome&) = default;
};
struct SettingsTask {
  ReplyRef<SettingsOutcome> reply;
};

// --- Requests of components and the core's own services -----------------
//
// Kind 0 carries an `ElementCommand` whose payload boxes the
// `messages::ViewCommand` to apply (its kind is `tag`) and whose target
// node is the record's `id`; kind 19 the same with a status reply.

// Kind 1: a popup closed and moves the focus: the next frame update's focus
// move from (or back to) `node`, kept out of `scope` when one is given;
// `mode` 2 (popups) returns the focus.
struct PopupFocusTask {
  uint32_t node = 0;
  std::optional<uint32_t> scope;
  uint8_t mode = 2;
};

// Kinds 3 and 4: a dialog to show (its id is set when it leaves), or the
// dialog to close, found by the reply it answers into.
using DialogReply = ReplyRef<records::DialogOutcome>;
struct DialogTask {
  records::AlertDialogRequest description;
  DialogReply reply;
};
struct CloseDialogTask {
  DialogReply reply;
};

// Kind 6: an image's size in pixels (width, height), or why there is none
// (a refused source as ERR_ACCESS_DENIED with its grant section and the
// source).
using ImageSizeAnswer = std::expected<std::array<int32_t, 2>, system::ServiceError>;
struct ImageSizeTask {
  std::string url;
  ReplyRef<ImageSizeAnswer> reply;
};

// Kind 8: a clipboard read of one read kind (0 and 1 all formats, 2 only
// whether there is text, 3 and 4 an image, 5 only whether there is one,
// 6 files).
inline constexpr uint8_t kLastClipboardReadKind = 6;
struct ClipboardReadTask {
  uint8_t read_kind = 0;
  ReplyRef<records::ClipboardReadAnswer> reply;
};

// Kind 9: a closure to run at the watch step, with the owner that was
// current when it was queued.
struct DeferredCallbackTask {
  std::move_only_function<void()> callback;
  reactive::OptionalHandle owner;
};

// Kind 19: a view command for node 1 whose write status (0 written,
// 1 refused, 2 handed over) answers `reply`.
struct StatusCommandTask {
  ElementCommand command;
  ReplyRef<uint8_t> reply;
};

// Kind 20: a colour picked from the screen, as 0xRRGGBBAA.
struct ScreenColor {
  bool picked = false;
  uint32_t rgba = 0;
  friend bool operator==(const ScreenColor&, const ScreenColor&) = default;
};
struct ScreenColorTask {
  ReplyRef<ScreenColor> reply;
};

// Kind 24: the margin overlays keep from their window's edges unless they
// set one of their own.
struct OverlayMarginTask {
  float margin = 0;
};

// Kinds 26 to 32 (links, opened files, page changes, the application's
// address): `key` is the listening task's id (26, with `resume` to go on
// from its cursor), `text` the scheme (27) or the new address (32, `push`
// for a new history entry rather than a replacement). Kind 32 has no reply.
struct LinkAnswer {
  std::optional<std::string> text;  // a link, a page address or the current address
  std::vector<std::string> paths;   // opened files (28)
  std::uint8_t change = 255;        // a page change (30): 0 back, 1 forward, 2 address
  friend bool operator==(const LinkAnswer&, const LinkAnswer&) = default;
};
struct LinkTask {
  std::string text;
  uint64_t key = 0;
  bool resume = false;
  bool push = false;
  ReplyRef<LinkAnswer> reply;
};

// Kind 41: the current value of the animated value `value_id`.
struct AnimationReadBackTask {
  uint32_t value_id = 0;
  ReplyRef<float> reply;
};

// Kind 52: the makers of the built-in scroll bars and the app-wide
// scroll-bar theme (a boxed theme, or none).
using ScrollbarMakerFn = std::optional<components::ElementBuilder> (*)(const tree::BarArgs&);
struct ScrollbarHooksTask {
  ScrollbarMakerFn view_hook = nullptr;
  ScrollbarMakerFn typed_hook = nullptr;
  reactive::ValueRef theme;
};

// Kinds 53, 54 and 58 to 60: a question about a node for the frame update
// (frame, list position, transition length, subtree text, press at a
// point, one kind each); kind 61 a pointer query.
struct NodeQueryTask {
  std::shared_ptr<state::QueryRequest> query;
};
struct PointerQueryTask {
  std::shared_ptr<tree::PointerQueryRequest> query;
};

// Kind 23: a login-item request (action 0 disable, 1 enable, 2 query),
// answered with whether the app launches at login (a query's answer; the
// other actions answer true) or why nothing could be done: 0 this run
// cannot launch at login, 1 the system refused (its message, and the
// error's node-style code when it has one), 2 `application` is not granted.
struct LoginItemFailure {
  static constexpr std::uint8_t kUnsupported = 0;
  static constexpr std::uint8_t kSystem = 1;
  static constexpr std::uint8_t kNotGranted = 2;
  std::uint8_t kind = kUnsupported;
  std::string message;
  std::optional<std::string> code;
  friend bool operator==(const LoginItemFailure&, const LoginItemFailure&) = default;
};
using LoginItemAnswer = std::expected<bool, LoginItemFailure>;
struct LoginItemTask {
  static constexpr std::uint8_t kDisable = 0;
  static constexpr std::uint8_t kEnable = 1;
  static constexpr std::uint8_t kQuery = 2;
  std::uint8_t action = kQuery;
  ReplyRef<LoginItemAnswer> reply;
};

// Kind 29: the next launch handed over by a second instance of the app (its
// arguments and working directory). Kind 28, the next batch of opened files,
// is a link request (`LinkTask`): the link inbox keeps the files.
struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};
struct SecondInstanceTask {
  ReplyRef<SecondLaunch> reply;
};

// Kind 22: a notification request, one of six in this order: the
// permission (answered 0 default, 1 granted, 2 denied, 3 unavailable),
// show (answered whether it was shown), close one by its id, close all,
// set the badge count, and the text of the next activated notification.
// `prompt` asks the person when the state is still "default"; without it
// the state is only read.
struct NotificationPermission {
  ReplyRef<uint8_t> reply;
  bool prompt = false;
};
struct NotificationShow {
  records::Notification notification;
  ReplyRef<bool> reply;
};
struct NotificationClose {
  std::string id;
};
struct NotificationCloseAll {};
struct NotificationBadge {
  uint32_t count = 0;
};
struct NotificationNextActivation {
  ReplyRef<std::string> reply;
};
struct NotificationTask {
  std::variant<NotificationPermission, NotificationShow, NotificationClose, NotificationCloseAll, NotificationBadge,
               NotificationNextActivation>
      request;
};

// Kind 55: a script to evaluate in the web view of `node`, with its
// time-out; the reply gets the result (a JSON value) or the error.
using WebEvaluationOutcome = std::expected<qel_util::JsonValue, records::CallError>;
struct WebEvaluationTask {
  uint32_t node = 0;
  std::string script;
  records::Duration timeout;
  ReplyRef<WebEvaluationOutcome> reply;
};

struct TaskRecord {
  // The record kinds are the project-wide task record kinds.
  using Kind = records::TaskKind;
  Kind kind = Kind::ElementCommand;
  // The target node id (kind 0) or the sound id (kind 33).
  uint32_t id = 0;
  std::variant<std::monostate, ElementCommand, PickerTask, DriverStart, AnimationRequest, FetchTask, RegisterFontTask,
               ByteQuestion, FrameWaitTask, AnimationStart, records::AnswerRequest, OpenUrlTask, HostCallTask,
               SettingsTask,
               PopupFocusTask, DialogTask, CloseDialogTask, ImageSizeTask, ClipboardReadTask, DeferredCallbackTask,
               StatusCommandTask, ScreenColorTask, OverlayMarginTask, AnimationReadBackTask, ScrollbarHooksTask,
               NodeQueryTask, PointerQueryTask, records::AppearanceRequest, LoginItemTask, SecondInstanceTask,
               LinkTask, NotificationTask, WebEvaluationTask, FileRequestTask,
               std::shared_ptr<SoundRequest>>
      payload;
};

// A loaded sound and a load of one in progress (executor/audio.h).
struct SoundData;
struct PendingSoundLoad;

// The core's cache of short sounds: each key names a load in progress
// (held strongly, so later loads of the key wait for it) or a loaded sound
// (held weakly: its users keep it alive), and the decoded bytes of all
// live sounds together.
struct SoundCache {
  struct Entry {
    std::variant<std::shared_ptr<PendingSoundLoad>, std::weak_ptr<SoundData>> data;
    bool resident() const { return data.index() == 1; }
  };
  bool borrowed = false;
  std::unordered_map<std::string, Entry> entries;
  uint64_t decoded_bytes = 0;
};

// What the animation code keeps in the value cell of a node that an
// animation drives; here only its executor link is followed.
struct AnimatedNode {
  std::weak_ptr<TaskExecutor> executor;
};
using AnimatedNodeRef = std::shared_ptr<AnimatedNode>;

// The shared state of one running driver.
struct DriverState {
  std::vector<AnimatedNodeRef> dependencies;  // the target's record first
  std::weak_ptr<TaskExecutor> executor;
  uint32_t id = 0;
};

// Owner key of a driver user: (1, index, generation) for a live owner,
// (1, detached, 0) for the detached marker, (0, 0, 0) for none.
struct DriverUser {
  uint32_t owner_flag = 0;
  uint32_t owner_index = 0;
  uint32_t owner_generation = 0;
  uint32_t signal_index = 0;
  uint32_t signal_generation = 0;
  uint32_t driver_id = 0;
};

struct DriverEntry {
  AnimationDescription description;
  std::weak_ptr<DriverState> state;
  uint32_t id = 0;
  std::vector<DriverUser> users;
};

struct DriverMap {
  bool borrowed = false;
  std::unordered_map<uint64_t, std::vector<DriverEntry>> lists;
  uint64_t inserts_since_sweep = 0;
  uint64_t live_at_last_sweep = 0;
  uint32_t id_counter = 0;
};

}  // namespace qel_core::executor

namespace qel_core::executor {
class TimerMap;
}  // namespace qel_core::executor

namespace qel_core::executor {
struct WatchRegistry;
struct KeyBindingList;  // executor/key_bindings.h
}  // namespace qel_core::executor

namespace qel_core::executor::quit_hooks {
struct QuitHooks;  // executor/quit_hooks.h
}  // namespace qel_core::executor::quit_hooks

namespace qel_core::executor {

struct BackgroundDeadline {
  uint64_t secs = 0;
  uint32_t nanos = 0;
};

// Where a background task runtime lets futures on this thread create its
// own timers (and sockets): entering a context makes it the thread's
// current one until the guard ends.
class BackgroundContext {
 public:
  virtual ~BackgroundContext() = default;
  // A future that becomes ready at `deadline` (a monotonic reading).
  virtual BoxedFuture make_timer(BackgroundDeadline deadline) = 0;
};
// The context entered on this thread, or null.
BackgroundContext* current_background_context();
class BackgroundContextGuard {
 public:
  explicit BackgroundContextGuard(BackgroundContext* context);
  ~BackgroundContextGuard();
  BackgroundContextGuard(const BackgroundContextGuard&) = delete;
  BackgroundContextGuard& operator=(const BackgroundContextGuard&) = delete;

 private:
  BackgroundContext* previous_;
};

struct TaskFailure {
  uint32_t owner_tag = 0;
  std::string message;
  friend bool operator==(const TaskFailure&, const TaskFailure&) = default;
};

// Owner tags of tasks: components pass 0, the core's own tasks 1.
inline constexpr uint32_t kComponentOwnerTag = 0;
inline constexpr uint32_t kCoreOwnerTag = 1;

// The hash of a task id: a fixed multiplicative hash, no random seed.
struct TaskIdHash {
  size_t operator()(uint64_t id) const { return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 16); }
};

class TaskExecutor : public std::enable_shared_from_this<TaskExecutor> {
 public:
  using WakeHook = WakeState::Hook;
  // Carries out one queued core request (the core installs it).
  using RequestRunner = std::function<void(TaskRecord)>;
  // Reports a failed task: its owner tag and message.
  using FailureReport = std::function<void(uint32_t owner_tag, std::string message)>;
  using RuntimeHandle = std::shared_ptr<BackgroundContext>;
  using RuntimeInitializer = std::function<RuntimeHandle()>;

  TaskExecutor();
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  SoundCache sounds;
  DriverMap drivers;
  // The tree watches components registered (watch_registry.h), evaluated
  // by the watch step.
  std::shared_ptr<executor::WatchRegistry> watches;
  // The key bindings native components hold (key_bindings.h), captured by
  // the window beside the script's key map.
  std::shared_ptr<executor::KeyBindingList> key_bindings;
  // The application's hook lists ("quit", "quitRequest", "reopen",
  // "lastWindowClosed"; quit_hooks.h).
  std::shared_ptr<quit_hooks::QuitHooks> quit_hooks;

  // Appends the record, then calls the notify hook outside every lock.
  void enqueue_and_notify(TaskRecord record);
  // Installs the notify hook (replacing and releasing an earlier one).
  void set_wake_hook(WakeHook hook);
  // Takes every queued record, oldest first.
  std::deque<TaskRecord> take_all();
  // Hands every queued record to the request runner, in order.
  void run_queued_records();
  size_t queued() const { return queue_.size(); }

  void set_request_runner(RequestRunner runner) { request_runner_ = std::move(runner); }
  void set_failure_report(FailureReport report) { failure_report_ = std::move(report); }
  // The runtime-context slot: a handle, or a one-shot initializer that
  // yields one on the first polling pass that needs it.
  void set_runtime_handle(RuntimeHandle handle);
  void set_runtime_initializer(RuntimeInitializer init);

  // Inserts a task and makes it ready; answers its id (the first is 1).
  uint64_t insert_task(uint32_t owner_tag, BoxedFuture future);
  // Removes a task; its future is dropped after the borrow is released.
  void remove_task(uint64_t id);
  bool contains_task(uint64_t id);
  // The polling step: fires due timers, then runs up to kMaxPollPasses
  // passes of ready tasks, queued records and failure reports.
  void run_ready();

  // Frame waits and deferred closures (see the free functions below).
  struct DeferredClosure {
    std::move_only_function<void()> closure;
    reactive::OptionalHandle owner;  // the owner current when it was queued
  };
  BorrowFlag frame_pool_borrow;
  std::deque<TaskCellRef> frame_pool;
  BorrowFlag pending_borrow;
  std::vector<DeferredClosure> pending;
  BorrowFlag run_list_borrow;
  std::vector<DeferredClosure> run_list;
  BorrowFlag after_render_borrow;
  std::vector<DeferredClosure> after_render;
  // Ids of animated values and animations: counter * 2 + 1 (always odd).
  uint32_t animated_counter = 0;
  uint32_t next_animated_id() { return animated_counter++ * 2 + 1; }

  std::optional<uint64_t> current_task() const { return current_task_; }
  size_t task_count() const { return tasks_.size(); }
  // Failures not yet handed to the report (taken at the end of each pass).
  const std::vector<TaskFailure>& failures() const { return failures_; }

  const std::shared_ptr<WakeState>& wake_state() const { return wake_; }
  const std::shared_ptr<executor::TimerMap>& timers() const { return timers_; }

 private:
  struct Entry {
    BoxedFuture future;  // empty while the task is being polled
    uint32_t owner_tag = 0;
  };
  void poll_one(uint64_t id);
  void fire_due_timers();

  std::shared_ptr<WakeState> wake_;
  std::shared_ptr<executor::TimerMap> timers_;

  // Task state, under one borrow guard.
  BorrowFlag state_borrow_;
  std::deque<TaskRecord> queue_;
  std::vector<TaskFailure> failures_;
  std::unordered_map<uint64_t, Entry, TaskIdHash> tasks_;
  uint64_t next_id_ = 0;

  std::optional<uint64_t> current_task_;

  BorrowFlag context_borrow_;
  std::variant<std::monostate, RuntimeHandle, RuntimeInitializer> context_;

  RequestRunner request_runner_;
  FailureReport failure_report_;
  std::vector<uint64_t> pass_ids_;  // scratch list swapped with the ready list
};

// What the spawner of a task keeps. Dropping a handle that is not detached
// cancels the task while the executor lives.
class TaskHandle {
 public:
  struct DoneCell : qel_util::RcCounted {
    BorrowFlag borrow;
    std::optional<Waker> waker;
    bool done = false;
  };
  struct LiveCounter : qel_util::RcCounted {
    uint64_t count = 0;
  };

  TaskHandle() = default;
  TaskHandle(std::weak_ptr<TaskExecutor> executor, qel_util::Rc<DoneCell> done, uint64_t id)
      : executor_(std::move(executor)), done_(std::move(done)), id_(id) {}
  TaskHandle(TaskHandle&& o) noexcept;
  TaskHandle& operator=(TaskHandle&& o) noexcept;
  ~TaskHandle();

  uint64_t id() const { return id_; }
  bool done() const { return done_ && done_->done; }
  // Lets the task run on after the handle is dropped.
  void detach() { detached_ = true; }
  // Ready once the task completed; otherwise keeps the waker to be woken then.
  Poll poll_done(const Waker& waker);

 private:
  void cancel();
  std::weak_ptr<TaskExecutor> executor_;
  qel_util::Rc<DoneCell> done_;
  uint64_t id_ = 0;
  bool detached_ = false;
};

// Spawns a future as a task; when it completes, the wrapper drops it,
// decrements `live` (when given), marks the handle's done cell and wakes its
// waker.
TaskHandle spawn(TaskExecutor& executor, uint32_t owner_tag, BoxedFuture future,
                 qel_util::Rc<TaskHandle::LiveCounter> live = nullptr);

// The message of an exception that escaped a poll: its text, else "a panic".
std::string failure_text(std::exception_ptr error);

// --- Frame waits and deferred closures -------------------------------------

inline constexpr std::string_view kAfterAnswerFailedText = "a closure after the app's answer failed: ";
inline constexpr std::string_view kAfterRenderFailedText = "a closure after the views rendered failed: ";

// The current runtime's executor; stops with "the core sets the executor".
std::shared_ptr<TaskExecutor> current_executor();

// What the executor-handle signal holds: the executor, weakly, and the id
// of the component host that provided it (0 until one does).
struct ExecutorCell : qel_util::RcCounted {
  std::weak_ptr<TaskExecutor> executor;
  uint32_t host_id = 0;
};
// A new signal holding an ExecutorCell for the current executor.
reactive::ReactiveHandle executor_handle();

// A cell to wait for the next frame start on: reused from the pool when only
// the pool holds it, and queued to the core as a frame-wait request.
TaskCellRef acquire_task_cell();
// The frame start's instant once it came; else keeps the waker.
std::optional<records::Instant> await_frame(TaskCell& cell, const Waker& waker);
// The frame start: every waiting cell in `frame_waits` (the core's list of
// cells queued since the last frame) gets the same monotonic reading and is
// woken; the fired cells become the pool, and the pool's old storage the
// new, empty, `frame_waits`.
void start_frame(TaskExecutor& executor, std::deque<TaskCellRef>& frame_waits);

// Queues a closure for the watch step, bound to the current owner.
void push_pending(TaskExecutor& executor, std::move_only_function<void()> closure);
// Moves every pending closure to the end of the run list.
void hand_over_pending(TaskExecutor& executor);
// Offered a failed closure's owner (as it was queued) and message; answers
// whether it took the failure (the owning component reports it).
using AfterAnswerFailure = std::function<bool(reactive::OptionalHandle owner, const std::string& message)>;
// The watch step: runs the run list with `runtime` installed. A closure whose
// owner died or is being disposed is dropped uncalled; a live owner is made
// current around the call. A failed call goes to `failure` first; one it
// does not take (or with no `failure`) is logged under "js" ("a closure
// after the app's answer failed: " and the message). After each call
// `drain` runs the queued requests.
void run_after_answer(TaskExecutor& executor, reactive::ReactiveRuntime& runtime, const std::function<void()>& drain,
                      const AfterAnswerFailure& failure = nullptr);
// Queues a closure for when a frame has no pending work left, bound to the
// current owner.
void push_after_render(TaskExecutor& executor, std::move_only_function<void()> closure);
// Takes the after-render list and calls each closure once, in order, with
// its owner current while that owner lives. A failing closure is logged
// under "js" ("a closure after the views rendered failed: " and its
// message) and the next one runs. Answers whether the list held any.
bool run_after_render(TaskExecutor& executor);

void enqueue_and_notify(TaskExecutor& executor, TaskRecord record);

// Sends a command to the element the ref node points to; dropped silently
// when there is no runtime, the ref is dead or holds no element reference,
// the executor is gone, or the element is not mounted.
void spawn_local_keyed(reactive::ReactiveHandle element_ref, ElementCommand command);

}  // namespace qel_core::executor

namespace qel_core::executor {

// What an element ref signal holds; node id 0: not mounted.
struct ElementRef {
  std::weak_ptr<executor::TaskExecutor> executor;
  uint32_t node_id = 0;
};

struct NodeId {
  bool mounted = false;
  uint32_t id = 0;
};
// Untracked peek at the ref node.
NodeId node_id(reactive::ReactiveHandle element_ref);

}  // namespace qel_core::executor

namespace qel_core::executor {

inline constexpr std::string_view kExecutorMessage = "the core sets the executor";

// Queues the record on the current runtime's executor and wakes it; fails
// (dropping the record) when the core has not set the executor.
reactive::Done spawn_local(executor::TaskRecord record);

}  // namespace qel_core::executor
