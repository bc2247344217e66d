// The side records of the node kinds: what a new element starts with by its
// kind, what an insertion tells the lists and flags of the frame update,
// and what a release takes out of them.
#include <algorithm>
#include <utility>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/layout/text_context.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/overlay_stack.h"

namespace qel_core::commands {

namespace {

using layout::kNoNode;

template <class T>
void erase_all(std::vector<T>& list, const T& value) {
  std::erase(list, value);
}

}  // namespace

void Dispatcher::init_new_element(std::uint32_t key, std::uint8_t element_kind) {
  tree::ElementNode& node = tree_.element_mut(key);
  const NodeKind kind = node.node_kind;
  if (kind == NodeKind::Shader) {
    const std::uint8_t variant = static_cast<std::uint8_t>(element_kind - kFirstShaderKind);
    shader_variants_[key] = variant;
    // A screen effect lies over the screen from its corner, out of the
    // flow, on a layout style of its own.
    if (variant >= kScreenEffectVariant && node.layout) {
      layout::LayoutStyleRecord own{tree_.layout_tree().default_style()->layout};
      own.layout.inset.left = qel_layout::Length::px(0);
      own.layout.inset.top = qel_layout::Length::px(0);
      own.layout.position = qel_layout::Position::absolute;
      tree_.layout_tree().set_style(*node.layout, own);
    }
  }
  switch (kind) {
    case NodeKind::Text:
      text_elements_.push_back(key);
      tree_.mark_text_block_dirty(key);
      break;
    case NodeKind::List:
      lists_to_lay_out_.push_back(key);
      tree::node_extra_mut(node).scroll_settings = std::make_unique<tree::ScrollSettings>();
      break;
    // The records that the element props of these kinds address.
    case NodeKind::Native:
      tree::node_extra_mut(node).native_component = std::make_unique<tree::NativeComponentRecord>();
      break;
    case NodeKind::Image:
      tree::node_extra_mut(node).image = std::make_unique<tree::ImageRecord>();
      break;
    case NodeKind::Shader: {
      auto shader = std::make_unique<tree::ShaderRecord>();
      shader->sub_kind = static_cast<std::uint8_t>(element_kind - kFirstShaderKind);
      tree::node_extra_mut(node).shader = std::move(shader);
      // A layer of its own, counted in its subtree.
      tree_.add_layer_mark(key, +1);
      break;
    }
    case NodeKind::Scroll:
      tree::node_extra_mut(node).scroll_settings = std::make_unique<tree::ScrollSettings>();
      break;
    case NodeKind::Input:
      node.side_mut().input = std::make_unique<tree::InputRecord>();
      // Its text block is measured by the layout engine; the first build
      // fills it.
      if (node.layout) {
        layout::add_text_context(tree_.layout_tree(), *node.layout);
        tree_.invalidate_node(key, tree::dirty::kTextBlockState);
      }
      break;
    case NodeKind::WebView:
    case NodeKind::Video:
      tree::node_extra_mut(node).element_record = std::make_unique<tree::ElementRecord>(
          tree::ElementRecord{.kind = kind == NodeKind::WebView ? tree::kWebViewRecord : tree::kMediaPlayerRecord});
      break;
    case NodeKind::Overlay:
      // An overlay that names no side (option 6) goes below its anchor.
      if (auto [at, made] = tree_.overlays().records.try_emplace(key); made) at->second.option6 = tree::kSideBottom;
      tree::register_layer(tree_, key);
      node.side_mut().layer = std::make_unique<tree::LayerRecord>();
      // Counted in its own subtree; insertion carries the counts up.
      tree_.add_overlay_descendants(key, 1, +1);
      tree_.add_layer_mark(key, +1);
      break;
    case NodeKind::Modal:
      tree_.set_modal_registered(node.id, true);
      flags_.modal_changed = true;
      [[fallthrough]];
    case NodeKind::Screen:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
      if (kind != NodeKind::InputAccessory) node.side_mut().screen = std::make_unique<tree::ScreenRecord>();
      node.side_mut().layer = std::make_unique<tree::LayerRecord>();
      page_index_[key] = page_list_.size();
      page_list_.push_back(key);
      break;
    default: break;
  }
}

void Dispatcher::note_parents(NodeId old_parent, NodeId new_parent) {
  for (NodeId id : {old_parent, new_parent}) {
    if (watch_list_.empty() || watch_list_.back() != id) watch_list_.push_back(id);
  }
}

void Dispatcher::note_insertion(std::uint32_t parent_key, std::uint32_t child_key, bool had_parent) {
  const tree::ElementNode& child = tree_.element(child_key);
  if (modal_count() != 0) {
    flags_.modal_changed = true;
    if (child.node_kind == NodeKind::Modal || !tree_.overlays().open.empty()) {
      flags_.overlay_pass[0] = true;
      flags_.overlay_pass[1] = true;
    }
  }
  // A moved child or a span changes what the overlays above it cover.
  if (child.subtree_marks() != 0 && (had_parent || child.inline_text)) {
    flags_.overlay_pass[0] = true;
    flags_.overlay_pass[2] = true;
  } else if (child.inline_text && !tree_.overlays().anchored.empty()) {
    flags_.overlay_pass[0] = true;
    flags_.overlay_pass[2] = true;
  }
  // The root's children and a presented modal's are what the presenter
  // shows.
  if (parent_key == root_key_) flags_.overlay_refresh = true;
  if (child.restyle) flags_.restyle_pending = true;
  if (!pending_status_bars_.empty()) flags_.status_bar = true;
  if (!sticky_list_.empty()) flags_.sticky = true;
}

void Dispatcher::abort_web_work(NodeId id) {
  // Each evaluation still waiting in this view is answered now, so no
  // script waits for a view that is gone.
  for (std::size_t i = 0; i < evaluations_.size();) {
    if (evaluations_[i].first != id) {
      ++i;
      continue;
    }
    EvaluationAnswer answer = std::move(evaluations_[i].second);
    evaluations_.erase(evaluations_.begin() + static_cast<std::ptrdiff_t>(i));
    if (answer) answer(EvaluationError{kWebViewAbortedCode, kWebViewAbortedMessage});
  }
  // The view's downloads go to the coordinator; those it keeps run on
  // under a fresh id.
  for (std::size_t i = 0; i < downloads_.size();) {
    if (downloads_[i].node != id) {
      ++i;
      continue;
    }
    ViewDownload download = downloads_[i];
    downloads_.erase(downloads_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!download_handover_ || !download_handover_(download, kWebViewNotMounted)) continue;
    auto used = [&](std::uint64_t candidate) {
      return std::any_of(downloads_.begin(), downloads_.end(), [&](const ViewDownload& d) { return d.id == candidate; });
    };
    while (used(next_download_id_)) ++next_download_id_;
    download.id = next_download_id_++;
    download.node = 0;
    redirected_downloads_.push_back(download);
    downloads_.push_back(download);
  }
}

void Dispatcher::release_partner(NodeId id) {
  auto it = partners_.find(id);
  if (it == partners_.end()) return;
  const Partner partner = it->second;
  partners_.erase(it);
  if (partner.kind == 2) return;
  if (partner.kind & 1) {
    if (auto first = tree_.find(partner.first); first && tree_.element(*first).parent != kNoNode) {
      detach_node_by_key(*first);
    }
    if (partner.second != partner.first && partner.second != id) (void)release_removed_subtree(partner.second);
  } else if (partner.second != id) {
    (void)release_removed_subtree(partner.second);
  }
}

void Dispatcher::forget_side_records(std::uint32_t key) {
  const tree::ElementNode& node = tree_.element(key);
  const NodeId id = node.id;
  const bool was_page = page_index_.contains(key);
  if (auto page = page_index_.find(key); page != page_index_.end()) {
    // The last page takes the place of the one that goes.
    const std::size_t index = page->second;
    page_index_.erase(page);
    const std::uint32_t last = page_list_.back();
    page_list_.pop_back();
    if (last != key) {
      page_list_[index] = last;
      page_index_[last] = index;
    }
  }
  if (was_page && node.node_kind == NodeKind::Modal) {
    tree_.set_modal_registered(id, false);
    flags_.modal_changed = true;
  }
  if (status_bars_.erase(id) > 0) {
    erase_all(pending_status_bars_, id);
    flags_.status_bar = true;
  }
  if (std::find(sticky_list_.begin(), sticky_list_.end(), key) != sticky_list_.end()) {
    erase_all(sticky_list_, key);
    flags_.sticky = true;
  }
  if (node.node_kind == NodeKind::List) erase_all(lists_to_lay_out_, key);
  if (node.node_kind == NodeKind::Text) erase_all(text_elements_, key);
  if (node.restyle) flags_.restyle_pending = true;
  erase_all(watch_list_, id);
  erase_all(marked_views_, key);
  marked_.erase(key);
  canvas_lists_.erase(key);
  register_native_id(key, false);
  canvas_native_ids_.erase(key);
  relations_.remove(key);
  shader_variants_.erase(key);
  animated_styles_.erase(key);
  std::erase_if(node_commands_, [&](const NodeCommand& c) { return c.node == id; });
  if (touch_.active_node == id) touch_.active_node = 0;
}

std::optional<std::size_t> Dispatcher::page_index(std::uint32_t key) const {
  auto it = page_index_.find(key);
  if (it == page_index_.end()) return std::nullopt;
  return it->second;
}

void Dispatcher::add_web_evaluation(NodeId node, EvaluationAnswer answer) {
  evaluations_.emplace_back(node, std::move(answer));
}

void Dispatcher::set_status_bar(NodeId screen, std::optional<messages::PropValue> setting) {
  // The status-bar phase registers a new setting, and updates or drops the
  // stack entry of a registered one.
  flags_.status_bar = true;
  if (!setting) {
    if (status_bars_.erase(screen) > 0) erase_all(pending_status_bars_, screen);
    return;
  }
  status_bars_.insert_or_assign(screen, std::move(*setting));
  if (std::find(pending_status_bars_.begin(), pending_status_bars_.end(), screen) == pending_status_bars_.end()) {
    pending_status_bars_.push_back(screen);
  }
}

void Dispatcher::add_sticky(std::uint32_t key) {
  if (std::find(sticky_list_.begin(), sticky_list_.end(), key) == sticky_list_.end()) sticky_list_.push_back(key);
}

void Dispatcher::remove_sticky(std::uint32_t key) { erase_all(sticky_list_, key); }

std::optional<std::uint8_t> Dispatcher::shader_variant(NodeId id) const {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::nullopt;
  auto it = shader_variants_.find(*key);
  if (it == shader_variants_.end()) return std::nullopt;
  return it->second;
}

const std::vector<messages::AnimatedStyleProperty>* Dispatcher::animated_style(NodeId id) const {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return nullptr;
  auto it = animated_styles_.find(*key);
  return it == animated_styles_.end() ? nullptr : &it->second;
}

}  // namespace qel_core::commands
