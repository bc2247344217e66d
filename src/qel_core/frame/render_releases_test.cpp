// The frame update hands the render-prop keys given up since its last run
// back to their caches, once per run and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/flow/render_cache.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

namespace renderer = components;

class Receiver final : public renderer::ReleaseReceiver {
 public:
  void release(const components::StrRef& key) override {
    seen.emplace_back(key.view());
    // Handed back with the core's runtime installed, as a cache's disposal
    // needs.
    runtime_installed.push_back(reactive::try_current_runtime() != nullptr);
    if (key.view() == "a") {
      renderer::queue_release({qel_util::Rc<ReleaseReceiver>(this), components::StrRef::from_static("later")});
    }
  }
  std::vector<std::string> seen;
  std::vector<bool> runtime_installed;
};

TEST(FrameUpdateReleases, QueuedKeysGoBackOncePerRunAndNewOnesWait) {
  testing::CoreFixture f;
  auto receiver = qel_util::Rc<Receiver>::make();
  renderer::queue_release({receiver, components::StrRef::from_static("a")});
  renderer::queue_release({receiver, components::StrRef::from_static("b")});
  (void)f.step();
  EXPECT_EQ(receiver->seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(receiver->runtime_installed, (std::vector<bool>{true, true}));
  (void)f.step();
  EXPECT_EQ(receiver->seen, (std::vector<std::string>{"a", "b", "later"}));
  (void)f.step();
  EXPECT_EQ(receiver->seen.size(), 3u);
  EXPECT_EQ(receiver.use_count(), 1u) << "the entries are released once handed back";
}

}  // namespace
}  // namespace qel_core::frame
