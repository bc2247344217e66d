// The engine's map of named numbers as script signals.
//
// The engine hands the context a shared map from names to 32-bit floats
// (`host::apply_number_map`, an entry); when it differs from the map held,
// it replaces it and writes every value into the signal of its name (made
// on first sight), integral values as integers and others as floats. The
// script reads the signals through the environment code.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "qel_core/reactive/reactive.h"
#include "quickjs.h"

namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline context::env {

using NumberMap = std::map<std::string, float, std::less<>>;

// Replaces the context's map and writes the signals; nothing when equal.
void replace_number_map(JSContext* ctx, std::shared_ptr<const NumberMap> map);

// The signal node of a named number, when it was ever written.
std::optional<qel_core::element::reactive::ReactiveHandle> number_signal(JSContext* ctx, std::string_view name);

}  // namespace qel_js::context::env

namespace qel_js::host {
void apply_number_map(JsHost& host, std::shared_ptr<const env::NumberMap> map);
}  // namespace qel_js::host
