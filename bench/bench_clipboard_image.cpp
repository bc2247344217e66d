// Reading a 48 MiB PNG off the clipboard into the answer the script gets,
// as the UI thread does for `Clipboard.readImage()`: the reader takes the
// "PNG" entry, probes its size and writes it as a base64 data URI (the
// largest image a read still sends whole). The PNG is a real image header
// with its data padded to the limit; the clipboard is the in-process one.
// Counter: bytes, the image's size.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/testing.h"
#include "qel_platform_windows/clipboard/commands.h"

namespace {

namespace cb = os::clipboard;
namespace clip = qel_platform_windows::clipboard;

std::vector<uint8_t> png_of_size(std::size_t size) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0,    0,   0x10, 0,  0,    0,    0x0C, 0,    8, 6, 0, 0, 0, 0, 0, 0, 0};
  png.resize(size, 0x5A);
  return png;
}

void BM_ClipboardImageRead(benchmark::State& state) {
  cb::testing::reset_for_testing();
  (void)cb::open({});
  (void)cb::empty();
  (void)cb::set_data(cb::register_format(u"PNG"), png_of_size(clip::kImageReadLimit));
  (void)cb::close();
  for (auto _ : state) {
    qel_core::records::FieldList answer = clip::read_image_answer(1, false);
    if (answer.find<std::string>("uri") == nullptr) state.SkipWithError("no image was read");
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(clip::kImageReadLimit));
  state.counters["bytes"] = static_cast<double>(clip::kImageReadLimit);
  cb::testing::reset_for_testing();
}
BENCHMARK(BM_ClipboardImageRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
BENCHMARK_MAIN();
