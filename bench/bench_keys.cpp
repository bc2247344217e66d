// The key event value of 10,000 key records a round: letters, digits,
// named keys, keypad keys, function keys and modifier keys, plain, with
// Shift and with Ctrl and Alt held, on the US layout. Each value names the
// key under the layout and key state and the code of its scan code, and
// asks the layout whether AltGr makes a character.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/keys/key_value.h"

namespace {

namespace w = os::window;
namespace keys = qel_platform_windows::keys;

constexpr int kRecords = 10'000;

struct Key {
  uint32_t vk;
  uint8_t scan;
  bool extended;
};
constexpr Key kKeys[] = {
    {'A', 0x1E, false},          {'Q', 0x10, false},         {'7', 0x08, false},        {w::VK_RETURN, 0x1C, false},
    {w::VK_SPACE, 0x39, false},  {w::VK_LEFT, 0x4B, true},   {w::VK_NEXT, 0x51, true},  {w::VK_F1, 0x3B, false},
    {w::VK_NUMPAD0 + 4, 0x4B, false}, {w::VK_CONTROL, 0x1D, true}, {w::VK_OEM_4, 0x1A, false}, {w::VK_ESCAPE, 0x01, false},
};
constexpr uint32_t kModifiers[] = {0, keys::kShiftBit, keys::kCtrlBit | keys::kAltBit, keys::kCtrlBit};

std::vector<keys::KeyRecord> make_records() {
  std::vector<keys::KeyRecord> out;
  out.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    const Key& k = kKeys[static_cast<size_t>(i) % std::size(kKeys)];
    const uint32_t modifiers = kModifiers[static_cast<size_t>(i / 7) % std::size(kModifiers)];
    const int64_t lparam = (int64_t{k.scan} << 16) | (k.extended ? 1 << 24 : 0) | 1;
    out.push_back(keys::make_key_record(w::WM_KEYDOWN, k.vk, lparam, 0, modifiers));
  }
  return out;
}

void BM_KeyValue(benchmark::State& state) {
  const std::vector<keys::KeyRecord> records = make_records();
  std::array<uint8_t, 256> held{};
  held[w::VK_NUMLOCK] = 0x01;
  w::set_keyboard_state(held);
  for (auto _ : state) {
    for (const keys::KeyRecord& r : records) {
      keys::KeyValue value = keys::make_key_value(r, true, false);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRecords), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyValue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
