// A small provider tree for the automation tests and benchmark.
//
// A Tree holds nodes (node 0 is the window's root); its providers hold only
// the tree and a node id and look the node up at every call, as the
// application's providers do, so a provider whose node was removed answers
// UIA_E_ELEMENTNOTAVAILABLE to every call. Every provider call notes the
// thread it ran on. A WindowThread owns a window that answers WM_GETOBJECT
// with the tree's root and runs the window's message loop until it stops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/accessibility/accessibility.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::accessibility::test_support {

// Serves a tree of plain nodes to automation clients through a real window. A test fills a Tree
// with Node values; the window procedure answers WM_GETOBJECT with a RootProvider, and navigation,
// hit testing and focus lead from there to an ElementProvider per node. Providers are created anew
// for each answer and keep no node state, so whatever a test changes in the tree shows at the next
// call. The tree has no lock: while a WindowThread runs, its nodes are read on that thread. Build
// the tree first, then start the thread, and stop it before the tree is taken apart.
struct Node {
  int32_t control_type = UIA_CustomControlTypeId;
  std::u16string name;
  Bounds bounds;
  std::optional<double> range;  // a RangeValue of range_min to range_max
  double range_min = 0, range_max = 100;
  // The other patterns the element has, with their state.
  std::optional<std::u16string> value;  // Value
  std::optional<int32_t> toggle;        // Toggle: ToggleState_*
  std::optional<int32_t> expand;        // ExpandCollapse: ExpandCollapseState_*
  std::optional<bool> selected;         // SelectionItem
  bool enabled = true;
  int invoked = 0;
  HResult failure = S_OK;  // a failure answers every call

  // Zero names the root, both for top-level nodes and in node 0 itself. Tree::add overwrites
  // whatever the caller put here.
  int32_t parent = 0;
  std::vector<int32_t> children;
  // Removed nodes stay in the vector with this mark, so ids are never reused and an old provider
  // cannot come to mean a newer node.
  bool removed = false;
};

class Tree : public std::enable_shared_from_this<Tree> {
 public:
  // Creates node 0 at once, so add(0, ...) works on a new tree and the first added node gets id 1.
  Tree() : nodes_(1) {}

  // Appends a child of `parent`; answers its id.
  int32_t add(int32_t parent, Node node) {
    // The id is the index the node is about to take, so it must be read before push_back.
    const auto id = static_cast<int32_t>(nodes_.size());
    node.parent = parent;
    nodes_.push_back(std::move(node));
    // The parent is looked up after push_back because growing the vector may move the nodes; a
    // reference taken earlier would dangle. `parent` must be an existing id.
    nodes_[static_cast<size_t>(parent)].children.push_back(id);
    return id;
  }
  // Removes the node and everything below it.
  void remove(int32_t id) {
    // The id must still be in its parent's child list: not node 0, and not a node already passed
    // to remove. Otherwise std::find gives end(), which erase does not accept.
    Node& node = nodes_[static_cast<size_t>(id)];
    auto& siblings = nodes_[static_cast<size_t>(node.parent)].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), id));
    mark_removed(id);
  }
  // Null for an id that is out of range or removed. The negative test comes first, since the cast
  // would turn -1 into a huge index. The pointer holds only until the next add, which may move the
  // nodes.
  Node* find(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= nodes_.size() || nodes_[static_cast<size_t>(id)].removed) return nullptr;
    return &nodes_[static_cast<size_t>(id)];
  }

  // Keeps each thread id once, so a test can expect exactly one entry, the window's thread,
  // however many calls were made.
  void note_call() {
    const uint32_t thread = window::current_thread_id();
    if (std::find(call_threads.begin(), call_threads.end(), thread) == call_threads.end()) {
      call_threads.push_back(thread);
    }
  }

  window::Hwnd hwnd;  // the window the root is hosted in
  // When false, WM_GETOBJECT goes to the default procedure, as for a window without a provider of
  // its own.
  bool answers_root = true;
  // Not reset when the node is removed; RootProvider::focus checks that the node is still there.
  int32_t focused = 0;  // 0: none
  std::vector<uint32_t> call_threads;

 private:
  void mark_removed(int32_t id) {
    Node& node = nodes_[static_cast<size_t>(id)];
    node.removed = true;
    // The child lists below the removed node are left intact, and the recursion relies on them to
    // reach the whole subtree.
    for (int32_t child : node.children) mark_removed(child);
  }
  std::vector<Node> nodes_;
};

