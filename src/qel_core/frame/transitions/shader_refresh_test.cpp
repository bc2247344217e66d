// Shader refreshes through the watch step: a shader whose picture depends
// on other content is drawn again when the batch changes that content.
#include "qel_core/frame/transitions/shader_refresh.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame::transitions {
namespace {

namespace pv = messages;
using frame::testing::CoreFixture;
using style::StyleInput;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kShaderKind = 17;
// A program flag other than the backdrop's: it makes the shader depend on
// other content, its content mode says which.
constexpr std::uint8_t kContentFlag = 0x01;

// One tree with its helpers; the table cases make one each.
struct ShaderRefreshesTree : CoreFixture {
  void program(records::NodeId id, std::uint8_t mode, std::uint8_t flags) {
    messages::PropValue v;
    v.kind = pv::to_byte(pv::PropKind::ShaderProgram);
    v.payload = std::shared_ptr<const void>(
        std::make_shared<const tree::ShaderProgram>(tree::ShaderProgram{.mode = mode, .flags = flags}));
    apply({messages::SetNativeProp{id, std::move(v)}});
  }
  void paint(records::NodeId id, const char* colour) {
    style(id, {{"width", StyleInput::num(10)}, {"height", StyleInput::num(10)},
               {"backgroundColor", StyleInput::str(colour)}});
  }
  // The root holds 3, the shader 5 (holding 9) and 7, in paint order; 11
  // sits in 3, below the shader.
  void build(std::uint8_t mode, std::uint8_t flags) {
    box(3, 10, 10);
    box(11, 10, 10);
    insert(3, 11);
    create(5, kShaderKind);
    program(5, mode, flags);
    box(9, 10, 10);
    insert(5, 9);
    box(7, 10, 10);
    for (records::NodeId id : {3, 5, 7}) insert(1, id);
    (void)step();
  }
  Lines refreshes() { return only(step(), "RefreshShader"); }
};

struct ShaderRefreshes : ::testing::Test, ShaderRefreshesTree {};

TEST_F(ShaderRefreshes, EachKindOfShaderRefreshesForWhatItsPictureDependsOn) {
  struct Case {
    const char* what;
    std::uint8_t mode, flags;
    records::NodeId changed;
    bool refreshed;
  };
  const Case cases[] = {
      {"a backdrop: an element painted below it", 0, kSamplesBackdrop, 3, true},
      {"a backdrop: inside an element painted below it", 0, kSamplesBackdrop, 11, true},
      {"a backdrop: an element painted above it", 0, kSamplesBackdrop, 7, false},
      {"a backdrop: inside it", 0, kSamplesBackdrop, 9, false},
      {"content: a descendant", 1, kContentFlag, 9, true},
      {"content: a sibling", 2, kContentFlag, 3, false},
      {"everything: anything", 3, 0, 7, true},
      {"no dependence", 0, 0, 3, false},
  };
  for (const Case& c : cases) {
    ShaderRefreshesTree t;
    t.build(c.mode, c.flags);
    t.paint(c.changed, "red");
    EXPECT_EQ(t.refreshes(), c.refreshed ? Lines{"RefreshShader 5"} : Lines{}) << c.what;
    EXPECT_EQ(t.refreshes(), Lines{}) << c.what << ": nothing changed since";
  }
}

TEST_F(ShaderRefreshes, TheFlushSendsTheBoundRecordOnceAndNoneWhenTheProgramGoes) {
  create(5, kShaderKind);
  insert(1, 5);
  program(5, 0, kSamplesBackdrop);
  EXPECT_EQ(only(step(), "SetShader"), Lines{"SetShader 5 kind 0 flags 2"});
  EXPECT_EQ(only(step(), "SetShader"), Lines{}) << "nothing changed";
  messages::PropValue cleared;
  cleared.kind = pv::to_byte(pv::PropKind::ShaderProgram);
  apply({messages::SetNativeProp{5, std::move(cleared)}});
  EXPECT_EQ(only(step(), "SetShader"), Lines{"SetShader 5 none"});
}

TEST_F(ShaderRefreshes, AShaderRaisedAboveItsSiblingsSeesTheLaterOnesBelowIt) {
  build(0, kSamplesBackdrop);
  core.tree().element_mut(key(5)).set_z_index(1);
  paint(7, "red");
  EXPECT_EQ(refreshes(), (Lines{"RefreshShader 5"}));
}

TEST_F(ShaderRefreshes, AnElementAttachedBelowABackdropAndTheContentsOwnEventMask) {
  build(1, kSamplesBackdrop | kContentFlag);
  // An element attached into 3 is painted below the backdrop.
  create(13);
  insert(3, 13);
  EXPECT_EQ(refreshes(), (Lines{"RefreshShader 5"})) << "once, although both rules apply";
  // The shader's own listeners change only its event mask.
  listen(5, 0);
  EXPECT_EQ(refreshes(), Lines{});
}

TEST_F(ShaderRefreshes, AShaderThatIsGoneLeavesTheSetAndABatchOfGroupsOnlyRefreshesNothing) {
  build(3, 0);
  ASSERT_TRUE(core.tree().commit_marks().dependent_shaders.contains(5));
  core.view_updates().emplace_back(records::Transaction{});
  core.view_updates().emplace_back(records::Transaction{});
  EXPECT_EQ(refreshes(), Lines{}) << "only groups: nothing to draw again";
  remove(1, 5);
  release(5);
  EXPECT_EQ(refreshes(), Lines{});
  EXPECT_FALSE(core.tree().commit_marks().dependent_shaders.contains(5));
  // A program that depends on nothing takes a shader out of the set.
  create(15, kShaderKind);
  program(15, 3, 0);
  EXPECT_TRUE(core.tree().commit_marks().dependent_shaders.contains(15));
  program(15, 0, 0);
  EXPECT_FALSE(core.tree().commit_marks().dependent_shaders.contains(15));
}

}  // namespace
}  // namespace qel_core::frame::transitions
