// The text decoder and encoder: `decode` of 1 MiB of ASCII, of mixed UTF-8
// (Latin, Greek, CJK and emoji) and of the same with 1 % of its bytes made
// invalid; `encodeInto` of the mixed text into a buffer that holds it. The
// decoder is the one TextDecoder and TextDecoderStream call; bytes per
// second count the input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qel_js/web/encoding.h"

namespace {

namespace encoding = qel_js::web::encoding;

constexpr size_t kSize = 1 << 20;

std::string repeated(std::string_view piece) {
  std::string out;
  while (out.size() + piece.size() <= kSize) out += piece;
  return out;
}

const std::string& ascii() {
  static const std::string text = repeated("The quick brown fox jumps over the lazy dog. 0123456789\n");
  return text;
}

const std::string& mixed() {
  static const std::string text =
      repeated("caf\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 plain words ");
  return text;
}

// The mixed text with every hundredth byte replaced by 0xFF.
const std::string& broken() {
  static const std::string text = [] {
    std::string out = mixed();
    for (size_t i = 50; i < out.size(); i += 100) out[i] = '\xFF';
    return out;
  }();
  return text;
}

void decode_bench(benchmark::State& state, const std::string& input) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  for (auto _ : state) {
    encoding::TextDecoderState decoder;
    auto text = encoding::decode(decoder, bytes, false);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_DecodeAscii(benchmark::State& state) { decode_bench(state, ascii()); }
BENCHMARK(BM_DecodeAscii);

void BM_DecodeMixedUtf8(benchmark::State& state) { decode_bench(state, mixed()); }
BENCHMARK(BM_DecodeMixedUtf8);

void BM_DecodeOnePercentInvalid(benchmark::State& state) { decode_bench(state, broken()); }
BENCHMARK(BM_DecodeOnePercentInvalid);

void BM_EncodeIntoMixed(benchmark::State& state) {
  std::vector<uint8_t> destination(kSize);
  for (auto _ : state) {
    auto result = encoding::encode_into(mixed(), destination);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mixed().size()));
}
BENCHMARK(BM_EncodeIntoMixed);

}  // namespace

BENCHMARK_MAIN();