// Declared ahead of the classes because ElementProvider and RootProvider create each other: going
// to the parent can lead to the root, and the root leads to elements.
Ref<Provider> make_element(const std::shared_ptr<Tree>& tree, int32_t id);
Ref<Provider> make_root(const std::shared_ptr<Tree>& tree);

inline constexpr uint32_t kFixtureOptions = ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading;

class ElementProvider final : public Provider, public Fragment, public Patterns {
 public:
  ElementProvider(std::shared_ptr<Tree> tree, int32_t id) : tree_(std::move(tree)), id_(id) {}

  HResult provider_options(uint32_t* out) override {
    return with_node([&](Node&) {
      *out = kFixtureOptions;
      return S_OK;
    });
  }
  HResult pattern_provider(int32_t pattern_id, Ref<Provider>* out) override {
    return with_node([&](Node& n) {
      // Invoke follows from the control type, the other patterns from whether their optional holds
      // a state. A toggle of 0 (Off) therefore still counts as having the pattern. Patterns not
      // listed here give null with S_OK.
      const bool has = (pattern_id == UIA_InvokePatternId && n.control_type == UIA_ButtonControlTypeId) ||
                       (pattern_id == UIA_RangeValuePatternId && n.range.has_value()) ||
                       (pattern_id == UIA_ValuePatternId && n.value.has_value()) ||
                       (pattern_id == UIA_TogglePatternId && n.toggle.has_value()) ||
                       (pattern_id == UIA_ExpandCollapsePatternId && n.expand.has_value()) ||
                       (pattern_id == UIA_SelectionItemPatternId && n.selected.has_value());
      *out = has ? Ref<Provider>::retain(this) : nullptr;
      return S_OK;
    });
  }
  HResult property_value(int32_t property_id, Variant* out) override {
    return with_node([&](Node& n) {
      // Each value goes into the Variant alternative of its own type. If nothing matches, or the
      // name is empty, *out is not touched, so the caller must pass in an empty Variant to see "no
      // value".
      if (property_id == UIA_ControlTypePropertyId) *out = n.control_type;
      if (property_id == UIA_NamePropertyId && !n.name.empty()) *out = n.name;
      if (property_id == UIA_IsEnabledPropertyId) *out = n.enabled;
      if (property_id == UIA_HasKeyboardFocusPropertyId) *out = tree_->focused == id_;
      if (property_id == UIA_RangeValueValuePropertyId && n.range) *out = *n.range;
      return S_OK;
    });
  }
  HResult host_provider(Ref<Provider>* out) override {
    return with_node([&](Node&) {
      *out = nullptr;
      return S_OK;
    });
  }
  Fragment* fragment() override { return this; }
  Patterns* patterns() override { return this; }

