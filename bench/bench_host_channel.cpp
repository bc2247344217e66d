// The host channel's payloads and the translation lookup: a payload of
// 10^5 and 10^6 entries (an array of numbers) converted into the JSON tree
// that is sent, and a tree of as many entries converted into the script
// value that listeners get (one conversion per event); and `t` of a key
// with one placeholder, through the script (the items are calls).
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"
#include "qel_js/context/handles.h"
#include "qel_js/protocol/json.h"
#include "qel_util/json.h"

namespace {

void BM_PayloadToJson(benchmark::State& state) {
  const auto entries = static_cast<int64_t>(state.range(0));
  auto host = bench_support::make_context_host();
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    const std::string source = "Array.from({ length: " + std::to_string(entries) + " }, (_, i) => i * 0.5)";
    JSValue payload = JS_Eval(ctx, source.c_str(), source.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(payload)) qel_util::invariant_stop("the bench payload threw");
    for (auto _ : state) {
      auto json = qel_js::protocol::js_to_native_value(ctx, payload);
      if (!json) qel_util::invariant_stop("the bench payload did not convert");
      benchmark::DoNotOptimize(json);
    }
    JS_FreeValue(ctx, payload);
  });
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_PayloadToJson)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_PayloadToScript(benchmark::State& state) {
  const auto entries = static_cast<int64_t>(state.range(0));
  qel_util::json::JsonArray items;
  items.reserve(static_cast<size_t>(entries));
  for (int64_t i = 0; i < entries; ++i) items.emplace_back(static_cast<double>(i) * 0.5);
  const qel_util::JsonValue payload(std::move(items));
  auto host = bench_support::make_context_host();
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    for (auto _ : state) {
      JSValue value = qel_js::protocol::json_to_js(ctx, payload);
      benchmark::DoNotOptimize(value);
      JS_FreeValue(ctx, value);
    }
  });
  state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_PayloadToScript)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Translate(benchmark::State& state) {
  auto host = bench_support::make_script_host(R"(
    import { addTranslations, setLocale, t } from 'qel/i18n';
    addTranslations({ en: { greet: 'Hello %{name}' }, fr: { greet: 'Bonjour %{name}' } });
    setLocale('fr-CA');
    const options = { name: 'Ada' };
    globalThis.step = () => t('greet', options);
  )");
  bench_support::run_global_step(state, *host, [] {});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Translate)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
