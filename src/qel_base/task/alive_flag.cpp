/*
 * Spawns a task and registers a cleanup with the current reactive owner, which holds the executor
 * weakly and shares the flag with the caller, so either running or destroying the cleanup turns
 * the flag false.
 */
#include "qel_base/task/alive_flag.h"

#include <utility>

namespace qel_base::task {

namespace ex = qel_core::executor;
namespace r = qel_core::reactive;

namespace {

class AliveFlagCleanup final : public r::Cleanup {
 public:
  AliveFlagCleanup(std::weak_ptr<ex::TaskExecutor> executor, uint64_t id, qel_util::Rc<AliveFlag> flag)
      : executor_(std::move(executor)), id_(id), flag_(std::move(flag)) {}
  ~AliveFlagCleanup() override {
    // After a run the pointer is already null, so this writes only when the cleanup is destroyed
    // unrun.
    if (flag_) flag_->alive = false;
  }
  r::Done run() override {
    if (flag_) flag_->alive = false;
    if (std::shared_ptr<ex::TaskExecutor> executor = executor_.lock()) executor->remove_task(id_);
    // Letting go of both references makes a second run do nothing.
    executor_.reset();
    flag_ = nullptr;
    return {};
  }

 private:
  std::weak_ptr<ex::TaskExecutor> executor_;
  uint64_t id_;
  qel_util::Rc<AliveFlag> flag_;
};

}  // namespace

r::CleanupBox drop_alive_flag(std::weak_ptr<ex::TaskExecutor> executor, uint64_t id, qel_util::Rc<AliveFlag> flag) {
  return std::make_unique<AliveFlagCleanup>(std::move(executor), id, std::move(flag));
}

qel_util::Rc<AliveFlag> spawn_owned(ex::TaskExecutor& executor, ex::BoxedFuture future) {
  auto flag = qel_util::Rc<AliveFlag>::make();
  ex::TaskHandle handle = ex::spawn(executor, ex::kComponentOwnerTag, std::move(future));
  uint64_t id = handle.id();
  // The owner's cleanup, not the handle, decides the task's end.
  handle.detach();
  // The flag is copied here, not moved, because the caller gets the same object back.
  r::on_cleanup(drop_alive_flag(executor.weak_from_this(), id, flag));
  return flag;
}

}  // namespace qel_base::task
