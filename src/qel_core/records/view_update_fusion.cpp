#include "qel_core/records/view_update_fusion.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "qel_util/heap_growth.h"

namespace qel_core::records {

namespace {

constexpr std::uint32_t kWaiting = 0xFFFF'FFFF;  // the group's SetFrame has not come
constexpr std::uint32_t kEnded = 0xFFFF'FFFE;    // the group ended without one

// The kinds that set one view's own state: standing between a group's
// records, they leave it open.
bool sets_own_state(ViewUpdateTag tag) {
  switch (tag) {
    case ViewUpdateTag::CreateView:
    case ViewUpdateTag::SetInputFlags:
    case ViewUpdateTag::InsertView:
    case ViewUpdateTag::SetFrame:
    case ViewUpdateTag::HitRect:
    case ViewUpdateTag::SetTransform:
    case ViewUpdateTag::SetTextLayout:
    case ViewUpdateTag::SetEventMask:
    case ViewUpdateTag::SetPaint:
    case ViewUpdateTag::SetSemantics:
    case ViewUpdateTag::SetAccessibility:
    // Read by no view.
    case ViewUpdateTag::SetTraversalOrder: return true;
    default: return false;
  }
}

// One new view's records: the positions of its CreateView (its InsertView
// right after it), its SetPaint and its SetFrame (or a state above).
struct Group {
  NodeId node = 0;
  std::uint32_t create = 0;
  std::uint32_t paint = kWaiting;
  std::uint32_t frame = kWaiting;
};

// Node -> its latest group, indexed by the id itself: the engine's ids are
// dense small numbers, so pages of 1,024 slots made on first use answer in
// two loads. Slots hold the group's index plus one (0: none). Ids from
// 2^24 up (no element's: a window's or a test's own) get no group.
class GroupTable {
 public:
  static constexpr std::uint32_t kNoGroup = 0xFFFF'FFFF;
  static constexpr NodeId kIndexedIds = NodeId{1} << 24;

  std::uint32_t find(NodeId node) const {
    const std::size_t page = node >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return kNoGroup;
    return (*pages_[page])[node & kPageMask] - 1;
  }
  // For an id below kIndexedIds.
  void assign(NodeId node, std::uint32_t group) {
    const std::size_t page = node >> kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    (*pages_[page])[node & kPageMask] = group + 1;
  }

 private:
  static constexpr unsigned kPageBits = 10;
  static constexpr NodeId kPageMask = (NodeId{1} << kPageBits) - 1;
  using Page = std::array<std::uint32_t, std::size_t{1} << kPageBits>;
  std::vector<std::unique_ptr<Page>> pages_;
};

// The list's groups whose four records may become one, in list order.
std::vector<Group> find_groups(const std::vector<ViewUpdate>& updates) {
  // Reserved at the first group: a list with none (most turns) allocates
  // nothing.
  std::vector<Group> groups;
  GroupTable latest;
  // Groups made at or before the last record that ends every group are
  // closed; so are groups ended on their own (their frame is not waiting).
  std::size_t barrier = 0;
  bool any_barrier = false;
  bool animated = false;
  const auto open = [&](const Group& g) { return g.frame == kWaiting && (!any_barrier || g.create > barrier); };
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const ViewUpdate& u = updates[i];
    if (!sets_own_state(u.tag())) {
      if (const auto* transaction = u.get_if<Transaction>()) animated = transaction->animation != nullptr;
      barrier = i;
      any_barrier = true;
      continue;
    }
    const CreateView* create = u.get_if<CreateView>();
    // Before the first group there is none to find.
    if (groups.empty() && !create) continue;
    // The kinds a start's list holds are read without a visit.
    const SetPaint* painted = create ? nullptr : u.get_if<SetPaint>();
    const SetFrame* framed = create || painted ? nullptr : u.get_if<SetFrame>();
    const NodeId node = create ? create->node : painted ? painted->node : framed ? framed->node : view_update_node(u);
    const std::uint32_t index = latest.find(node);
    Group* group = index != GroupTable::kNoGroup && open(groups[index]) ? &groups[index] : nullptr;
    if (create) {
      if (group) group->frame = kEnded;
      const InsertView* insert = i + 1 < updates.size() ? updates[i + 1].get_if<InsertView>() : nullptr;
      if (!animated && create->kind == ViewKind::Plain && insert && !insert->anchor && insert->child == node &&
          node < GroupTable::kIndexedIds) {
        // A complete group holds four records; one more may be open at the end.
        if (groups.empty()) groups.reserve((updates.size() - i) / 4 + 1);
        groups.push_back({node, static_cast<std::uint32_t>(i)});
        latest.assign(node, static_cast<std::uint32_t>(groups.size() - 1));
        ++i;  // the group's InsertView
      }
      continue;
    }
    if (!group) continue;
    if (painted && group->paint == kWaiting) {
      group->paint = static_cast<std::uint32_t>(i);
    } else if (framed && group->paint != kWaiting) {
      group->frame = static_cast<std::uint32_t>(i);
    } else {
      group->frame = kEnded;
    }
  }
  std::erase_if(groups, [](const Group& g) { return g.frame == kWaiting || g.frame == kEnded; });
  return groups;
}

}  // namespace

std::size_t fuse_new_views(std::vector<ViewUpdate>& updates) {
  // A list of 2^32 records or more is left as it is (positions are kept in
  // 32 bits); no turn comes near it.
  if (updates.size() >= kEnded) return 0;
  std::vector<Group> groups = find_groups(updates);
  if (groups.empty()) return 0;
  // The records each group's MountView stands for, after its first.
  std::vector<bool> dropped(updates.size(), false);
  for (const Group& g : groups) {
    dropped[g.create + 1] = true;
    dropped[g.paint] = true;
    dropped[g.frame] = true;
  }
  // In place: every write goes at or before the read, and a group's later
  // records are read before the walk reaches them.
  std::size_t write = 0;
  std::size_t next = 0;
  for (std::size_t read = 0; read < updates.size(); ++read) {
    if (dropped[read]) continue;
    if (next < groups.size() && groups[next].create == read) {
      const Group& g = groups[next++];
      auto* paint = updates[g.paint].get_if<SetPaint>();
      const auto* frame = updates[g.frame].get_if<SetFrame>();
      const auto* insert = updates[read + 1].get_if<InsertView>();
      // Made in the slot (the CreateView's or an earlier one): no record
      // made aside and moved in.
      std::shared_ptr<const NodePaint> painted = std::move(paint->paint);
      const RectF framed = frame->frame;
      const NodeId parent = insert->parent;
      updates[write++].payload.emplace<MountView>(std::move(painted), framed, g.node, parent);
      continue;
    }
    if (write != read) updates[write] = std::move(updates[read]);
    ++write;
  }
  updates.erase(updates.begin() + static_cast<std::ptrdiff_t>(write), updates.end());
  const std::size_t spare = (updates.capacity() - updates.size()) * sizeof(ViewUpdate);
  if (spare >= qel_util::heap_growth::kReleasedStorage) {
    (void)qel_util::heap_growth::release_pages(updates.data() + updates.size(), spare);
  }
  const std::size_t fused = groups.size();
  qel_util::heap_growth::release_storage(groups);
  return fused;
}

}  // namespace qel_core::records
