// libFuzzer target: a child's output bytes through the readers' UTF-8
// chunking. The first input byte picks where the rest is cut into two
// reads. Whatever the bytes:
// - every chunk is non-empty, valid UTF-8;
// - how the bytes were cut into reads does not change the text: one read
//   and two reads give the same concatenation;
// - valid input comes out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qel_core/process/child.h"
#include "qel_core/system/service_error.h"

namespace {

bool valid_utf8(std::string_view text) {
  return !qel_core::system::utf8_error_detail({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string chunked(std::string_view first, std::string_view second) {
  qel_core::process::Utf8Chunker chunker;
  std::string out;
  auto emit = [&](std::string_view chunk) {
    if (chunk.empty() || !valid_utf8(chunk)) std::abort();
    out.append(chunk);
    return true;
  };
  chunker.feed(first, emit);
  chunker.feed(second, emit);
  chunker.finish(emit);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = data[0] % (bytes.size() + 1);
  const std::string whole = chunked(bytes, {});
  if (chunked(bytes.substr(0, cut), bytes.substr(cut)) != whole) std::abort();
  if (valid_utf8(bytes) && whole != bytes) std::abort();
  return 0;
}
