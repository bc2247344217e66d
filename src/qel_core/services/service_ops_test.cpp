/*
 * Checks four areas on small hand-built cores: which menu icons survive the read roots, how host
 * names pass between nodes, how ownership is inherited, and which scope events are queued. Most
 * cases write the core's tables directly and then make one call, so the order of the statements
 * matters: later expectations build on the state left by earlier ones. Node 1 serves as the root
 * under which the other nodes are inserted.
 */
#include "qel_core/services/service_ops.h"

#include <gtest/gtest.h>

#include "qel_core/access/denied_message.h"
#include "qel_core/services/menu.h"
#include "qel_core/events/scope_events.h"
#include "qel_core/frame/frame_test_support.h"
#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

using frame::testing::CoreFixture;

messages::SharedText text(const char* s) { return std::make_shared<const std::string>(s); }

// Gives a reference into the item, so the item has to outlive the result. A separator holds
// neither alternative, and std::get throws for it.
const messages::SharedText& icon_of(const services::MenuItem& item) {
  if (const auto* e = std::get_if<services::Entry>(&item.item)) return e->icon;
  return std::get<services::Submenu>(item.item).icon;
}

TEST(MenuIcons, RefusedIconsGoWithOneWarningPerText) {
  qel_testing::CapturingLogger log;
  CoreFixture f;
  access::ReadRoots roots;
  roots.manifest = {"/home/u/Pictures"};
  // Covers an asset icon, a separator, a refused icon on the submenu itself, and inside it a
  // granted file URL, a refused path and an entry with no icon at all.
  const services::MenuItems items{
      {services::Entry{text("Open"), text("asset:/open.png")}},
      {services::Separator{}},
      {services::Submenu{text("Recent"),
                         text("/etc/secret.png"),
                         {{services::Entry{text("a"), text("file:///home/u/Pictures/a.png")}},
                          {services::Entry{text("b"), text("/etc/secret.png")}},
                          {services::Entry{text("c"), nullptr}}}}},
  };
  const services::CheckContext context{f.core, roots};
  services::SharedMenuItems checked = services::snapshot_with_granted_icons(items, context);
  // The separator keeps its place, so the indexes of the checked menu match those of the input.
  ASSERT_EQ(checked->size(), 3u);
  EXPECT_EQ(*icon_of((*checked)[0]), "asset:/open.png");
  EXPECT_EQ(icon_of((*checked)[2]), nullptr);
  const auto& sub = std::get<services::Submenu>((*checked)[2].item).items;
  EXPECT_EQ(*icon_of(sub[0]), "/home/u/Pictures/a.png");  // the file URL as its path
  EXPECT_EQ(icon_of(sub[1]), nullptr);
  EXPECT_EQ(icon_of(sub[2]), nullptr);
  // The original menu is untouched.
  EXPECT_EQ(*icon_of(items[2]), "/etc/secret.png");
  (void)services::snapshot_with_granted_icons(items, context);
  // The refused path appears twice in the menu and the menu is checked twice, which makes four
  // refusals but a single log line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "WARN qel_core::commands: the menu icon /etc/secret.png is not granted: a local file is "
                           "read under capabilities.fs.read in qel.json: add a root that holds it"}));
}

TEST(MenuIcons, AMenuWhoseIconsAreAllGrantedComesBackTheSame) {
  CoreFixture f;
  access::ReadRoots roots;
  const services::MenuItems items{{services::Entry{text("a"), text("https://x/i.png")}},
                                  {services::Entry{text("b"), text("asset:/b.png")}}};
  services::SharedMenuItems checked = services::snapshot_with_granted_icons(items, {f.core, roots});
  EXPECT_EQ(*icon_of((*checked)[0]), "https://x/i.png");
  EXPECT_EQ(*icon_of((*checked)[1]), "asset:/b.png");
  // Relative paths and escapes from a root are refused.
  access::ReadRoots home;
  home.manifest = {"/home/u"};
  // The text begins with the root, yet its two parent steps lead to /etc/x.png. A plain prefix
  // comparison would let it through.
  messages::SharedText icon = text("/home/u/../../etc/x.png");
  services::check_icon({f.core, home}, icon);
  EXPECT_EQ(icon, nullptr);
  icon = text("icons/x.png");
  services::check_icon({f.core, home}, icon);
  EXPECT_EQ(icon, nullptr);
}

TEST(HostNames, RemovingLeavesANameTakenOverByAnotherNodeActive) {
  CoreFixture f;
  // Node 5 still records the name while the name's entry already points at node 6, so removing 5
  // may drop its own record but must leave the entry active.
  f.core.host_name_of[5] = text("toolbar");
  f.core.host_names["toolbar"] = {true, 6};
  services::deactivate_host_name(f.core, 5, true);
  EXPECT_FALSE(f.core.host_name_of.contains(5));
  EXPECT_TRUE(f.core.host_names["toolbar"].active);
  f.core.host_name_of[6] = text("toolbar");
  // Node 6 is the one the entry points at, so this time the entry goes inactive, and without
  // removal the node's record stays.
  services::deactivate_host_name(f.core, 6, false);
  EXPECT_TRUE(f.core.host_name_of.contains(6));
  EXPECT_FALSE(f.core.host_names["toolbar"].active);
}