  HResult navigate(int32_t direction, Ref<Provider>* out) override {
    return with_node([&](Node& n) {
      *out = nullptr;
      // Node 0 is represented by a RootProvider, which has the FragmentRoot facet and the host; an
      // ElementProvider for id 0 would lack both.
      if (direction == NavigateDirection_Parent) {
        *out = n.parent == 0 ? make_root(tree_) : make_element(tree_, n.parent);
      } else if (direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild) {
        if (!n.children.empty()) {
          *out =
              make_element(tree_, direction == NavigateDirection_FirstChild ? n.children.front() : n.children.back());
        }
      } else {
        // The parent is present whenever this node is, since remove marks whole subtrees, so
        // neither lookup can fail. With siblings {1, 4, 7} and id 4, next gives 7 and previous
        // gives 1; at either end *out stays null.
        const auto& siblings = tree_->find(n.parent)->children;
        auto at = std::find(siblings.begin(), siblings.end(), id_);
        if (direction == NavigateDirection_NextSibling && at + 1 != siblings.end()) *out = make_element(tree_, at[1]);
        if (direction == NavigateDirection_PreviousSibling && at != siblings.begin())
          *out = make_element(tree_, at[-1]);
      }
      return S_OK;
    });
  }
  HResult runtime_id(std::vector<int32_t>* out) override {
    return with_node([&](Node&) {
      *out = {UiaAppendRuntimeId, id_};
      return S_OK;
    });
  }
  HResult bounding_rectangle(Bounds* out) override {
    return with_node([&](Node& n) {
      *out = n.bounds;
      return S_OK;
    });
  }
  HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) override {
    return with_node([&](Node&) {
      out->clear();
      return S_OK;
    });
  }
  HResult set_focus() override {
    return with_node([&](Node&) {
      tree_->focused = id_;
      return S_OK;
    });
  }
  HResult fragment_root_provider(Ref<Provider>* out) override {
    return with_node([&](Node&) {
      *out = make_root(tree_);
      return S_OK;
    });
  }

  HResult invoke() override {
    return with_node([&](Node& n) {
      // The order decides the answer: a disabled check box gives UIA_E_NOTSUPPORTED, a disabled
      // button UIA_E_ELEMENTNOTENABLED. Only successful calls are counted in `invoked`.
      if (n.control_type != UIA_ButtonControlTypeId) return UIA_E_NOTSUPPORTED;
      if (!n.enabled) return UIA_E_ELEMENTNOTENABLED;
      ++n.invoked;
      return S_OK;
    });
  }
  HResult set_range_value(double value) override {
    return with_range([&](Node& n) {
      if (!n.enabled) return UIA_E_ELEMENTNOTENABLED;
      // Values out of range are limited, not refused: with the default 0 to 100, setting 130
      // stores 100 and answers S_OK. std::clamp requires range_min <= range_max.
      n.range = std::clamp(value, n.range_min, n.range_max);
      return S_OK;
    });
  }
  HResult range_value(double* out) override {
    return range_getter(out, [](Node& n) { return *n.range; });
  }
  HResult range_minimum(double* out) override {
    return range_getter(out, [](Node& n) { return n.range_min; });
  }
  HResult range_maximum(double* out) override {
    return range_getter(out, [](Node& n) { return n.range_max; });
  }
  HResult range_small_change(double* out) override {
    // A twentieth of the span, 5 for the default 0 to 100; the large change is a fifth, 20.
    return range_getter(out, [](Node& n) { return (n.range_max - n.range_min) / 20; });
  }
  HResult range_large_change(double* out) override {
    return range_getter(out, [](Node& n) { return (n.range_max - n.range_min) / 5; });
  }
  HResult set_value(std::u16string_view value) override {
    return with_state(&Node::value, [&](Node& n) { n.value = std::u16string(value); });
  }
  HResult value(std::u16string* out) override {
    return with_state(&Node::value, [&](Node& n) { *out = *n.value; });
  }
  HResult toggle_state(int32_t* out) override {
    return with_state(&Node::toggle, [&](Node& n) { *out = *n.toggle; });
  }
  HResult expand_collapse_state(int32_t* out) override {
    return with_state(&Node::expand, [&](Node& n) { *out = *n.expand; });
  }
  HResult is_selected(bool* out) override {
    return with_state(&Node::selected, [&](Node& n) { *out = *n.selected; });
  }
  HResult range_is_read_only(bool* out) override {
    return with_range([&](Node& n) {
      *out = !n.enabled;
      return S_OK;
    });
  }

 private:
  // Every ElementProvider call passes through here. The thread is noted first, so calls that fail
  // are recorded too; then a removed node answers UIA_E_ELEMENTNOTAVAILABLE, and then a failure
  // set by the test replaces the result. f runs only after these checks, so *out stays as it was
  // on failure.
  template <class F>
  HResult with_node(F&& f) {
    tree_->note_call();
    Node* n = tree_->find(id_);
    if (n == nullptr) return UIA_E_ELEMENTNOTAVAILABLE;
    return n->failure.succeeded() ? f(*n) : n->failure;
  }
  // Runs f on the node when it has the pattern whose state is `field`.
  template <class T, class F>
  HResult with_state(std::optional<T> Node::*field, F&& f) {
    return with_node([&](Node& n) {
      if (!(n.*field).has_value()) return UIA_E_NOTSUPPORTED;
      f(n);
      return S_OK;
    });
  }
  // Tests whether a range is present, not its value, so a range of 0.0 still has the pattern.
  template <class F>
  HResult with_range(F&& f) {
    return with_node([&](Node& n) { return n.range ? f(n) : UIA_E_NOTSUPPORTED; });
  }
  template <class F>
  HResult range_getter(double* out, F&& get) {
    return with_range([&](Node& n) {
      *out = get(n);
      return S_OK;
    });
  }

  // Keeps the tree alive as long as a client holds the provider. The tree holds no providers, so
  // no ownership cycle arises.
  std::shared_ptr<Tree> tree_;
  int32_t id_;
};

