// Readers of single window options (the options object of the script's
// window API): each looks its property up, gives none when it is missing or
// undefined, and otherwise decodes it, a failure reading "`{name}`: " and
// the decoder's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/decode/decoders.h"
#include "qel_core/decode/window_attributes.h"

namespace qel_core::window_options {

using decode::DecodeResult;
using decode::Input;

DecodeResult<std::optional<std::string>> read_id(Input options);
// A boolean option named by the caller ("modal", "restoreBounds").
DecodeResult<std::optional<bool>> read_bool(Input options, std::string_view name);
DecodeResult<std::optional<decode::WindowPosition>> read_default_position(Input options);
DecodeResult<std::optional<std::uint64_t>> read_display(Input options);
DecodeResult<std::optional<decode::WindowMode>> read_default_mode(Input options);

}  // namespace qel_core::window_options