TEST(HostNames, SwitchingOffWithoutRemovingAttachesANodeWithAParentAgain) {
  CoreFixture f;
  f.create(5);
  f.insert(1, 5);
  (void)f.step();
  // Cleared by hand so that the call below is the only thing that can set it. Node 5 has no host
  // name, which shows that attaching again does not depend on one.
  f.core.layout_needed = false;
  services::deactivate_host_name(f.core, 5, false);
  EXPECT_TRUE(f.core.layout_needed);
}

TEST(Ownership, AKeyBelongsThroughItsOwnerOrAnOwnedAncestor) {
  CoreFixture f;
  for (records::NodeId id : {2u, 3u, 4u, 5u}) f.create(id);
  // The tree is 1 over 2 and 4, with 3 under 2; node 5 is created but never inserted.
  f.insert(1, 2);
  f.insert(2, 3);
  f.insert(1, 4);
  const std::uint32_t owner = f.key(2);
  f.core.owner_of[f.key(3)] = owner;
  f.core.always_accepted.insert(f.key(5));
  EXPECT_TRUE(services::key_belongs_to(f.core, owner, owner));
  EXPECT_TRUE(services::key_belongs_to(f.core, owner, f.key(3)));
  EXPECT_TRUE(services::key_belongs_to(f.core, owner, f.key(5)));
  // The walk from 4 goes up to 1 and finds no ownership entry on the way.
  EXPECT_FALSE(services::key_belongs_to(f.core, owner, f.key(4)));
  // Node 6 gets no entry of its own; it belongs to the owner only because its parent 3 does.
  f.create(6);
  f.insert(3, 6);
  EXPECT_TRUE(services::key_belongs_to(f.core, owner, f.key(6)));
  // The ids follow the order of the keys passed in, not the order of the tree.
  EXPECT_EQ(services::node_ids_of(f.core, std::vector<std::uint32_t>{f.key(4), f.key(2)}),
            (std::vector<records::NodeId>{4, 2}));
}

TEST(ScopeEvents, APendingNodeNoLongerUnderTheRootQueuesNoSubmit) {
  CoreFixture f;
  for (records::NodeId id : {2u, 3u, 4u}) f.create(id);
  f.insert(1, 2);
  f.insert(2, 3);
  // Empties the queue after reading it, so each expectation sees just the events queued since the
  // previous one. A record other than an element event would make std::get throw.
  auto kinds = [&] {
    std::vector<std::pair<records::NodeId, records::EventKind>> out;
    for (const state::ScriptEvent& e : f.core.script_events) {
      const auto& event = std::get<records::ElementEvent>(e.record);
      out.emplace_back(event.target, event.kind);
    }
    f.core.script_events.clear();
    return out;
  };
  using K = records::EventKind;
  using Events = std::vector<std::pair<records::NodeId, K>>;
  // Pending 3 under the root; the second node (4) is elsewhere: submit.
  events::queue_scope_events(f.core, std::pair{f.key(3), 3u}, true, f.key(4));
  EXPECT_EQ(kinds(), (Events{{3, K::SubmitEditing}}));
  // The second node is the pending node's ancestor: no submit; the focus
  // record is off, so nothing.
  events::queue_scope_events(f.core, std::pair{f.key(3), 3u}, true, f.key(2));
  EXPECT_EQ(kinds(), Events{});
  // The focused node (3) below the second node (2) hears onFocus; the
  // focus comes from the class resolution's interaction state.
  tree::classes::Resolver classes = f.core.tree().classes();
  classes.update_interaction_state(f.key(3), style::utility::kStateFocus);
  events::queue_scope_events(f.core, std::nullopt, true, f.key(2));
  EXPECT_EQ(kinds(), (Events{{3, K::Focus}}));
  // Same focus and same second node as before; only the flag differs, and with false nothing is
  // queued.
  events::queue_scope_events(f.core, std::nullopt, false, f.key(2));
  EXPECT_EQ(kinds(), Events{});
  // Once it lost the focus, or while the root holds it, nobody hears it.
  classes.update_interaction_state(f.key(3), 0);
  events::queue_scope_events(f.core, std::nullopt, true, f.key(2));
  EXPECT_EQ(kinds(), Events{});
  classes.update_interaction_state(f.core.root_key, style::utility::kStateFocus);
  events::queue_scope_events(f.core, std::nullopt, true, f.core.root_key);
  EXPECT_EQ(kinds(), Events{});
  // A pending node detached from the root queues no submit.
  f.remove(1, 2);
  // The arguments equal those of the first call, which did queue a submit. The difference is that
  // 2 is no longer under 1, so 3 has no path to the root.
  events::queue_scope_events(f.core, std::pair{f.key(3), 3u}, true, f.key(4));
  EXPECT_EQ(kinds(), Events{});
}

}  // namespace
}  // namespace qel_core::services
