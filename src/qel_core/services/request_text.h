// The text form of a request the core hands the platform (a forwarded view
// command): its variant's name and its payload, compact or pretty, in the
// forms of records/text_form.h. A payload that travels boxed is read as the
// record its code carries (docs/protocols.md); a code no request has prints
// as "Unknown(<code>)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/executor/audio.h"
#include "qel_core/records/view_update.h"

namespace qel_core::services {

// The variant name of a view command code (0 to 9 "LayoutAnimation"); an
// empty text for a code no request has.
std::string_view request_variant_name(std::uint8_t code);

std::string request_text(const records::ViewCommand& command, bool pretty = false);

// The text form of a sound request as the platform request that carries it:
// "Audio(Seek { id: 4, position: 1.5s })". The sound bytes of a load print
// by their length only.
std::string sound_request_text(const executor::SoundCommand& command, bool pretty = false);

}  // namespace qel_core::services
