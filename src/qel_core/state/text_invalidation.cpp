/*
 * Brings text up to date after fonts or measuring conditions change. `invalidate_text_layouts`
 * first registers the waiting fonts, then drops the cached measurements of text and input elements
 * and marks their layout dirty, so that measuring again sees the new fonts. `remeasure_text_nodes`
 * is the lighter path: it only sets the dirty bits that `remeasure_bits` picks for an element.
 * Both skip inline text, and both collect keys in a first pass and change the elements in a
 * second.
 */
#include "qel_core/state/text_invalidation.h"

#include "qel_core/state/core_state.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/layout/text_context.h"
#include "qel_util/panic.h"

namespace qel_core::state {

namespace {

// Works through the waiting registrations in order and reports each outcome in the form its entry
// asks for: a callback told of failures alone, a completion told of either result, or a shared
// slot that receives the family name or an error.
void register_pending_fonts(CoreState& core) {
  if (core.pending_fonts.empty()) return;
  const std::shared_ptr<FontRegistrar> engine = text::thread_text_engine();
  // Without an engine the requests stay queued for a later call.
  if (!engine) return;
  // The queue is emptied before any callback runs, so a request filed by a callback waits for the
  // next call instead of changing the list being walked.
  std::vector<PendingFontRegistration> pending = std::exchange(core.pending_fonts, {});
  FontRegistrar& registrar = *engine;
  for (PendingFontRegistration& entry : pending) {
    if (auto* callback = std::get_if<0>(&entry.outcome)) {
      std::expected<void, std::string> done = registrar.register_fonts(entry.data);
      if (!done && *callback) (*callback)(std::move(done.error()));
      continue;
    }
    if (auto* completion = std::get_if<2>(&entry.outcome)) {
      std::expected<void, std::string> done = registrar.register_fonts(entry.data);
      // Taking the function out of the entry first means it can run only once.
      if (completion->done) std::exchange(completion->done, nullptr)(std::move(done));
      continue;
    }
    std::shared_ptr<FontResultSlot>& slot = std::get<1>(entry.outcome);
    // The name is read before registering; a font whose name can't be read is not registered, and
    // a failed registration replaces the name with its error.
    std::expected<std::string, std::string> outcome = registrar.read_family_name(entry.data);
    if (outcome) {
      if (std::expected<void, std::string> done = registrar.register_fonts(entry.data); !done) {
        outcome = std::unexpected(std::move(done.error()));
      }
    }
    if (!slot) continue;
    if (slot->borrowed) qel_util::invariant_stop(kFontSlotBorrowed);
    // The result must be in place before the waker runs, since the woken side may read it at once.
    slot->result = std::move(outcome);
    if (slot->waker) slot->waker();
    slot.reset();
  }
}

}  // namespace

void invalidate_text_layouts(CoreState& core) {
  register_pending_fonts(core);
  // The estimate's probe letters are laid out again in the new fonts.
  if (core.text_system) core.text_system->probe_line_heights.clear();
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> keys;
  tree.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    // An element without a layout node has nothing cached to drop.
    if ((n.node_kind == tree::NodeKind::Text || n.node_kind == tree::NodeKind::Input) && n.layout && !n.inline_text) {
      keys.push_back(key);
    }
  });
  layout::LayoutTree& layout = tree.layout_tree();
  for (std::uint32_t key : keys) {
    tree::ElementNode& n = tree.element_mut(key);
    const layout::NodeKey layout_key = *n.layout;
    if (layout::TextContext* block = layout::text_context(layout, layout_key)) {
      // The measuring layout goes, and the display layout no longer
      // stands for the block's params: both are made again.
      block->measure_layout.reset();
      block->forget_measured_size();
      if (block->sample) block->sample->measure_layout.reset();
      block->layout_params.reset();
      block->fitted_from.reset();
      // New fonts measure lines anew: the short-last-line search too.
      if (block->balance) *block->balance = layout::BalanceRecord{};
      block->repaint_pending = false;
    }
    // A text element whose block is not built yet gets one built from
    // scratch at its first measuring.
    layout.mark_dirty(layout_key);
    core.layout_needed = true;
    if (n.node_kind == tree::NodeKind::Text) {
      // The flag keeps a key from entering the queue twice when this runs again before the queue
      // is worked off.
      if (!n.text_layout_queued) {
        n.text_layout_queued = true;
        core.text_layout_queue.push_back(key);
      }
    } else {
      tree.invalidate_node(key, tree::dirty::kTextContent);
    }
  }
}

// Answers 0 for an element that needs no mark, which the caller uses as its filter.
std::uint32_t remeasure_bits(const tree::ElementNode& n) {
  if (n.inline_text) return 0;
  if (n.node_kind == tree::NodeKind::Text) return tree::dirty::kTextContent;
  // An input's text block is built again from the queued mark.
  if (n.node_kind == tree::NodeKind::Input) return tree::dirty::kTextBlockState | tree::dirty::kInputProps;
  return 0;
}

// Cached layouts and waiting fonts are left untouched here.
void remeasure_text_nodes(CoreState& core) {
  tree::ElementTree& tree = core.tree();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;
  tree.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    if (const std::uint32_t bits = remeasure_bits(n)) marks.emplace_back(key, bits);
  });
  for (const auto& [key, bits] : marks) tree.invalidate_node(key, bits);
}

}  // namespace qel_core::state
