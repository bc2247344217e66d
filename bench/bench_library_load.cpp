// The making of a library record at load: a library whose spread set has
// one method per class, each method carrying the class set of its name as
// its members (`Tools.Dialog.open`), so that every set and every method
// asks which class a name designates. The argument is the number of
// classes; the time is one whole record.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/modules/loader.h"

namespace {

namespace nf = qel_js::native_functions;

struct Library {
  std::vector<std::unique_ptr<nf::FunctionSet>> owned;
  std::vector<const nf::FunctionSet*> sets;
};

Library classes_library(int count) {
  Library library;
  auto tools = std::make_unique<nf::FunctionSet>();
  tools->name = "Tools";
  tools->spread = true;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Class" + std::to_string(i);
    nf::FunctionEntry method;
    method.name = name;
    tools->functions.push_back(method);
    auto members = std::make_unique<nf::FunctionSet>();
    members->name = name;
    nf::FunctionEntry open;
    open.name = "open";
    members->functions.push_back(open);
    library.owned.push_back(std::move(members));
  }
  library.sets.push_back(tools.get());
  library.owned.push_back(std::move(tools));
  for (const auto& set : library.owned) {
    if (set->name != "Tools") library.sets.push_back(set.get());
  }
  return library;
}

void BM_LibraryOfNestedClasses(benchmark::State& state) {
  const Library library = classes_library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qel_js::modules::loader::LibraryRecord record =
        qel_js::modules::loader::make_library("bench:classes", std::nullopt, {}, library.sets, {}, {});
    benchmark::DoNotOptimize(record.exports.data());
  }
}
BENCHMARK(BM_LibraryOfNestedClasses)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