// Answers for the window itself and takes only the child list from node 0. That node's name,
// bounds and `failure` have no effect here, so a failure can be simulated on elements but not on
// the root.
class RootProvider final : public Provider, public Fragment, public FragmentRoot {
 public:
  explicit RootProvider(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}

  HResult provider_options(uint32_t* out) override {
    tree_->note_call();
    *out = kFixtureOptions;
    return S_OK;
  }
  HResult pattern_provider(int32_t /*pattern_id*/, Ref<Provider>* out) override { return nothing(out); }
  HResult property_value(int32_t /*property_id*/, Variant* out) override {
    tree_->note_call();
    *out = std::monostate{};
    return S_OK;
  }
  HResult host_provider(Ref<Provider>* out) override {
    tree_->note_call();
    auto host = host_provider_from_window(tree_->hwnd);
    // Passes the failure on with its own code and leaves *out alone.
    if (!host) return host.error().hr;
    *out = *host;
    return S_OK;
  }
  Fragment* fragment() override { return this; }
  FragmentRoot* fragment_root() override { return this; }

  HResult navigate(int32_t direction, Ref<Provider>* out) override {
    tree_->note_call();
    *out = nullptr;
    const auto& children = tree_->find(0)->children;
    // front() and back() need at least one child. Parent and sibling directions fall through with
    // null, because the root has neither inside this tree.
    if (children.empty()) return S_OK;
    if (direction == NavigateDirection_FirstChild) *out = make_element(tree_, children.front());
    if (direction == NavigateDirection_LastChild) *out = make_element(tree_, children.back());
    return S_OK;
  }
  HResult runtime_id(std::vector<int32_t>* out) override {
    tree_->note_call();
    // An empty id asks the core to make one from the window.
    out->clear();
    return S_OK;
  }
  HResult bounding_rectangle(Bounds* out) override {
    tree_->note_call();
    *out = Bounds{};
    return S_OK;
  }
  HResult embedded_fragment_roots(std::vector<Ref<Provider>>* out) override {
    tree_->note_call();
    out->clear();
    return S_OK;
  }
  HResult set_focus() override {
    tree_->note_call();
    return S_OK;
  }
  HResult fragment_root_provider(Ref<Provider>* out) override {
    tree_->note_call();
    *out = make_root(tree_);
    return S_OK;
  }

  // The deepest node whose bounds hold the point, later siblings first.
  HResult element_provider_from_point(double x, double y, Ref<Provider>* out) override {
    tree_->note_call();
    *out = nullptr;
    // Starts at the root and goes down one level per round until no child holds the point. Later
    // siblings are tried first, as they lie on top. Once a child is chosen its siblings are not
    // tried again, and a node reaching outside its parent is found only where the parent holds the
    // point too.
    int32_t hit = 0;
    for (bool deeper = true; deeper;) {
      deeper = false;
      const auto& children = tree_->find(hit)->children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Bounds& b = tree_->find(*it)->bounds;
        // Left and top edges count, right and bottom do not: a node at left 10 with width 30 holds
        // x from 10 up to but not including 40. Touching neighbours thus never share a point, and
        // an empty rectangle is never hit.
        if (x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height) {
          hit = *it;
          deeper = true;
          break;
        }
      }
    }
    // Null when only the root was hit, which the client reads as the root itself.
    if (hit != 0) *out = make_element(tree_, hit);
    return S_OK;
  }
  HResult focus(Ref<Provider>* out) override {
    tree_->note_call();
    *out =
        tree_->find(tree_->focused) != nullptr && tree_->focused != 0 ? make_element(tree_, tree_->focused) : nullptr;
    return S_OK;
  }

 private:
  HResult nothing(Ref<Provider>* out) {
    tree_->note_call();
    *out = nullptr;
    return S_OK;
  }
  std::shared_ptr<Tree> tree_;
};

