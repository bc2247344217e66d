// Styled text runs and the text layout key: splitting 10 KB of ASCII (the
// fast path, one run), italic text with an emoji every 40 bytes (the
// cluster walk), and hashing a 1 KB text of 20 runs.
#include <benchmark/benchmark.h>

#include <string>

#include "qel_core/text/text_runs.h"

namespace {

namespace text = qel_core::text;

std::string ascii_text(size_t bytes) {
  std::string s;
  const std::string_view words = "the quick brown fox jumps over the lazy dog ";
  while (s.size() < bytes) s.append(words);
  s.resize(bytes);
  return s;
}

std::string italic_with_emoji(size_t bytes) {
  std::string s;
  while (s.size() < bytes) {
    s.append("some words in italic, then ");
    s.append("\xF0\x9F\x98\x80");  // U+1F600
    s.append(" and more ");
  }
  return s;
}

void run_split(benchmark::State& state, const std::string& piece, const text::TextRunStyle& style) {
  text::StyledText styled;
  for (auto _ : state) {
    styled.text.clear();
    styled.runs.clear();
    text::split_runs(styled, piece, style);
    benchmark::DoNotOptimize(styled.runs.data());
  }
  state.counters["runs"] = double(styled.runs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(piece.size()));
}

void BM_SplitRunsAscii10K(benchmark::State& state) { run_split(state, ascii_text(10 * 1024), {}); }
BENCHMARK(BM_SplitRunsAscii10K);

void BM_SplitRunsItalicEmoji10K(benchmark::State& state) {
  text::TextRunStyle italic;
  italic.italic = 1;
  run_split(state, italic_with_emoji(10 * 1024), italic);
}
BENCHMARK(BM_SplitRunsItalicEmoji10K);

void BM_HashTextKey1K20Runs(benchmark::State& state) {
  const std::string body = ascii_text(1024);
  text::StyledText styled;
  for (int i = 0; i < 20; ++i) {
    text::TextRunStyle style;
    style.weight = uint16_t(i % 2 ? 700 : 400);
    style.size = 14.0f + float(i % 3);
    size_t begin = body.size() * size_t(i) / 20, end = body.size() * size_t(i + 1) / 20;
    text::split_runs(styled, std::string_view(body).substr(begin, end - begin), style);
  }
  for (auto _ : state) benchmark::DoNotOptimize(text::hash_text_key(styled));
  state.counters["runs"] = double(styled.runs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_HashTextKey1K20Runs);

}  // namespace

BENCHMARK_MAIN();
