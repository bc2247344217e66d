// Paging a Pagination of 1,000 pages from its first page to its last.
//
// BM_PagingThroughAThousandPages: per page the `page` prop changes, and the
// slots' texts and styles are computed again as the component runtime
// would after the change (no `renderItem`). The figure is the time a page.
// BM_PagingWithAScriptRenderItem: the application bench/apps/
// pagination_pages through the runner, headless: its script `renderItem`
// renders the controls, and it pages one page a step, each step waiting
// until the current page's control rendered it. The figure is the script's
// own time a page (a write of `page` to that render, the engine's turns
// included); the counters are the calls of `renderItem` over the whole run
// and the runs of the renders' page texts, a page.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "spawn_runner.h"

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

struct PagedRun {
  double ms = 0;
  double pages = 0, renders = 0, updates = 0;
  bool ok = false;
};

PagedRun page_through_runner(const std::filesystem::path& scratch) {
  namespace fs = std::filesystem;
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const fs::path output = scratch / "output.txt";
  const pid_t pid = bench::spawn_runner({"QEL_APP_DIR=" QEL_PAGINATION_APP_DIR, "QEL_OS_BACKEND=headless",
                                         "QEL_REGISTRY_FILE=" + (scratch / "registry.json").string(),
                                         "LOCALAPPDATA=" + (scratch / "local").string(),
                                         "APPDATA=" + (scratch / "roaming").string()},
                                        output.string());
  PagedRun run;
  if (pid < 0) return run;
  static const std::regex line(R"(paged (\d+) renders (\d+) updates (\d+) ms ([0-9.]+))");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!run.ok && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(output);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::smatch m;
    if (!std::regex_search(log, m, line)) continue;
    run = {std::stod(m[4]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), true};
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return run;
}

void BM_PagingWithAScriptRenderItem(benchmark::State& state) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("qel-bench-pagination-" + std::to_string(getpid()));
  PagedRun run;
  for (auto _ : state) {
    run = page_through_runner(scratch);
    if (!run.ok) {
      state.SkipWithError("the application did not page to its last page");
      break;
    }
    state.SetIterationTime(run.ms / run.pages / 1000.0);
  }
  std::filesystem::remove_all(scratch);
  if (!run.ok) return;
  state.counters["renders"] = run.renders;
  state.counters["updates_per_page"] = run.updates / run.pages;
}
BENCHMARK(BM_PagingWithAScriptRenderItem)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
