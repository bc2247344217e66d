/*
 * Turns decoders for single values into readers of optional properties. The exported functions
 * only pair a property name with a decoder; `read_option` does the lookup, the decoding and the
 * release of the handle.
 */
#include "qel_core/decode/window_options.h"

namespace qel_core::window_options {

namespace {

// `T` is taken from the decoder's own return type, so a new reader needs no explicit type.
template <class Decode>
auto read_option(Input options, std::string_view name, Decode decode)
    -> DecodeResult<std::optional<typename decltype(decode(options))::value_type>> {
  using T = typename decltype(decode(options))::value_type;
  auto value = decode::field_source(options, name);
  // A failed lookup is passed on as it is; only decoder errors get the name prefix here.
  if (!value) return std::unexpected(std::move(value.error()));
  const Input in = *value;
  DecodeResult<std::optional<T>> result = std::optional<T>();
  const element::ValueKind kind = in.host.kind(in.value);
  // Only undefined counts as missing. A null still goes to the decoder, which decides whether to
  // accept it.
  if (kind != element::ValueKind::Undefined) {
    auto decoded = decode(in);
    if (decoded) {
      result = std::optional<T>(std::move(*decoded));
    } else {
      result = std::unexpected(decode::field_prefix(name, decoded.error()));
    }
  }
  // Reached after success, failure and absence alike, once the decoder has finished with the
  // handle.
  in.host.release(in.value);
  return result;
}

}  // namespace

DecodeResult<std::optional<std::string>> read_id(Input options) {
  return read_option(options, "id", decode::expect_string);
}

DecodeResult<std::optional<bool>> read_bool(Input options, std::string_view name) {
  return read_option(options, name, decode::expect_bool);
}

DecodeResult<std::optional<decode::WindowPosition>> read_default_position(Input options) {
  return read_option(options, "defaultPosition", decode::window_position);
}

DecodeResult<std::optional<std::uint64_t>> read_display(Input options) {
  return read_option(options, "display", decode::display_id);
}

DecodeResult<std::optional<decode::WindowMode>> read_default_mode(Input options) {
  return read_option(options, "defaultMode", decode::window_mode);
}

}  // namespace qel_core::window_options
