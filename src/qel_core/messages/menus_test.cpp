#include "qel_core/messages/menus.h"

#include <gtest/gtest.h>

#include "qel_core/executor/animated.h"
#include "qel_core/executor/audio.h"

namespace qel_core::messages {
namespace {

CallbackRef callback() { return CallbackRef::make([] {}); }

TEST(Menus, ContainsRoleSearchesNestedSubmenusAndSkipsItemsWithoutARole) {
  auto action = [](uint8_t role) { return MenuItem{MenuAction{.role = role}}; };
  MenuSubmenu inner{.items = {action(kNoRole), action(9)}};
  MenuSubmenu outer{.items = {MenuItem{MenuSeparator{}}, MenuItem{inner}}};
  const std::vector<MenuItem> nested = {action(kNoRole), MenuItem{outer}};
  const std::vector<uint8_t> paste{9}, quit_or_close{4, 14}, none_role{kNoRole};
  EXPECT_TRUE(contains_role(nested, paste)) << "the match sits two submenus down";
  EXPECT_FALSE(contains_role(nested, quit_or_close));
  EXPECT_FALSE(contains_role(nested, none_role)) << "no role never matches";
  const std::vector<MenuItem> plain = {MenuItem{MenuSeparator{}}, MenuItem{MenuSubmenu{}}};
  EXPECT_FALSE(contains_role(plain, paste));
}

TEST(Menus, FindHandlerSearchesListsThenGroupsThenPending) {
  MenuRegistry reg;
  CallbackRef third = callback(), grouped = callback(), pending = callback(), first = callback();
  reg.third.push_back({5, third});
  reg.groups.push_back(Group{{{5, grouped}, {6, grouped}}});
  reg.pending.push_back({pending, nullptr, 6});
  reg.pending.push_back({pending, nullptr, 7});
  reg.first.push_back({8, first});
  EXPECT_EQ(find_handler(reg, 5), third);
  EXPECT_EQ(find_handler(reg, 6), grouped);
  EXPECT_EQ(find_handler(reg, 7), pending);
  EXPECT_EQ(find_handler(reg, 8), first);
  EXPECT_FALSE(find_handler(reg, 9));
}

TEST(Menus, PartialAnswerCallsOnceAndKeepsTheRequest) {
  MenuRegistry reg;
  auto responder = ResponderRef::make();
  std::vector<uint64_t> answers;
  responder->callback = [&](const ResponderCall& c) { answers.push_back(std::get<RequestAnswer>(c).answer); };
  reg.pending.push_back({callback(), responder, 3});
  reg.pending.push_back({callback(), nullptr, 4});

  answer_request(reg, 3, 0x0101);
  EXPECT_EQ(answers, (std::vector<uint64_t>{0x0101}));
  EXPECT_EQ(responder->answer, 0x0101u);
  ASSERT_EQ(reg.pending.size(), 2u);
  answer_request(reg, 3, 0x0200);  // final: no responder left to call
  EXPECT_EQ(answers.size(), 1u);
  ASSERT_EQ(reg.pending.size(), 1u);
  EXPECT_EQ(reg.pending[0].id, 4u);
  answer_request(reg, 99, 0);  // ignored
  EXPECT_EQ(reg.pending.size(), 1u);
}

TEST(Menus, PopupAnswerGoesToTheShowingResponderOnce) {
  MenuHost host;
  answer_popup(host, 1, 2, 3);  // none set: nothing
  host.popup = ResponderRef::make();
  ResponderRef held = host.popup;
  int calls = 0;
  host.popup->callback = [&](const ResponderCall& c) {
    EXPECT_EQ(std::get<PopupAnswer>(c).event, 3u);
    ++calls;
  };
  answer_popup(host, 1, 2, 3);
  answer_popup(host, 1, 2, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(held->answer, 1u);
  EXPECT_FALSE(host.popup);
}

TEST(ReleasedHandles, SoundReturnsItsBytesAndUnloadsItsId) {
  auto executor = std::make_shared<executor::TaskExecutor>();
  auto loading = std::make_shared<executor::PendingSoundLoad>();
  executor->sounds.decoded_bytes = 100;
  executor->sounds.entries["kept.wav"] = {loading};
  {
    auto b = std::make_shared<executor::SoundData>();
    b->key = "gone.wav";
    b->core = executor;
    b->bytes = 500;
    b->id = 2;
    executor->sounds.entries["gone.wav"] = {std::weak_ptr<executor::SoundData>(b)};
    executor::SoundData a;
    a.key = "kept.wav";
    a.core = executor;
    a.bytes = 30;
    a.id = 1;
  }
  EXPECT_EQ(executor->sounds.decoded_bytes, 0u) << "never below zero";
  EXPECT_TRUE(executor->sounds.entries.contains("kept.wav")) << "a load in progress under the key stays";
  EXPECT_FALSE(executor->sounds.entries.contains("gone.wav"));
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].kind, executor::TaskRecord::Kind::Sound);
  EXPECT_EQ(queued[0].id, 1u);  // a goes first
  EXPECT_EQ(queued[1].id, 2u);
  auto* request = std::get_if<std::shared_ptr<executor::SoundRequest>>(&queued[1].payload);
  ASSERT_TRUE(request && *request);
  EXPECT_TRUE(std::holds_alternative<executor::sound_command::Unload>((*request)->command));

  executor::SoundData orphan;  // no core: nothing happens
  orphan.bytes = 1;
}

TEST(ReleasedHandles, AnimatedHandleQueuesThenReleasesItsChildren) {
  auto executor = std::make_shared<executor::TaskExecutor>();
  auto child = qel_util::Rc<executor::AnimatedHandle>::make();
  child->executor = executor;
  child->id = 2;
  auto parent = qel_util::Rc<executor::AnimatedHandle>::make();
  parent->executor = executor;
  parent->id = 1;
  parent->children.push_back(child);
  child.reset();
  parent.reset();
  auto queued = executor->take_all();
  ASSERT_EQ(queued.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(queued[i].kind, executor::TaskRecord::Kind::AnimationCommand);
    auto request = std::get<executor::AnimationRequest>(queued[i].payload);
    EXPECT_EQ(request.kind, executor::AnimationRequest::kRelease);
    EXPECT_EQ(request.id, i + 1);
  }
}

TEST(MenuShortcuts, RoleDefaults) {
  EXPECT_EQ(menu_role("copy"), 8);
  EXPECT_EQ(menu_role("Copy"), kNoRole);
  EXPECT_EQ(default_role_shortcut(8, true), input::parse_keystroke("cmd+c", true).value());
  EXPECT_EQ(default_role_shortcut(8, false), input::parse_keystroke("ctrl+c", false).value());
  EXPECT_EQ(default_role_shortcut(4, false), input::parse_keystroke("alt+F4", false).value());
  EXPECT_EQ(default_role_shortcut(11, false), std::nullopt);
  EXPECT_EQ(default_role_shortcut(6, false), input::parse_keystroke("ctrl+y", false).value());
  EXPECT_EQ(default_role_shortcut(13, true), input::parse_keystroke("ctrl+cmd+f", true).value());
}

}  // namespace
}  // namespace qel_core::messages
