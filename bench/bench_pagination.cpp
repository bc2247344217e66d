// Paging a Pagination of 1,000 pages from its first page to its last: per
// page the `page` prop changes, and the slots' texts and styles are
// computed again as the component runtime would after the change. The
// figure is the time a page.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_base/pagination/view.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/executor/task.h"
#include "qel_util/json.h"

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace reg = qel_base::registry;

void set(reg::TableComponent& component, std::string_view name, const std::string& json) {
  const qel_util::JsonValue value = *qel_util::json::parse(json);
  if (!component.set_named_prop(name, &value)) std::abort();
}

void BM_PagingThroughAThousandPages(benchmark::State& state) {
  r::ReactiveRuntime rt;
  r::set_current_runtime(&rt);
  rt.executor = std::make_shared<qel_core::executor::TaskExecutor>();
  (void)qel_core::ambient::set_tokens(rt, std::make_shared<const qel_core::tokens::Tokens>());
  qel_core::ambient::AmbientEnvironment environment;
  environment.idiom = qel_core::ambient::Idiom::Desktop;
  (void)qel_core::ambient::set_environment(rt, environment);
  {
    std::unique_ptr<c::ComponentObject> object = reg::factory(*reg::find_row(qel_base::pagination::kTypeName))();
    object->mounted(7);
    auto& pagination = dynamic_cast<reg::TableComponent&>(*object);
    set(pagination, "totalPages", "1000");
    set(pagination, "page", "1");
    std::optional<c::ElementBuilder> root = pagination.view();
    const auto& flow = std::get<c::FlowPayload>(root->children.at(1).children.at(0).payload).child;
    auto built = std::get<c::Dynamic>(flow).render->render();
    std::vector<c::ElementBuilder> slots = std::move(*built);
    uint32_t page = 1;
    for (auto _ : state) {
      page = page % 1000 + 1;
      set(pagination, "page", std::to_string(page));
      for (const c::ElementBuilder& slot : slots) {
        if (slot.style.binding) benchmark::DoNotOptimize(slot.style.binding->entries());
        c::ElementProps props;
        for (const auto& binding : slot.prop_bindings) benchmark::DoNotOptimize(binding->apply(props));
        if (!slot.children.empty() && slot.children[0].text_source)
          benchmark::DoNotOptimize(slot.children[0].text_source->text());
      }
    }
    state.SetItemsProcessed(state.iterations());
  }
  r::set_current_runtime(nullptr);
}
BENCHMARK(BM_PagingThroughAThousandPages);

}  // namespace

BENCHMARK_MAIN();
