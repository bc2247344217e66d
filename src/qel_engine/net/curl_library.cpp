#include "qel_engine/net/curl_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace qel_engine::net {
namespace {

constexpr char kSoname[] = "libcurl.so.4";

struct Loaded {
  CurlLibrary library;
  std::string error;  // empty when the library is usable
};

Loaded load() {
  Loaded out;
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = fmt::format("cannot load {}: {}", kSoname, why ? why : "unknown error");
    return out;
  }
#define QEL_CURL_LOAD(name)                                                                                    \
  out.library.name = reinterpret_cast<decltype(out.library.name)>(dlsym(handle, "curl_" #name));               \
  if (!out.library.name && out.error.empty()) out.error = fmt::format("{} has no curl_{}", kSoname, #name);
  QEL_CURL_FUNCTIONS(QEL_CURL_LOAD)
#undef QEL_CURL_LOAD
  // The handle stays open for the process: transfers run on it until exit.
  // The global set-up is not thread-safe; it runs here, once.
  if (out.error.empty() && out.library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.error = fmt::format("{}: the global set-up failed", kSoname);
  }
  return out;
}

}  // namespace

const CurlLibrary* load_curl_library(std::string* error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace qel_engine::net
