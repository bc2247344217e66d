/*
 * Compares the hosts a frame placed with those kept from the frame before and tells windowed hosts
 * where they are or that they are gone. A pass first collects placements, with layer marks if it
 * was given a composition; its lists are then moved out and applied to the window's FrameHosts,
 * which carries the result to the next frame.
 */
#include "qel_platform_windows/render/host_placement.h"

#include <algorithm>

namespace qel_platform_windows::render {
namespace {

// Strict comparisons make touching edges not meet: 30 to 40 and 40 to 50 share no pixel. Both use
// right and bottom as exclusive edges.
bool meets(const view::HostPixels& r, const PixelRect& a) {
  return a.left < r.right && r.left < a.right && a.top < r.bottom && r.top < a.bottom;
}

}  // namespace

void place_native_hosts(os::Hwnd window, std::vector<WindowedHost>& windowed,
                        std::span<const RenderPass::NativePlacement> placements,
                        const std::optional<std::vector<PixelRect>>& drawn) {
  if (windowed.empty() && placements.empty()) return;
  std::vector<WindowedHost> next;
  next.reserve(placements.size());
  for (const RenderPass::NativePlacement& p : placements) {
    const bool seen = std::ranges::any_of(next, [&](const WindowedHost& h) { return h.host.get() == p.host.get(); });
    if (!seen) next.push_back({p.host, {p.left, p.top, p.right, p.bottom}});
  }
  // Entries before this index were placed by this frame; the old hosts kept below go behind them,
  // are not searched and are not told their rectangle again.
  const std::size_t placed = next.size();
  std::vector<compose::HostRef> unplaced;
  for (WindowedHost& old : windowed) {
    const bool still =
        std::ranges::any_of(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(placed),
                            [&](const WindowedHost& h) { return h.host.get() == old.host.get(); });
    if (still) continue;
    // Without a `drawn` list the whole frame counts as drawn, so no unplaced host is kept; an
    // empty list keeps them all.
    if (drawn && std::ranges::none_of(*drawn, [&](const PixelRect& a) { return meets(old.rect, a); })) {
      next.push_back(std::move(old));
    } else {
      unplaced.push_back(std::move(old.host));
    }
  }
  // The list is complete before a host is called, and the calls below run over local copies, so a
  // host that changes `windowed` in its callback does not disturb them.
  windowed = next;
  for (const compose::HostRef& host : unplaced) host->place_native(window, std::nullopt);
  for (std::size_t i = 0; i < placed; ++i) next[i].host->place_native(window, next[i].rect);
}

void begin_frame_layers(RenderPass& pass, compose::WindowComposition* composition, std::uint32_t w, std::uint32_t h) {
  if (composition == nullptr) return;
  pass.layer_marks.emplace();
  pass.compose_layers = composition;
  pass.layer_width = w;
  pass.layer_height = h;
  pass.layer_pending = false;
}

FramePlacements take_placements(RenderPass& pass) {
  FramePlacements out{std::move(pass.native_placements), std::move(pass.host_placements),
                      pass.layer_marks ? std::move(*pass.layer_marks) : std::vector<std::size_t>{}};
  // A moved-from vector has no specified content, so the lists are emptied explicitly.
  // `layer_marks` stays engaged, as its presence says that the pass has layers.
  pass.native_placements.clear();
  pass.host_placements.clear();
  if (pass.layer_marks) pass.layer_marks->clear();
  return out;
}

bool place_frame_hosts(FrameHosts& hosts, os::Hwnd window, const FramePlacements& frame,
                       const std::optional<std::vector<PixelRect>>& drawn) {
  place_native_hosts(window, hosts.windowed, frame.native, drawn);
  const bool composing = !frame.hosts.empty();
  bool relinked = false;
  if (composing && hosts.composition && hosts.layer_link.expired()) {
    hosts.layer_link = hosts.composition;
    relinked = true;
  }
  // The strong reference keeps the composition alive through the arranging. It is null when no
  // composition existed yet, which is how a link made during that call is noticed afterwards.
  const compose::WindowCompositionRef link = hosts.layer_link.lock();
  const bool linked_before = link != nullptr;
  compose::arrange_frame(window, hosts.placed, link.get(), frame.hosts, frame.marks);
  // A host composing for the first time made the composition and the link.
  if (!linked_before && !hosts.layer_link.expired()) relinked = true;
  if (!composing) hosts.layer_link.reset();
  return relinked;
}

}  // namespace qel_platform_windows::render
