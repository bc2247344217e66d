// The platform snapshot and the language bundle as the script receives
// them: a snapshot in which only the window's width changed (the size
// classes stay, so one value is written), and `i18n` of a bundle of eight
// languages with eight regions each (every language checked for itself and
// each region before it is kept).
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"
#include "qel_core/ambient/ambient.h"
#include "qel_js/context/handles.h"
#include "qel_js/ui/environment.h"
#include "qel_js/ui/i18n.h"
#include "qel_js/web/format/intl.h"
#include "qel_js/web/format/locale.h"
#include "qel_js/web/format/locale_registry.h"
#include "qel_util/json.h"

namespace {

void BM_SnapshotWidthOnly(benchmark::State& state) {
  auto host = bench_support::make_context_host();
  qel_core::ambient::AmbientEnvironment env;
  env.window_size = {800, 600};
  uint64_t generation = 1;
  qel_js::host::environment_snapshot(*host, env, generation);
  for (auto _ : state) {
    env.window_size.width = env.window_size.width == 800 ? 801 : 800;
    qel_js::host::environment_snapshot(*host, env, ++generation);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnapshotWidthOnly)->Unit(benchmark::kNanosecond);

// Eight languages of the English data's shape, each with eight regions
// that change its numbers.
std::string bundle_of_languages() {
  qel_util::json::JsonObject languages;
  const char* tags[] = {"de", "es", "fr", "it", "nl", "pt", "sv", "pl"};
  const char* regions[] = {"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH"};
  for (const char* tag : tags) {
    qel_util::JsonValue data = qel_js::web::format::locale::english_data();
    qel_util::json::JsonObject own;
    for (const char* region : regions) {
      own[region] = qel_util::json::JsonObject{
          {"numbers", qel_util::json::JsonObject{{"decimal", ","}, {"group", std::string(region, 1)}}}};
    }
    (*data.as_object())["regions"] = std::move(own);
    languages[tag] = std::move(data);
  }
  return qel_util::json::to_string(qel_util::json::JsonObject{
      {"languages", std::move(languages)}, {"translations", qel_util::json::JsonObject{}}});
}

void BM_I18nEightLanguagesEightRegions(benchmark::State& state) {
  auto host = bench_support::make_context_host();
  const std::string text = bundle_of_languages();
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    JSValue argument = JS_NewStringLen(ctx, text.data(), text.size());
    for (auto _ : state) {
      JSValue r = qel_js::ui::i18n::install_bundle(ctx, JS_UNDEFINED, 1, &argument);
      if (JS_IsException(r)) qel_util::invariant_stop("the bench bundle threw");
      JS_FreeValue(ctx, r);
      // The core's side of the translations is queued with every call.
      (void)host->shared->pending_ops.take();
    }
    JS_FreeValue(ctx, argument);
    // Every language was kept: none failed its check.
    for (const char* tag : {"de-AA", "pl-HH"}) {
      if (!qel_js::web::format::intl::registry(ctx).is_supported(tag)) qel_util::invariant_stop("a bench language was refused");
    }
  });
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_I18nEightLanguagesEightRegions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
