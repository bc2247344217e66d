// libcurl, loaded when the first request starts: a process that makes no
// request neither maps libcurl nor the TLS, compression and directory
// libraries it pulls in. The library takes only libcurl's headers.
#pragma once

#include <curl/curl.h>

#include <string>

namespace qel_engine::net {

// The libcurl functions the requests call.
#define QEL_CURL_FUNCTIONS(X) \
  X(global_init)              \
  X(easy_init)                \
  X(easy_cleanup)             \
  X(easy_setopt)              \
  X(easy_getinfo)             \
  X(easy_strerror)            \
  X(easy_pause)               \
  X(slist_append)             \
  X(slist_free_all)           \
  X(multi_init)               \
  X(multi_cleanup)            \
  X(multi_add_handle)         \
  X(multi_remove_handle)      \
  X(multi_setopt)             \
  X(multi_socket_action)      \
  X(multi_info_read)

struct CurlLibrary {
#define QEL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QEL_CURL_FUNCTIONS(QEL_CURL_MEMBER)
#undef QEL_CURL_MEMBER
};

// The library, loaded and globally initialised once for the process; none
// when it cannot be loaded or lacks a function (`error` then says why).
const CurlLibrary* load_curl_library(std::string* error = nullptr);

}  // namespace qel_engine::net
