// The element side's task glue: the task record that leaves the reactive
// world for the engine's single-threaded executor, the executor's queue, and
// sending a command to the element that an element reference points to.
//
// The executor's full service (running the records, the driver map, sound
// bookkeeping) belongs to the element runtime; this is the least that the
// element glue needs to hand records over: a queue grown by doubling, and a
// wake hook called outside the notify lock so a sleeping engine loop wakes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qel_core/element/reactive.h"
#include "qel_util/error.h"

namespace qel_core::element::task {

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
struct ImagePickerOptions {
  bool multiple = false;
};
struct FilePickerOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
};
// One picked file or image.
struct PickedEntry {
  std::string path;
  friend bool operator==(const PickedEntry&, const PickedEntry&) = default;
};
using PickResult = qel_util::Result<std::vector<PickedEntry>>;

// Wakes whoever waits on a future; copies share one callback.
struct Waker {
  std::shared_ptr<const std::function<void()>> fn;
  void wake() const {
    if (fn && *fn) (*fn)();
  }
};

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

// A request to the animation code about one animated value.
struct AnimationRequest {
  static constexpr uint8_t kRelease = 14;
  uint8_t kind = kRelease;
  uint32_t id = 0;
};

struct TaskRecord {
  enum class Kind : uint8_t {
    ElementCommand = 0,
    ImagePicker = 11,
    FilePicker = 12,
    SoundRelease = 33,
    AnimationDriver = 39,
  };
  Kind kind = Kind::ElementCommand;
  // The target node id (kind 0) or the sound id (kind 33).
  uint32_t id = 0;
  std::variant<std::monostate, ElementCommand, PickerTask, DriverStart, AnimationRequest> payload;
};

// Loaded sound data as the sound services keep it.
struct LoadedSound {
  uint64_t bytes = 0;
};

// The executor's account of loaded sounds: a cache from a sound's source
// text to its data (held strongly, or weakly once only users hold it) and
// the bytes loaded in total.
struct SoundBookkeeping {
  struct Entry {
    std::variant<std::shared_ptr<LoadedSound>, std::weak_ptr<LoadedSound>> data;
    bool weak() const { return data.index() == 1; }
  };
  bool borrowed = false;
  std::unordered_map<std::string, Entry> cache;
  uint64_t loaded_bytes = 0;
};

// What the animation code keeps in the value cell of a node that an
// animation drives; here only its executor link is followed.
struct AnimatedNode {
  std::weak_ptr<TaskExecutor> executor;
};
using AnimatedNodeRef = std::shared_ptr<AnimatedNode>;

// An animation as the driver map compares it: its kind, kind-specific
// parameters (compared numerically) and target values.
struct AnimationDescription {
  uint8_t kind = 0;
  std::vector<float> parameters;
  std::vector<float> target;
  friend bool operator==(const AnimationDescription&, const AnimationDescription&) = default;
};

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

class TaskExecutor {
 public:
  SoundBookkeeping sounds;
  DriverMap drivers;

  using WakeHook = std::shared_ptr<const std::function<void()>>;

  // Appends the record, then calls the wake hook outside the notify lock.
  void enqueue_and_notify(TaskRecord record);
  void set_wake_hook(WakeHook hook);
  // Takes every queued record, oldest first.
  std::deque<TaskRecord> take_all();
  size_t queued() const { return queue_.size(); }

 private:
  bool queue_borrowed_ = false;
  std::deque<TaskRecord> queue_;
  std::mutex notify_lock_;
  WakeHook wake_hook_;
};

void enqueue_and_notify(TaskExecutor& executor, TaskRecord record);

// Sends a command to the element the ref node points to; dropped silently
// when there is no runtime, the ref is dead or holds no element reference,
// the executor is gone, or the element is not mounted.
void spawn_local_keyed(reactive::ReactiveHandle element_ref, ElementCommand command);

}  // namespace qel_core::element::task

namespace qel_core::element::element_ref {

// What an element ref signal holds; node id 0: not mounted.
struct ElementRef {
  std::weak_ptr<task::TaskExecutor> executor;
  uint32_t node_id = 0;
};

struct NodeId {
  bool mounted = false;
  uint32_t id = 0;
};
// Untracked peek at the ref node.
NodeId node_id(reactive::ReactiveHandle element_ref);

}  // namespace qel_core::element::element_ref

namespace qel_core::element::ambient {

inline constexpr std::string_view kExecutorMessage = "the core sets the executor";

// Queues the record on the current runtime's executor and wakes it; fails
// (dropping the record) when the core has not set the executor.
reactive::Done spawn_local(task::TaskRecord record);

}  // namespace qel_core::element::ambient
