// The four shapes of bench_reactive run on two JavaScript signal libraries
// under node, for comparison with the runner's reactive runtime: a fan-out
// of one signal to 100,000 effects (per write), a chain of 1,000 computeds
// ending in one effect (per write), a diamond of one signal, 1,000 computeds
// and one summing computed with its effect (per write), and churn, 100,000
// effects reading one signal made and disposed (per round). Each figure is
// the least of several timed batches, in ns per node, as bench_reactive
// reports it.
//
//   cd bench/signals_node && npm ci && taskset -c 2 node run.mjs
import * as alien from "alien-signals";
import * as preact from "@preact/signals-core";

// The same small interface over each library: a signal with get and set, a
// computed with get, an effect that answers its disposer, and a scope that
// disposes every effect made inside it.
const libraries = {
  alien: {
    signal(v) { const s = alien.signal(v); return { get: () => s(), set: (x) => s(x) }; },
    computed(f) { const c = alien.computed(f); return { get: () => c() }; },
    effect: (f) => alien.effect(f),
    scope(f) { return alien.effectScope(f); },
  },
  preact: {
    signal(v) { const s = preact.signal(v); return { get: () => s.value, set: (x) => { s.value = x; } }; },
    computed(f) { const c = preact.computed(f); return { get: () => c.value }; },
    effect: (f) => preact.effect(f),
    scope(f) {
      const disposers = [];
      const effect = this.effect;
      this.effect = (g) => { const d = effect(g); disposers.push(d); return d; };
      try { f(); } finally { this.effect = effect; }
      return () => { for (const d of disposers) d(); };
    },
  },
};

// ns per node of `step`, the least over `batches` batches of `iterations`.
function least(step, nodes, iterations, batches = 7) {
  for (let i = 0; i < iterations; ++i) step();  // warm the JIT
  let best = Infinity;
  for (let b = 0; b < batches; ++b) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < iterations; ++i) step();
    const ns = Number(process.hrtime.bigint() - start);
    best = Math.min(best, ns / iterations / nodes);
  }
  return best;
}

const shapes = {
  fanOut(lib) {
    const n = 100000;
    const s = lib.signal(0);
    let sink = 0;
    for (let i = 0; i < n; ++i) lib.effect(() => { sink += s.get(); });
    let v = 0;
    return least(() => s.set(++v), n, 20);
  },
  chain(lib) {
    const n = 1000;
    const s = lib.signal(0);
    let last = s;
    for (let i = 0; i < n; ++i) { const prev = last; last = lib.computed(() => prev.get() + 1); }
    let sink = 0;
    lib.effect(() => { sink += last.get(); });
    let v = 0;
    return least(() => s.set(++v), n + 1, 2000);
  },
  diamond(lib) {
    const n = 1000;
    const s = lib.signal(0);
    const memos = [];
    for (let i = 0; i < n; ++i) memos.push(lib.computed(() => s.get() + i));
    const sum = lib.computed(() => { let t = 0; for (const m of memos) t += m.get(); return t; });
    let sink = 0;
    lib.effect(() => { sink += sum.get(); });
    let v = 0;
    return least(() => s.set(++v), n + 2, 2000);
  },
  churn(lib) {
    const n = 100000;
    const s = lib.signal(0);
    let sink = 0;
    const round = () => {
      const dispose = lib.scope(() => { for (let i = 0; i < n; ++i) lib.effect(() => { sink += s.get(); }); });
      dispose();
    };
    return least(round, n, 5);
  },
};

const only = process.argv[2];
for (const [shape, run] of Object.entries(shapes)) {
  if (only && shape !== only) continue;
  const row = [shape];
  for (const [name, lib] of Object.entries(libraries)) row.push(`${name} ${run(lib).toFixed(1)} ns`);
  console.log(row.join("  "));
}
