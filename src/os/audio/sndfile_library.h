// libsndfile, opened when the first sound is decoded: a process that plays
// none maps neither it nor the codec libraries it pulls in (FLAC, Ogg,
// Vorbis, Opus, MPEG audio). libvorbis, which libsndfile maps for its Ogg
// Vorbis streams, is opened the same way when an Ogg Vorbis stream's
// headers are checked, libvorbisfile when such a stream is decoded, and
// libmpg123 when an MPEG audio stream is (both directly, see decoder.h).
// Only os/audio includes this.
#pragma once

#include <sys/types.h>

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/codec.h>
// Without the library's file-based callback sets, which this code does not
// use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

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

struct VorbisLibrary {
  decltype(&::vorbis_info_init) vorbis_info_init = nullptr;
  decltype(&::vorbis_info_clear) vorbis_info_clear = nullptr;
  decltype(&::vorbis_comment_init) vorbis_comment_init = nullptr;
  decltype(&::vorbis_comment_clear) vorbis_comment_clear = nullptr;
  decltype(&::vorbis_synthesis_headerin) vorbis_synthesis_headerin = nullptr;
};

// As sndfile_library, for libvorbis.
const VorbisLibrary* vorbis_library(std::string* error);

struct VorbisFileLibrary {
  decltype(&::ov_open_callbacks) ov_open_callbacks = nullptr;
  decltype(&::ov_clear) ov_clear = nullptr;
  decltype(&::ov_info) ov_info = nullptr;
  decltype(&::ov_pcm_total) ov_pcm_total = nullptr;
  decltype(&::ov_seekable) ov_seekable = nullptr;
  decltype(&::ov_read_float) ov_read_float = nullptr;
  decltype(&::ov_pcm_seek) ov_pcm_seek = nullptr;
};

// As sndfile_library, for libvorbisfile.
const VorbisFileLibrary* vorbis_file_library(std::string* error);

struct MpegLibrary {
  decltype(&::mpg123_new) mpg123_new = nullptr;
  decltype(&::mpg123_delete) mpg123_delete = nullptr;
  decltype(&::mpg123_param) mpg123_param = nullptr;
  decltype(&::mpg123_format_none) mpg123_format_none = nullptr;
  decltype(&::mpg123_format) mpg123_format = nullptr;
  decltype(&::mpg123_replace_reader_handle) mpg123_replace_reader_handle = nullptr;
  decltype(&::mpg123_open_handle) mpg123_open_handle = nullptr;
  decltype(&::mpg123_getformat) mpg123_getformat = nullptr;
  decltype(&::mpg123_read) mpg123_read = nullptr;
  decltype(&::mpg123_length) mpg123_length = nullptr;
  decltype(&::mpg123_seek) mpg123_seek = nullptr;
  decltype(&::mpg123_strerror) mpg123_strerror = nullptr;
  decltype(&::mpg123_plain_strerror) mpg123_plain_strerror = nullptr;
};

// As sndfile_library, for libmpg123.
const MpegLibrary* mpeg_library(std::string* error);

}  // namespace os::audio::detail
