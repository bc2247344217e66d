// libsndfile, opened when the first sound is decoded: a process that plays
// none maps neither it nor the codec libraries it pulls in (FLAC, Ogg,
// Vorbis, Opus, MPEG audio). Only os/audio includes this.
#pragma once

#include <sndfile.h>

#include <string>

namespace os::audio::detail {

struct SndfileLibrary {
  decltype(&::sf_open_virtual) sf_open_virtual = nullptr;
  decltype(&::sf_readf_float) sf_readf_float = nullptr;
  decltype(&::sf_seek) sf_seek = nullptr;
  decltype(&::sf_close) sf_close = nullptr;
  decltype(&::sf_strerror) sf_strerror = nullptr;
};

// The table, loaded on the first call and kept for the process; null with
// the reason in `error` when the library or one of its functions is missing.
const SndfileLibrary* sndfile_library(std::string* error);

}  // namespace os::audio::detail
