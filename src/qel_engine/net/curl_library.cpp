#include "qel_engine/net/curl_library.h"

#include <fmt/format.h>

#include "qel_util/shared_library.h"

namespace qel_engine::net {
namespace {

namespace sl = qel_util::shared_library;
constexpr char kSoname[] = "libcurl.so.4";

sl::Loaded<CurlLibrary> load() {
  return sl::open<CurlLibrary>(kSoname, [](void* handle, sl::Loaded<CurlLibrary>& out) {
#define QEL_CURL_LOAD(name) sl::bind_symbol(handle, kSoname, "curl_", #name, out.table.name, out.error);
    QEL_CURL_FUNCTIONS(QEL_CURL_LOAD)
#undef QEL_CURL_LOAD
    // Transfers run on the handle until exit. The global set-up is not
    // thread-safe; it runs here, once.
    if (out.error.empty() && out.table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      out.error = fmt::format("{}: the global set-up failed", kSoname);
    }
  });
}

}  // namespace

const CurlLibrary* load_curl_library(std::string* error) {
  static const sl::Loaded<CurlLibrary> loaded = load();
  return sl::table_of(loaded, error);
}

}  // namespace qel_engine::net
