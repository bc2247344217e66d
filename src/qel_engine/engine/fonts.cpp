#include "qel_engine/engine/fonts.h"

#include <utility>

#include <fmt/format.h>

namespace qel_engine::engine::fonts {

FailureHook record_font_failure(SharedFailureList list) {
  return [list = std::move(list)](std::string error_text) mutable {
    list->push_back({fmt::format(fmt::runtime(kFontFailed), error_text), nullptr});
  };
}

FailureHook record_named_font_failure(SharedFailureList list, std::string name,
                                      std::shared_ptr<const error::ScriptErrorOrigin> record) {
  return [list = std::move(list), name = std::move(name), record = std::move(record)](std::string error_text) mutable {
    list->push_back({fmt::format(fmt::runtime(kNamedFontFailed), name, error_text), std::move(record)});
  };
}

}  // namespace qel_engine::engine::fonts
