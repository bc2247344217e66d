/*
 * Gives the script its `Application` functions: quitting and restarting, the login item, and `on`,
 * which listens to events of the whole process. Commands queue a request on the root node;
 * login-item calls enqueue a task and wait for its reply. Each context owns a listener list per
 * event, and the hooks and pumps that feed a list hold it weakly, so they do not keep it alive.
 * `on` changes the list at once but leaves adding the hook or starting the pump to queued work,
 * which runs where an executor is current. Only quit listeners are waited for.
 */
#include "qel_js/ui/application.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/executor/quit_hooks.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/context/value_host.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/components.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_js::inline ui::application {

namespace task = qel_core::executor;
namespace quit_hooks = qel_core::executor::quit_hooks;
namespace op = qel_core::messages;
using binding_error::BindingError;
using binding_error::ErrorClass;
using native_functions::AsyncResult;
using native_functions::CallKind;
using native_functions::FunctionEntry;
using native_functions::FunctionSet;
using native_functions::SyncResult;
using value_host::ScriptValueHost;

// The order is that of `Event`: `name_of` indexes this table by the event and `on` casts a found
// index back to one, so a new event has to take the same place in both.
constexpr std::array<std::string_view, kEventCount> kEventNames = {
    "secondInstance", "openFiles", "quit", "quitRequest", "reopen", "lastWindowClosed"};

// One `on` call's entry. The id, not the callback, identifies it, so the same function may be
// added twice and each remover takes out only its own entry.
struct Listener {
  std::uint32_t id = 0;
  callbacks::CallTargetRef callback;
};

// One event's list in one context.
struct ListenerList {
  Event event = Event::Quit;
  std::vector<Listener> listeners;
  std::uint32_t next_id = 0;
  // "secondInstance" and "openFiles": what came while nobody listened, and
  // whether the pump runs.
  std::deque<task::SecondLaunch> pending_launches;
  std::deque<std::string> pending_paths;
  // Set once and left set: the pump runs on after the last listener goes, and what it brings then
  // waits in the queues above.
  bool pump_started = false;
  // "quit": the hook, once its adding ran. The other three hook events: a
  // hook adding is scheduled, and the hook while the event has listeners.
  bool registration_scheduled = false;
  // Stays once added, even with no listeners left; the hook then has nothing to wait for and
  // finishes at its first poll.
  std::optional<quit_hooks::Registration<quit_hooks::QuitHook>> quit_hook;
  std::optional<quit_hooks::Registration<quit_hooks::EventHook>> hook;
};
using ListRef = std::shared_ptr<ListenerList>;
using WeakList = std::weak_ptr<ListenerList>;

// Held by the context state and made by the first `on`. A slot stays null until its event is first
// listened to. These pointers are the lists' lasting owners, so when they go the weak ones in
// hooks, pumps and removers expire.
struct ApplicationListeners {
  std::array<ListRef, kEventCount> lists;
};

namespace {

std::string_view name_of(Event event) { return kEventNames[static_cast<std::size_t>(event)]; }

// Without `make` a null answer covers two cases, no context state and no `on` call so far. With
// it, null can only mean that the context has no state, which is how `on` reads it.
ApplicationListeners* listeners_of(JSContext* ctx, bool make) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return nullptr;
  if (!st->application && make) st->application = std::make_shared<ApplicationListeners>();
  return st->application.get();
}

BindingError type_error(std::string message) { return BindingError{ErrorClass::TypeError, std::move(message), {}}; }

BindingError pending_exception(ScriptValueHost& host) {
  // The failed call has left its exception in the engine, so the frame is flagged and the error
  // carries only a fixed marker text in place of a message.
  host.frame().exception = true;
  return BindingError{ErrorClass::Error, std::string(value_host::kJsExceptionThrown), {}};
}

// --- Deliveries ----------------------------------------------------------------

// What one delivery hands one listener.
struct Payload {
  Event event = Event::Quit;
  std::optional<task::SecondLaunch> launch;
  std::vector<std::string> paths;
};

