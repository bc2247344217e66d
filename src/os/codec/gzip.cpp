/*
 * Unpacks a gzip stream held in memory, chunk by chunk, into a vector of at most `limit` bytes.
 * Output past the limit is cut off and flagged through `truncated`, yet still counts as success;
 * input that ends early or is damaged is an error unless `partial_ok` keeps what came out before
 * it.
 */
#include <zlib.h>

#include "os/codec/codec.h"

namespace os::codec {

std::expected<std::vector<uint8_t>, std::string> inflate_gzip(std::span<const uint8_t> bytes, size_t limit,
                                                              bool partial_ok, bool* truncated) {
  constexpr char kMalformed[] = "malformed gzip data";
  if (truncated) *truncated = false;
  z_stream z{};
  // 16 + the largest window: a gzip header and trailer are expected.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string(kMalformed));
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  uint8_t chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    const size_t got = sizeof chunk - z.avail_out;
    // `out` never grows past `limit`, so the subtraction below cannot wrap: with a limit of 20000,
    // a second full chunk would make 32768, and 3616 of its bytes are kept.
    if (out.size() + got > limit) {
      out.insert(out.end(), chunk, chunk + (limit - out.size()));
      if (truncated) *truncated = true;
      inflateEnd(&z);
      return out;
    }
    out.insert(out.end(), chunk, chunk + got);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ended before the stream did
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END && !partial_ok) return std::unexpected(std::string(kMalformed));
  return out;
}

}  // namespace os::codec
