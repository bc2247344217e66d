// Gzip-encodes bytes, for tests whose servers send a gzip content encoding.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace qel_engine::testing {

// Compresses the whole input with a single deflate call into a buffer sized beforehand, and
// returns an empty string if set-up fails or the stream does not finish.
inline std::string gzip(std::string_view bytes) {
  z_stream z{};
  // Adding 16 to the window bits selects a gzip header and trailer.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(status == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

}  // namespace qel_engine::testing
