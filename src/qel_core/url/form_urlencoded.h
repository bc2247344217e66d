// The application/x-www-form-urlencoded parser and serializer, for
// URLSearchParams. UTF-8 only. https://url.spec.whatwg.org/#application/x-www-form-urlencoded
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel_core::url {

using NameValue = std::pair<std::string, std::string>;

// https://url.spec.whatwg.org/#concept-urlencoded-parser
// A leading "?" is not special here: URLSearchParams drops it before.
std::vector<NameValue> parse_form_urlencoded(std::string_view input);

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string serialize_form_urlencoded(std::span<const NameValue> tuples);

}  // namespace qel_core::url
