// The language bundle of an application: one JSON text with the
// translations ("translations": locale to key to text), the locale data of
// further languages ("languages": tag to a data object) and the time-zone
// records ("zones": an array of records). Each member is optional, others
// are skipped, one given twice fails the whole text; the bundle may also be
// an array of up to three elements in that order.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/i18n/translations.h"
#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_js::web::format::bundle {

struct Bundle {
  qel_core::i18n::TranslationTable translations;
  // Whether the text holds the translations member (or array element):
  // a bundle without one leaves the catalogue as it is.
  bool has_translations = false;
  // In ascending byte order of the tags as written.
  std::map<std::string, qel_util::JsonValue> languages;
  // Each record's JSON text, read by the zone record reader.
  std::vector<std::string_view> zones;
};

// The bundle of `text` (the zone texts point into it); the error is the
// reader's message with its line and column.
qel_util::Result<Bundle> read_bundle(std::string_view text);

}  // namespace qel_js::web::format::bundle
