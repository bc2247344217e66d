/*
 * Shows a component's children through a render function, as a keyed flow over a signal kept on
 * the instance. `expand` makes or reuses that signal and builds the flow that reads it.
 * `publish_children_snapshots` later writes fresh snapshots into the same signal, and passes over
 * an instance whose signal is absent or no longer alive.
 */
#include "qel_core/components/flow/children_render.h"

#include <utility>

#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/flow_callbacks.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::components::inline flow {

namespace {

// The child kinds and the tree's node kinds are separate sets of numbers; the build stops if these
// two pairs drift apart.
static_assert(kChildTextElement == static_cast<uint8_t>(tree::NodeKind::Text));
static_assert(kChildTextNode == static_cast<uint8_t>(tree::NodeKind::TextNode));

class ChildrenRenderDriver final : public ChildrenRender {
 public:
  // The function is shared because the render closure of each expansion holds it too and may
  // outlive this driver.
  explicit ChildrenRenderDriver(ChildRenderFn render) : render_(std::make_shared<ChildRenderFn>(std::move(render))) {}

  ElementBuilder expand(ComponentInstance& instance) override {
    // A present handle can still name a signal that is gone, so liveness is checked too and a dead
    // signal is replaced.
    if (!instance.children_signal.present() || !r::current_runtime().alive(instance.children_signal.handle())) {
      r::ReactiveHandle made =
          r::create_signal(r::make_value<ChildRefs>(snapshot_children(instance)), r::Equality::Always, nullptr);
      instance.children_signal = r::OptionalHandle::of(made);
    }
    const r::ReactiveHandle children = instance.children_signal.handle();
    // The count memo, under the current owner; it runs once now.
    const r::ReactiveHandle count = r::create_memo_here(r::make_compute([children](r::ValueRef) -> r::Computed {
                                                          auto list = r::get<ChildRefs>(children, kSignalWord, true);
                                                          if (!list) return std::unexpected(std::move(list.error()));
                                                          return r::make_value<uint64_t>(uint64_t{list->size()});
                                                        }),
                                                        r::equal_as<uint64_t>);
    KeyedFlow::Source source = [children]() -> std::expected<ChildRefs, r::Failure> {
      return r::get<ChildRefs>(children, kSignalWord, true);
    };
    // Both captures are held by value, since the flow calls this after `expand` has returned. The
    // rows of one expansion share one count memo, while each gets its own index.
    KeyedFlow::Render render = [fn = render_, count](r::ReactiveHandle item,
                                                     r::ReactiveHandle index) -> components::RenderResult {
      std::expected<ChildRef, r::Failure> child = r::get<ChildRef>(item, kSignalWord, false);
      if (!child) return std::unexpected(std::move(child.error()));
      return single_child([&](ChildRef c) { return (*fn)(c, ChildRowContext{index, count}); }, *child);
    };
    KeyedFlowRef driver(new KeyedFlow(std::move(source), std::move(render)));
    return components::make_builder(components::Custom{std::move(driver)});
  }

 private:
  std::shared_ptr<ChildRenderFn> render_;
};

}  // namespace

ChildRefs snapshot_children(const ComponentInstance& instance) {
  ChildRefs out;
  out.reserve(instance.children.size());
  for (uint32_t id : instance.children.ids()) {
    uint8_t version = 0;
    // The added one keeps a stored version apart from none: no entry gives 0, a stored 0 gives 1,
    // a stored 4 gives 5.
    if (auto v = instance.child_versions.find(id); v != instance.child_versions.end()) {
      version = static_cast<uint8_t>(v->second + 1);
    }
    uint8_t kind = kChildElement;
    if (auto text = instance.text_children.find(id); text != instance.text_children.end()) {
      kind = text->second ? kChildTextElement : kChildTextNode;
    }
    out.push_back({id, version, kind});
  }
  return out;
}

qel_util::Rc<ChildrenRender> make_children_render(ChildRenderFn render) {
  return qel_util::Rc<ChildrenRender>(new ChildrenRenderDriver(std::move(render)));
}

bool publish_children_snapshots(ComponentState& state) {
  if (state.children_changed.empty()) return false;
  // The list is taken out before the loop, so a host added while a signal is written goes into the
  // new list for a later call and does not disturb this iteration.
  std::vector<NodeId> hosts = std::exchange(state.children_changed, {});
  bool published = false;
  for (NodeId host : hosts) {
    ComponentInstance* instance = state.find(host);
    if (!instance) continue;
    // Cleared before the checks below, so the flag does not stay set on a host that has left the
    // list without a write.
    instance->children_changed = false;
    if (!instance->children_signal.present()) continue;
    const r::ReactiveHandle signal = instance->children_signal.handle();
    if (!r::current_runtime().alive(signal)) continue;
    r::set_value(signal, r::make_value<ChildRefs>(snapshot_children(*instance)));
    published = true;
  }
  return published;
}

}  // namespace qel_core::components::flow
