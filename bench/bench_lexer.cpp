// A markdown lexer's work in script: a text of 10 to 100 KB cut into
// block and inline tokens by anchored regular expressions, each token
// taken off the front with `substring`, as the common markdown libraries
// do. Run in the script host as the runner sets it up (accounted heap,
// interrupt check, frozen built-in prototypes) and in an engine runtime
// with the engine's own defaults, to tell the runner's share of the cost
// from the engine's. Two more runs take the same rules with the sticky
// flag: still cutting the text, and matched at an index into it.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "qel_js/context/engine_context.h"
#include "qel_js/host/host.h"
#include "qel_util/panic.h"
#include "quickjs.h"
#include "script_host.h"

namespace {

// `text(kb)` makes the document; `lex(src)` cuts it by slicing;
// `lexStickySliced(src)` cuts it with the rules made sticky;
// `lexSticky(src)` matches the sticky rules at an index.
constexpr const char* kLexer = R"(
function text(kb) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < kb * 1024; ++i) {
    const block = [
      "# Heading " + i + "\n\n",
      "Some *emphasis* and **strong** text with a [link " + i + "](https://example.com/" + i + ") and `code " + i +
        "` in a paragraph that runs on.\nA second line of the same paragraph, with an escaped \\* star.\n\n",
      "- item one " + i + "\n- item two with _em_\n- item three\n\n",
      "```\nconst x" + i + " = " + i + ";\n```\n\n",
      "> a quote " + i + "\n\n",
    ][i % 5];
    parts.push(block);
    size += block.length;
  }
  return parts.join("");
}
const block = [
  ["newline", /^\n+/],
  ["fences", /^```[^\n]*\n([\s\S]*?)\n```(?:\n|$)/],
  ["heading", /^(#{1,6}) +([^\n]*)(?:\n|$)/],
  ["blockquote", /^> ?([^\n]*)(?:\n|$)/],
  ["list", /^[-*] +([^\n]*)(?:\n|$)/],
  ["paragraph", /^([^\n]+(?:\n(?![#>`\-])[^\n]+)*)(?:\n|$)/],
];
const inline = [
  ["escape", /^\\([\\`*_{}\[\]()#+\-.!])/],
  ["link", /^\[([^\]]*)\]\(([^)\s]*)\)/],
  ["strong", /^\*\*([^*]+)\*\*/],
  ["em", /^(?:\*([^*]+)\*|_([^_]+)_)/],
  ["codespan", /^`([^`]*)`/],
  ["text", /^[\s\S]+?(?=[\\\[`*_]|$)/],
];
// A sticky rule matches at its lastIndex, set to the front each time.
function cut(src, rules, inlineRules, tokens) {
  while (src) {
    let taken = 1;
    for (const [type, rule] of rules) {
      if (rule.sticky) rule.lastIndex = 0;
      const cap = rule.exec(src);
      if (!cap) continue;
      if (inlineRules && type === "paragraph") cut(cap[1], inlineRules, null, tokens);
      else tokens.push({ type, raw: cap[0] });
      taken = cap[0].length;
      break;
    }
    src = src.substring(taken);
  }
  return tokens;
}
function lex(src) { return cut(src, block, inline, []).length; }
const stickyOf = (rules) => rules.map(([type, rule]) => [type, new RegExp(rule.source.slice(1), "y")]);
const stickyBlock = stickyOf(block), stickyInline = stickyOf(inline);
function cutAtIndex(src, rules, inlineRules, tokens) {
  for (let at = 0; at < src.length;) {
    let taken = 1;
    for (const [type, rule] of rules) {
      rule.lastIndex = at;
      const cap = rule.exec(src);
      if (!cap) continue;
      if (inlineRules && type === "paragraph") cutAtIndex(cap[1], inlineRules, null, tokens);
      else tokens.push({ type, raw: cap[0] });
      taken = cap[0].length;
      break;
    }
    at += taken;
  }
  return tokens;
}
function lexStickySliced(src) { return cut(src, stickyBlock, stickyInline, []).length; }
function lexSticky(src) { return cutAtIndex(src, stickyBlock, stickyInline, []).length; }
)";

std::string call_for(const char* lexer, int64_t kb) {
  return std::string("globalThis.doc ??= {}; doc[") + std::to_string(kb) + "] ??= text(" + std::to_string(kb) +
         "); " + lexer + "(doc[" + std::to_string(kb) + "])";
}

// Calls `run` once per iteration; counts the document's bytes.
template <class Run>
void lex_runs(benchmark::State& state, Run&& run) {
  const int64_t kb = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.SetBytesProcessed(state.iterations() * kb * 1024);
}

// The runner's host: created and set up as the engine does at start, with
// the hardening prelude that freezes the built-in prototypes. Its call
// budget is a minute rather than 2 s: the slicing lexer takes about 1.9 s
// for 100 KB, and a loaded machine would interrupt it (the budget is
// checked every 10,000 steps and costs nothing in between).
void lex_in_runner_host(benchmark::State& state, const char* lexer) {
  qel_js::host::HostOptions host_options;
  host_options.call_budget = std::chrono::seconds(60);
  auto host = bench_support::make_context_host(host_options, 1);
  qel_js::host::enter_js(*host, [&](JSContext* ctx) {
    auto defined = qel_js::host::evaluate(ctx, kLexer, "lexer.js", JS_EVAL_TYPE_GLOBAL);
    if (!defined || defined->is_exception()) qel_util::invariant_stop("the lexer did not load");
  });
  const std::string call = call_for(lexer, state.range(0));
  lex_runs(state, [&] {
    int64_t tokens = -1;
    qel_js::host::enter_js(*host, [&](JSContext* ctx) {
      auto ran = qel_js::host::evaluate(ctx, call, "bench.js", JS_EVAL_TYPE_GLOBAL);
      if (ran && !ran->is_exception()) JS_ToInt64(ctx, &tokens, ran->get());
    });
    if (tokens <= 0) qel_util::invariant_stop("the lexer threw or found nothing");
    return tokens;
  });
}

// A runtime and context with the engine's defaults: its own allocator, no
// interrupt handler, nothing frozen.
void lex_in_bare_engine(benchmark::State& state, const char* lexer) {
  JSRuntime* rt = JS_NewRuntime();
  JSContext* ctx = JS_NewContext(rt);
  JS_FreeValue(ctx, JS_Eval(ctx, kLexer, std::char_traits<char>::length(kLexer), "lexer.js", JS_EVAL_TYPE_GLOBAL));
  const std::string call = call_for(lexer, state.range(0));
  lex_runs(state, [&] {
    JSValue ran = JS_Eval(ctx, call.c_str(), call.size(), "bench.js", JS_EVAL_TYPE_GLOBAL);
    int64_t tokens = -1;
    if (!JS_IsException(ran)) JS_ToInt64(ctx, &tokens, ran);
    JS_FreeValue(ctx, ran);
    if (tokens <= 0) qel_util::invariant_stop("the lexer threw or found nothing");
    return tokens;
  });
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
}

void BM_LexBySlicingInTheRunner(benchmark::State& state) { lex_in_runner_host(state, "lex"); }
void BM_LexBySlicingInTheBareEngine(benchmark::State& state) { lex_in_bare_engine(state, "lex"); }
void BM_LexAtAnIndexInTheRunner(benchmark::State& state) { lex_in_runner_host(state, "lexSticky"); }

BENCHMARK(BM_LexBySlicingInTheRunner)->Arg(10)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexBySlicingInTheBareEngine)->Arg(10)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
void BM_LexStickySlicedInTheRunner(benchmark::State& state) { lex_in_runner_host(state, "lexStickySliced"); }
BENCHMARK(BM_LexStickySlicedInTheRunner)->Arg(10)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexAtAnIndexInTheRunner)->Arg(10)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
