/*
 * Builds the tree of a disclosure region: the children first, then a conditional that picks one of
 * two forms by `reveal`. Both forms place the "content" slot through the same helper but hand it a
 * different flag: `present` from the reveal controller in the animated form, `open` itself in the
 * plain one. The clipping region follows `open` directly, so it collapses at once while its
 * content may stay longer. The region and the controller share one node reference, which is how
 * the controller's spring requests reach the region's element.
 */
#include "qel_base/collapsible/collapsible.h"

#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/collapsible/reveal.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"

namespace qel_base::collapsible {

namespace c = qel_core::components;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using pressable::stop;

namespace {

// Serves both as the key of the prop that tells whether content was given and as the name of the
// outlet, so the two cannot drift apart.
constexpr std::string_view kContentSlot = "content";

// A child that exists while `shown` holds and the application gives
// content for the "content" slot: the slot's outlet.
c::ElementBuilder content_while(r::ReactiveHandle shown, r::ReactiveHandle content) {
  return pr::child_while(
      [shown, content]() -> std::expected<bool, r::Failure> {
        // Both handles are read before the values are combined, so a run made while closed has
        // read the content prop too. A failed read is passed on and does not count as false.
        std::expected<bool, r::Failure> on = pr::read_bool(shown);
        if (!on) return std::unexpected(std::move(on.error()));
        std::expected<registry::ElementProp, r::Failure> given = pr::read_prop<registry::ElementProp>(content);
        if (!given) return std::unexpected(std::move(given.error()));
        return *on && given->given;
      },
      [] {
        c::ElementBuilder outlet;
        outlet.payload = c::SlotOutletPayload{c::StrRef::from_static(kContentSlot)};
        return outlet;
      });
}

// The clipping region: collapsed, inert and hidden from accessibility
// while closed; the content while the controller keeps it present.
c::ElementBuilder region(r::ReactiveHandle node, r::ReactiveHandle open, r::ReactiveHandle present,
                         r::ReactiveHandle content) {
  // This reference must be the one given to the controller, or its requests would go to another
  // node.
  c::ElementBuilder view = pr::attach_node_ref(c::ElementBuilder{}, node);
  view = c::add_style_source(std::move(view),
                             terminal::computed_style([open]() -> std::expected<st::StyleEntries, r::Failure> {
                               std::expected<bool, r::Failure> on = pr::read_bool(open);
                               if (!on) return std::unexpected(std::move(on.error()));
                               // Overflow stays hidden in both states, so the content is also
                               // clipped while the height is moving.
                               st::StyleEntries out{terminal::declaration(st::PropertyId::Overflow, "hidden")};
                               // An open region declares no height and so takes the height of its
                               // content; closing adds a height of 0 and stops pointer input.
                               if (*on) return out;
                               out.push_back(terminal::declaration(st::PropertyId::Height, 0.0));
                               out.push_back(terminal::declaration(st::PropertyId::PointerEvents, "none"));
                               return out;
                             }));
  view = pr::bind_elements_hidden(std::move(view), open);
  // `present`, not `open`: during the closing motion the region is already collapsed while its
  // content is still mounted.
  view.children.push_back(content_while(present, content));
  return view;
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle open = pr::prop_handle(component, "open");
  const r::ReactiveHandle reveal = pr::prop_handle(component, "reveal");
  const r::ReactiveHandle content = pr::prop_handle(component, kContentSlot);
  const r::ReactiveHandle node = pr::new_node_ref();
  // The controller is made whether or not `reveal` is set, since it reads that prop at each change
  // of `open`. The node reference has to exist before it.
  const r::ReactiveHandle present =
      make_reveal_controller({open, reveal, pr::prop_handle(component, "revealSpring"), node});

  // The children come first, which puts the conditional at index 1 of the root.
  c::ElementBuilder root = pr::with_children(c::ElementBuilder{}, component);
  // With `reveal` the region and its motion; without, the content while
  // open and nothing else.
  c::Show show;
  show.condition = c::make_condition([reveal]() -> std::expected<bool, r::Failure> { return pr::read_bool(reveal); });
  // The handles are captured by value because the render runs after this function may have
  // returned.
  show.children = c::make_render([node, open, present, content]() -> c::RenderResult {
    std::vector<c::ElementBuilder> out;
    out.push_back(region(node, open, present, content));
    return out;
  });
  // Using `open` here bypasses the controller's wait, so the content goes in the same change that
  // closes it.
  show.fallback = c::make_render([open, content]() -> c::RenderResult {
    std::vector<c::ElementBuilder> out;
    out.push_back(content_while(open, content));
    return out;
  });
  root.children.push_back(c::make_builder(std::move(show)));
  return root;
}

}  // namespace qel_base::collapsible