std::expected<handles::Value, std::string> string_array(ScriptValueHost& host, const std::vector<std::string>& texts) {
  std::vector<handles::Value> items;
  items.reserve(texts.size());
  for (const std::string& text : texts) {
    auto item = host.make_string(text);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  auto array = host.make_array(std::move(items));
  if (!array) return std::unexpected(array.error());
  return std::move(*array);
}

// The listener's argument: {args, cwd} for a launch, {paths} for files,
// undefined for the rest. A failure releases what was built.
std::expected<std::vector<handles::Value>, std::string> payload_arguments(ScriptValueHost& host,
                                                                         const Payload& payload) {
  std::vector<handles::Value> arguments;
  if (payload.event != Event::SecondInstance && payload.event != Event::OpenFiles) {
    arguments.push_back(host.make_undefined());
    return arguments;
  }
  auto object = host.make_object();
  if (!object) return std::unexpected(object.error());
  if (payload.event == Event::SecondInstance) {
    // Without a launch the object still has both properties, an empty array and an empty text, so
    // the shape a listener reads does not vary.
    auto args = string_array(host, payload.launch ? payload.launch->args : std::vector<std::string>{});
    if (!args) return std::unexpected(args.error());
    if (auto set = host.set_property(object->get(), "args", std::move(*args)); !set) return std::unexpected(set.error());
    auto cwd = host.make_string(payload.launch ? payload.launch->cwd : std::string());
    if (!cwd) return std::unexpected(cwd.error());
    if (auto set = host.set_property(object->get(), "cwd", std::move(*cwd)); !set) return std::unexpected(set.error());
  } else {
    auto paths = string_array(host, payload.paths);
    if (!paths) return std::unexpected(paths.error());
    if (auto set = host.set_property(object->get(), "paths", std::move(*paths)); !set) {
      return std::unexpected(set.error());
    }
  }
  arguments.push_back(std::move(*object));
  return arguments;
}

// A quit listener's completion: none while it runs, then its failure text
// (empty when it succeeded).
using Completion = task::ReplyRef<std::optional<std::string>>;

// Posts one call of `listener`. A "quit" call reports to `completion`;
// failures of the others are logged here.
void post_call(const Listener& listener, Payload payload, Completion completion = nullptr) {
  if (!listener.callback) return;
  const Event event = payload.event;
  callbacks::CallRecord record;
  record.target = listener.callback;
  // Only plain data is captured. The script values are built when the call is made, with the host
  // passed in then, since hooks and pumps come here with no host of their own.
  record.arguments = [payload = std::move(payload)](ScriptValueHost& host) { return payload_arguments(host, payload); };
  record.await = event == Event::Quit;
  record.reply = [event, completion = std::move(completion)](callbacks::ReplyOutcome outcome) mutable {
    std::optional<std::string> failure;
    if (!outcome) failure = outcome.error().message;
    // A quit listener's failure is logged and its completion still answered; without that answer
    // `QuitWork` would stay pending and the quit with it.
    if (event == Event::Quit) {
      if (failure) QEL_ERROR(kLogTarget, fmt::runtime(kQuitListenerFailed), *failure);
      task::complete_reply(std::move(completion), std::optional<std::string>(std::move(failure)));
      return;
    }
    if (!failure) return;
    if (event == Event::QuitRequest) {
      QEL_ERROR(qel_core::reactive::kScriptLogTarget, fmt::runtime(kQuitRequestListenerFailed), *failure);
    } else {
      QEL_ERROR(qel_core::reactive::kScriptLogTarget, fmt::runtime(kListenerFailed), name_of(event), *failure);
    }
  };
  listener.callback->post(std::move(record));
}

// Every listener of the list, in list order, from a snapshot (a listener
// may change the list; that holds from the next delivery).
void deliver_to_all(ListenerList& list, const Payload& payload) {
  const std::vector<Listener> snapshot = list.listeners;
  for (const Listener& listener : snapshot) post_call(listener, payload);
}

// The "quit" hook's work: waits for each listener's completion in turn.
class QuitWork final : public task::Future {
 public:
  explicit QuitWork(std::vector<Completion> completions) : completions_(std::move(completions)) {}
  task::Poll poll(const task::Waker& waker) override {
    // All the calls were posted before, so this waits for them rather than running them one by
    // one. With three listeners of which the second is slow, the first poll stops at `next_` 1;
    // the poll after its answer goes on through 2 and is ready. A later one that finished early is
    // simply found answered at its turn.
    while (next_ < completions_.size()) {
      if (!task::await_reply(completions_[next_], waker)) return task::Poll::Pending;
      ++next_;
    }
    return task::Poll::Ready;
  }

 private:
  std::vector<Completion> completions_;
  std::size_t next_ = 0;
};

task::BoxedFuture run_quit_hook(const WeakList& weak) {
  ListRef list = weak.lock();
  if (!list) return nullptr;
  const std::vector<Listener> snapshot = list->listeners;
  std::vector<Completion> completions;
  completions.reserve(snapshot.size());
  for (const Listener& listener : snapshot) {
    Completion completion = task::make_reply<std::optional<std::string>>();
    // The copy is kept before the original is moved into the call: both refer to one reply, which
    // the call completes and `QuitWork` awaits.
    completions.push_back(completion);
    post_call(listener, Payload{Event::Quit, std::nullopt, {}}, std::move(completion));
  }
  return std::make_unique<QuitWork>(std::move(completions));
}

task::TaskExecutor& current_executor() {
  qel_core::reactive::ReactiveRuntime* runtime = qel_core::reactive::try_current_runtime();
  // There is no way on without an executor that has quit hooks, so this stops instead of returning
  // null. Callers must therefore run with a runtime current; here they are queued work and polled
  // futures.
  if (runtime == nullptr || !runtime->executor || !runtime->executor->quit_hooks) {
    qel_util::invariant_stop(task::kExecutorMessage);
  }
  return *runtime->executor;
}

std::shared_ptr<quit_hooks::EventList> hook_list_of(task::TaskExecutor& executor, Event event) {
  quit_hooks::QuitHooks& hooks = *executor.quit_hooks;
  switch (event) {
    case Event::QuitRequest: return hooks.quit_request;
    case Event::Reopen: return hooks.reopen;
    default: return hooks.last_window_closed;
  }
}

// --- Background work ---------------------------------------------------------------

// A one-shot piece of work that runs when the core applies the call's
// command (so in command order); it answers nothing.
class OneShot final : public native_functions::NativeFuture {
 public:
  explicit OneShot(std::move_only_function<void()> work) : work_(std::move(work)) {}
  task::Poll poll(const task::Waker&) override {
    // The work is taken out before it runs, so another poll finds nothing and what it captured is
    // freed as soon as it has run.
    if (work_) std::exchange(work_, nullptr)();
    return task::Poll::Ready;
  }
  components::CallOutcome take_outcome() override {
    return components::ValueMaker([](JSContext*) -> qel_util::Result<JSValue> { return JS_UNDEFINED; });
  }

 private:
  std::move_only_function<void()> work_;
};

bool queue_work(JSContext* ctx, std::move_only_function<void()> work) {
  return native_functions::queue_spawn(ctx, std::make_unique<OneShot>(std::move(work)), 0);
}

// The adding of a "quitRequest", "reopen" or "lastWindowClosed" hook.
void register_hook(const WeakList& weak) {
  ListRef list = weak.lock();
  if (!list) return;
  // Cleared before the early return, not after: if the script adds a listener and removes it
  // before this runs, no hook is added, and the next `on` has to be able to schedule again.
  list->registration_scheduled = false;
  if (list->listeners.empty() || list->hook) return;
  task::TaskExecutor& executor = current_executor();
  // The list owns the registration and the hook refers to the list, so the hook holds it weakly; a
  // strong reference would make a cycle that keeps both alive.
  list->hook = quit_hooks::add(hook_list_of(executor, list->event), quit_hooks::EventHook([weak] {
                                 if (ListRef live = weak.lock())
                                   deliver_to_all(*live, Payload{live->event, std::nullopt, {}});
                               }));
}

void register_quit_hook(const WeakList& weak) {
  ListRef list = weak.lock();
  if (!list) return;
  list->registration_scheduled = false;
  // Unlike `register_hook` this does not look at the listeners: the hook goes in even if they have
  // all left by now, and reads the list when the quit comes.
  if (list->quit_hook) return;
  task::TaskExecutor& executor = current_executor();
  list->quit_hook = quit_hooks::add(executor.quit_hooks->quit, quit_hooks::QuitHook([weak] { return run_quit_hook(weak); }));
}

// What a pump does with one answer: delivered to every listener, or kept
// (capped) while nobody listens.
void take_launch(ListenerList& list, task::SecondLaunch launch) {
  if (!list.listeners.empty()) {
    deliver_to_all(list, Payload{Event::SecondInstance, std::move(launch), {}});
    return;
  }
  if (list.pending_launches.size() >= kMaxPendingLaunches) list.pending_launches.pop_front();
  list.pending_launches.push_back(std::move(launch));
}

void take_paths(ListenerList& list, std::vector<std::string> paths) {
  if (!list.listeners.empty()) {
    deliver_to_all(list, Payload{Event::OpenFiles, std::nullopt, std::move(paths)});
    return;
  }
  // The whole batch is added first and the excess then dropped from the front, so the latest paths
  // stay: a batch two larger than the cap, put into an empty queue, loses its first two.
  for (std::string& path : paths) list.pending_paths.push_back(std::move(path));
  while (list.pending_paths.size() > kMaxPendingPaths) list.pending_paths.pop_front();
}

// The pump of "openFiles" (T: the link inbox's answer, its paths) or
// "secondInstance" (T: a launch):
// asks the core for the next answer, hands it on, and asks again until its
// list is gone.
template <class T, class TaskPayload, qel_core::records::TaskKind kKind>
class Pump final : public task::Future {
 public:
  explicit Pump(WeakList list) : list_(std::move(list)) {}
  task::Poll poll(const task::Waker& waker) override {
    for (;;) {
      // A reply already held is a request still out: a poll after Pending goes straight to waiting
      // and does not ask twice.
      if (!reply_) {
        if (list_.expired()) return task::Poll::Ready;
        reply_ = task::make_reply<T>();
        task::TaskRecord record;
        record.kind = kKind;
        if constexpr (std::is_same_v<TaskPayload, task::LinkTask>) {
          task::LinkTask link;
          link.reply = reply_;
          record.payload = std::move(link);
        } else {
          record.payload = TaskPayload{reply_};
        }
        current_executor().enqueue_and_notify(std::move(record));
      }
      std::optional<T> answer = task::await_reply(reply_, waker);
      if (!answer) return task::Poll::Pending;
      // The list is locked only to hand on an answer, so a waiting pump does not keep it alive. It
      // may have gone during the wait, and the answer is then dropped.
      ListRef list = list_.lock();
      if (!list) return task::Poll::Ready;
      if constexpr (kKind == qel_core::records::TaskKind::NextSecondInstance) {
        take_launch(*list, std::move(*answer));
      } else {
        take_paths(*list, std::move(answer->paths));
      }
    }
  }

 private:
  WeakList list_;
  task::ReplyRef<T> reply_;
};
using FilesPump = Pump<task::LinkAnswer, task::LinkTask, qel_core::records::TaskKind::NextOpenFiles>;
using LaunchPump = Pump<task::SecondLaunch, task::SecondInstanceTask, qel_core::records::TaskKind::NextSecondInstance>;

void start_pump(const WeakList& weak) {
  ListRef list = weak.lock();
  if (!list) return;
  task::BoxedFuture pump;
  if (list->event == Event::SecondInstance) {
    pump = std::make_unique<LaunchPump>(weak);
  } else {
    pump = std::make_unique<FilesPump>(weak);
  }
  // Nothing holds the task, so the script has no way to stop it; it ends by itself when the pump
  // finds its list gone.
  task::spawn(current_executor(), task::kComponentOwnerTag, std::move(pump)).detach();
}

// --- Members -------------------------------------------------------------------------

// Removes every entry with the id; the last listener of a hook event takes
// its hook out.
void remove_listener(const WeakList& weak, std::uint32_t id) {
  ListRef list = weak.lock();
  if (!list) return;
  std::erase_if(list->listeners, [id](const Listener& l) { return l.id == id; });
  // Has no effect for "quit", "secondInstance" and "openFiles", which never fill `hook`: their
  // quit hook or pump stays in place.
  if (list->listeners.empty()) list->hook.reset();
}

// Checks both arguments before it touches any state, so a refused call leaves no list and uses up
// no id. After that it hands over what waited, adds the entry and makes sure a hook or pump is on
// its way, then returns the function that undoes the adding.
SyncResult on(ScriptValueHost& host) {
  handles::Value event_value = host.argument(0);
  const std::optional<std::string> name = host.as_string(event_value.get());
  std::optional<Event> event;
  for (std::size_t i = 0; name && i < kEventCount; ++i) {
    if (*name == kEventNames[i]) event = static_cast<Event>(i);
  }
  if (!event) return std::unexpected(type_error(fmt::format(fmt::runtime(kEventShape), host.describe(event_value.get()))));
  handles::Value listener_value = host.argument(1);
  callbacks::CallTargetRef callback = host.callback_of(listener_value.get());
  if (!callback) {
    return std::unexpected(type_error(fmt::format(fmt::runtime(kListenerShape), host.describe(listener_value.get()))));
  }
  JSContext* ctx = host.frame().ctx;
  ApplicationListeners* all = listeners_of(ctx, true);
  if (all == nullptr) return std::unexpected(BindingError{ErrorClass::Error, "no context state", {}});
  ListRef& slot = all->lists[static_cast<std::size_t>(*event)];
  if (!slot) {
    slot = std::make_shared<ListenerList>();
    slot->event = *event;
  }
  ListRef list = slot;
  const std::uint32_t id = list->next_id++;
  Listener entry{id, callback};
  // What waited for a listener goes to this one, oldest first.
  if (*event == Event::SecondInstance) {
    // The queue is emptied before anything is posted. Each launch makes a call of its own, while
    // waiting paths go out together: three launches mean three calls, three paths one call with an
    // array of three.
    std::deque<task::SecondLaunch> pending = std::exchange(list->pending_launches, {});
    for (task::SecondLaunch& launch : pending) post_call(entry, Payload{*event, std::move(launch), {}});
  } else if (*event == Event::OpenFiles && !list->pending_paths.empty()) {
    std::deque<std::string> pending = std::exchange(list->pending_paths, {});
    post_call(entry, Payload{*event, std::nullopt, {std::make_move_iterator(pending.begin()),
                                                     std::make_move_iterator(pending.end())}});
  }
  // Added last because the entry is moved away here and the calls above still needed it.
  list->listeners.push_back(std::move(entry));
  const WeakList weak = list;
  bool queued = true;
  switch (*event) {
    case Event::SecondInstance:
    case Event::OpenFiles:
      if (!list->pump_started) {
        // Set when the work is queued and not when it runs, so several `on` calls in one script
        // turn start a single pump. The scheduled flags below work the same way.
        list->pump_started = true;
        queued = queue_work(ctx, [weak] { start_pump(weak); });
      }
      break;
    case Event::Quit:
      if (!list->quit_hook && !list->registration_scheduled) {
        list->registration_scheduled = true;
        queued = queue_work(ctx, [weak] { register_quit_hook(weak); });
      }
      break;
    default:
      if (!list->hook && !list->registration_scheduled) {
        list->registration_scheduled = true;
        queued = queue_work(ctx, [weak] { register_hook(weak); });
      }
      break;
  }
  if (!queued) return std::unexpected(pending_exception(host));
  // The remover: its first call removes the listener, later ones nothing.
  auto once = std::make_shared<bool>(false);
  auto remover = host.make_function([weak, id, once](ScriptValueHost&) {
    // `exchange` gives the old value: false on the first call, which goes on to remove, and true
    // from then on. The flag is shared, so copies of the function agree on it.
    if (std::exchange(*once, true)) return;
    remove_listener(weak, id);
  });
  if (!remover) return std::unexpected(pending_exception(host));
  return std::move(*remover);
}

// Queues one desktop request for node 1.
SyncResult queue_desktop(ScriptValueHost& host, op::WindowCommand request) {
  if (!dom::push_op(host.frame().ctx,
                    op::OpRecord{op::ViewCommand{op::ViewCommandKind::Desktop, qel_core::records::kRootNode,
                                                 std::move(request)}})) {
    return std::unexpected(pending_exception(host));
  }
  return host.make_undefined();
}

SyncResult quit(ScriptValueHost& host) { return queue_desktop(host, {.form = op::kQuitForm}); }
SyncResult restart(ScriptValueHost& host) { return queue_desktop(host, {.form = op::kRestartForm}); }
SyncResult cancel_quit_request(ScriptValueHost& host) { return queue_desktop(host, {.form = op::kCancelQuitRequestForm}); }

SyncResult set_quit_mode(ScriptValueHost& host) {
  // The position is the value sent: "platform" goes out as 0, "lastWindowClosed" as 1 and
  // "explicit" as 2. Reordering the names changes what the core is told.
  constexpr std::array<std::string_view, 3> kModes = {"platform", "lastWindowClosed", "explicit"};
  handles::Value value = host.argument(0);
  const std::optional<std::string> text = host.as_string(value.get());
  for (std::size_t i = 0; text && i < kModes.size(); ++i) {
    if (*text != kModes[i]) continue;
    op::WindowCommand request{.form = op::kSetQuitModeForm};
    request.mode = static_cast<std::uint8_t>(i);
    return queue_desktop(host, std::move(request));
  }
  return std::unexpected(type_error(fmt::format(fmt::runtime(kQuitModeShape), host.describe(value.get()))));
}

SyncResult set_quit_request_options(ScriptValueHost& host) {
  handles::Value options = host.argument(0);
  if (host.kind(options.get()) != value_host::ValueKind::Object) {
    return std::unexpected(type_error(fmt::format(fmt::runtime(kOptionsShape), host.describe(options.get()))));
  }
  op::WindowCommand request{.form = op::kSetQuitRequestOptionsForm};
  // The pointers lead into `request`, which has to stay where it is until the loop is done; it is
  // moved only at the end. Nothing is queued before both fields pass, so a bad `mainWindowClose`
  // after a good `system` sends neither.
  const std::array<std::pair<std::string_view, bool*>, 2> fields = {
      {{"system", &request.quit_options.system}, {"mainWindowClose", &request.quit_options.main_window_close}}};
  for (const auto& [key, out] : fields) {
    auto field = host.property(options.get(), key);
    // Reading may run a getter of the script's, so it can throw; that exception is passed on as it
    // is.
    if (!field) return std::unexpected(pending_exception(host));
    const value_host::ValueKind kind = host.kind(field->get());
    if (kind == value_host::ValueKind::Undefined || kind == value_host::ValueKind::Null) continue;
    const std::optional<bool> flag = host.as_bool(field->get());
    if (!flag) {
      return std::unexpected(type_error(fmt::format(fmt::runtime(kOptionShape), key, host.describe(field->get()))));
    }
    *out = *flag;
  }
  return queue_desktop(host, std::move(request));
}

// The login-item request: queued on its first poll, then waits for the
// answer.
class LoginItemWork final : public native_functions::NativeFuture {
 public:
  LoginItemWork(std::uint8_t action, bool query) : action_(action), query_(query) {}
  task::Poll poll(const task::Waker& waker) override {
    if (!reply_) {
      reply_ = task::make_reply<task::LoginItemAnswer>();
      task::TaskRecord record;
      record.kind = qel_core::records::TaskKind::LoginItem;
      record.payload = task::LoginItemTask{action_, reply_};
      current_executor().enqueue_and_notify(std::move(record));
    }
    std::optional<task::LoginItemAnswer> answer = task::await_reply(reply_, waker);
    if (!answer) return task::Poll::Pending;
    answer_ = std::move(*answer);
    return task::Poll::Ready;
  }
  components::CallOutcome take_outcome() override {
    // Two layers: whether an answer came at all, and whether it is a value or a failure. A query
    // gives the boolean inside; for a change that boolean is ignored and the promise gives
    // undefined.
    if (answer_ && *answer_) {
      const bool enabled = query_ && **answer_;
      return components::ValueMaker([query = query_, enabled](JSContext* ctx) -> qel_util::Result<JSValue> {
        return query ? JS_NewBool(ctx, enabled) : JS_UNDEFINED;
      });
    }
    const task::LoginItemFailure failure = answer_ ? answer_->error() : task::LoginItemFailure{};
    BindingError error = login_item_error(failure);
    // The two calls part ways on failure: `launchAtLogin` logs a warning and answers false, while
    // `setLaunchAtLogin` fails with the error, so a script can tell that its change did not
    // happen.
    if (query_) {
      QEL_WARN(kLogTarget, "{}", error.message);
      return components::ValueMaker([](JSContext* ctx) -> qel_util::Result<JSValue> { return JS_NewBool(ctx, false); });
    }
    return error;
  }

  // Each failure carries a `code` the script can test. A system failure without a code of its own
  // is given "EIO"; every kind not named here counts as unsupported.
  static BindingError login_item_error(const task::LoginItemFailure& failure) {
    switch (failure.kind) {
      case task::LoginItemFailure::kSystem:
        return BindingError{ErrorClass::Error,
                            std::string(kLoginNotChanged) + failure.message,
                            {{"code", failure.code.value_or("EIO")}}};
      case task::LoginItemFailure::kNotGranted:
        return BindingError{ErrorClass::Error,
                            std::string(kLoginNotGranted),
                            {{"code", "ERR_ACCESS_DENIED"}, {"permission", "application"}, {"resource", ""}}};
      default:
        return BindingError{
            ErrorClass::Error, std::string(kLoginUnsupported), {{"code", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"}}};
    }
  }

 private:
  std::uint8_t action_;
  bool query_;
  task::ReplyRef<task::LoginItemAnswer> reply_;
  std::optional<task::LoginItemAnswer> answer_;
};

AsyncResult launch_at_login(ScriptValueHost&) {
  return std::make_unique<LoginItemWork>(task::LoginItemTask::kQuery, true);
}

AsyncResult set_launch_at_login(ScriptValueHost& host) {
  handles::Value value = host.argument(0);
  const std::optional<bool> enabled = host.as_bool(value.get());
  if (!enabled) return std::unexpected(type_error(fmt::format(fmt::runtime(kEnabledShape), host.describe(value.get()))));
  return std::make_unique<LoginItemWork>(*enabled ? task::LoginItemTask::kEnable : task::LoginItemTask::kDisable,
                                         false);
}

// A member that answers at once. A command's body checks its arguments and
// queues its request with the script's node commands itself, so the core
// applies it in order at its next turn; the script gets undefined.
FunctionEntry sync_member(std::string name, native_functions::SyncBody body, std::int32_t arity,
                          native_functions::CallStyle style = native_functions::CallStyle::Command) {
  FunctionEntry entry;
  entry.name = std::move(name);
  entry.sync = std::move(body);
  entry.arity = arity;
  entry.style = style;
  return entry;
}

FunctionEntry promise_member(std::string name, native_functions::AsyncBody body, std::int32_t arity) {
  FunctionEntry entry;
  entry.name = std::move(name);
  entry.kind = CallKind::Promise;
  entry.style = native_functions::CallStyle::Promise;
  entry.async = std::move(body);
  entry.arity = arity;
  return entry;
}

FunctionSet build_functions() {
  FunctionSet set;
  set.name = "Application";
  set.functions.push_back(sync_member("quit", quit, 0));
  set.functions.push_back(sync_member("setQuitMode", set_quit_mode, 1));
  set.functions.push_back(sync_member("setQuitRequestOptions", set_quit_request_options, 1));
  set.functions.push_back(sync_member("cancelQuitRequest", cancel_quit_request, 0));
  set.functions.push_back(sync_member("restart", restart, 0));
  set.functions.push_back(promise_member("launchAtLogin", launch_at_login, 0));
  set.functions.push_back(promise_member("setLaunchAtLogin", set_launch_at_login, 1));
  // `on` is Plain and not a Command, because the script needs its return value, the remover, which
  // a command's undefined would replace.
  set.functions.push_back(sync_member("on", on, 2, native_functions::CallStyle::Plain));
  return set;
}

ListenerList* list_of(JSContext* ctx, Event event) {
  ApplicationListeners* all = listeners_of(ctx, false);
  return all ? all->lists[static_cast<std::size_t>(event)].get() : nullptr;
}

}  // namespace

const FunctionSet& application_functions() {
  // Built at the first call and shared by all contexts; it can be, because the members take the
  // context from the host they are given and the set holds no listeners.
  static const FunctionSet set = build_functions();
  return set;
}

std::size_t listener_count(JSContext* ctx, Event event) {
  const ListenerList* list = list_of(ctx, event);
  return list ? list->listeners.size() : 0;
}

std::size_t pending_count(JSContext* ctx, Event event) {
  const ListenerList* list = list_of(ctx, event);
  if (!list) return 0;
  // For the hook events this reads `pending_paths`, which nothing fills for them, so the count is
  // 0.
  return event == Event::SecondInstance ? list->pending_launches.size() : list->pending_paths.size();
}

}  // namespace qel_js::ui::application
