// Blobs and URLs from script: `Blob.slice` of a 1 MiB blob (the slice
// shares the bytes, so its native allocations are the record's and the
// object's alone), and `new URL`, the getters (all eleven in one loop, and
// each on its own) and URLSearchParams of 100 pairs parsed and serialised
// through the native classes. Each
// iteration is one entry into script running `items` operations; native
// allocations (operator new) are counted per operation.
#include <benchmark/benchmark.h>

#include <string>

#include "script_host.h"

namespace {

constexpr int kItems = 1000;

void run_script(benchmark::State& state, const std::string& source) {
  bench_support::run_script_items(state, source, kItems);
}

void BM_BlobSlice(benchmark::State& state) {
  run_script(state, R"(
    const blob = new Blob([new Uint8Array(1 << 20)]);
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += blob.slice(i, i + 4096).size; return s; };)");
}
BENCHMARK(BM_BlobSlice);

void BM_NewUrl(benchmark::State& state) {
  run_script(state, R"(
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += new URL("https://user@example.com:8080/a/b?q=1#f").port.length; return s; };)");
}
BENCHMARK(BM_NewUrl);

void BM_UrlGetters(benchmark::State& state) {
  run_script(state, R"(
    const u = new URL("https://user:pw@example.com:8080/a/b?q=1#f");
    globalThis.run = (n) => {
      let s = 0;
      for (let i = 0; i < n; i++)
        s += u.href.length + u.origin.length + u.protocol.length + u.username.length + u.password.length +
             u.host.length + u.hostname.length + u.port.length + u.pathname.length + u.search.length + u.hash.length;
      return s;
    };)");
}
BENCHMARK(BM_UrlGetters);

// One getter, by its index in kGetterNames.
constexpr const char* kGetterNames[] = {"href", "origin", "protocol", "username", "password", "host",
                                        "hostname", "port", "pathname", "search", "hash", "searchParams"};

void BM_UrlGetter(benchmark::State& state) {
  const std::string name = kGetterNames[state.range(0)];
  state.SetLabel(name);
  run_script(state, R"(
    const u = new URL("https://user:pw@example.com:8080/a/b?q=1#f");
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += u.)" + name + R"( ? 1 : 0; return s; };)");
}
BENCHMARK(BM_UrlGetter)->DenseRange(0, 11);

void BM_SearchParams100Pairs(benchmark::State& state) {
  run_script(state, R"(
    const query = Array.from({length: 100}, (_, i) => "name" + i + "=value+" + i + "%21").join("&");
    globalThis.run = (n) => { let s = 0; for (let i = 0; i < n; i++) s += new URLSearchParams(query).toString().length; return s; };)");
}
BENCHMARK(BM_SearchParams100Pairs);

}  // namespace

BENCHMARK_MAIN();