inline Ref<Provider> make_element(const std::shared_ptr<Tree>& tree, int32_t id) {
  return make_ref<ElementProvider>(tree, id);
}
inline Ref<Provider> make_root(const std::shared_ptr<Tree>& tree) { return make_ref<RootProvider>(tree); }

// The fixture window's procedure: WM_GETOBJECT for UiaRootObjectId answers a
// new root of the tree whose address the window keeps in GWLP_USERDATA.
inline constexpr char16_t kFixtureClass[] = u"AccessibilityFixture";
inline constexpr uint32_t kStopMessage = window::WM_APP + 1;

inline window::LResult fixture_proc(window::Hwnd hwnd, uint32_t message, window::WParam wparam, window::LParam lparam) {
  if (message == window::WM_NCCREATE) {
    // create_param is the Tree pointer that create_fixture_window passed. The message then goes on
    // to def_window_proc, since creation stops if WM_NCCREATE is answered with 0.
    const auto* cs = reinterpret_cast<const window::CreateStruct*>(lparam);
    window::set_window_long(hwnd, window::GWLP_USERDATA, reinterpret_cast<int64_t>(cs->create_param));
  }
  if (message == window::WM_GETOBJECT) {
    auto* tree = reinterpret_cast<Tree*>(window::get_window_long(hwnd, window::GWLP_USERDATA));
    // The tree is null for a request that comes before WM_NCCREATE has stored it. Only the low 32
    // bits of lparam are compared, so the negative object id matches whether or not it was
    // sign-extended.
    if (tree != nullptr && tree->answers_root && static_cast<int32_t>(lparam) == UiaRootObjectId) {
      // shared_from_this requires that a std::shared_ptr already owns the tree; a Tree on the
      // stack cannot be served.
      return return_raw_element_provider(hwnd, wparam, lparam, make_root(tree->shared_from_this()));
    }
  }
  if (message == kStopMessage) {
    // The quit message goes to the calling thread's queue, so it has to be posted from the
    // window's own thread, here inside its procedure.
    window::post_quit_message(0);
    return 0;
  }
  return window::def_window_proc(hwnd, message, wparam, lparam);
}

// A top-level window of the calling thread that shows `tree` (the tree must
// outlive it).
inline window::Hwnd create_fixture_window(Tree& tree, window::Rect rect = {100, 100, 900, 700},
                                          std::u16string title = u"Fixture") {
  (void)window::register_class(window::WindowClass{kFixtureClass, 0, fixture_proc});
  auto hwnd = window::create_window(window::CreateParams{0, kFixtureClass, std::move(title),
                                                         window::WS_OVERLAPPEDWINDOW, rect.left, rect.top, rect.width(),
                                                         rect.height(), window::Hwnd{}, window::Hmenu{}, &tree});
  // A failed creation leaves a null handle in the tree and in the result.
  tree.hwnd = hwnd.value_or(window::Hwnd{});
  return tree.hwnd;
}

// A thread that owns a fixture window and runs its message loop until
// stop(): the window goes with the thread.
class WindowThread {
 public:
  explicit WindowThread(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {
    std::promise<window::Hwnd> made;
    auto ready = made.get_future();
    // The window is created on the new thread because its messages are delivered only to the
    // thread that made it.
    thread_ = std::thread([&made, this] {
      made.set_value(create_fixture_window(*tree_));
      window::Msg msg;
      while (window::get_message(msg, window::Hwnd{}, 0, 0) > 0) window::dispatch_message(msg);
    });
    // Waits until the window exists, so hwnd can be used as soon as the constructor returns.
    hwnd = ready.get();
  }
  ~WindowThread() { stop(); }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  void stop() {
    // Makes a second stop() do nothing, so a test may stop early and the destructor can still call
    // it. Without the join, destroying a running std::thread would end the program.
    if (!thread_.joinable()) return;
    (void)window::post_message(hwnd, kStopMessage, 0, 0);
    thread_.join();
  }

  window::Hwnd hwnd;

 private:
  // Shared ownership keeps the tree valid for the raw pointer in the window's user data; the
  // destructor joins the thread before this is released.
  std::shared_ptr<Tree> tree_;
  std::thread thread_;
};

}  // namespace os::accessibility::test_support
