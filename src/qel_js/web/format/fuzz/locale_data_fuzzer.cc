// libFuzzer target: locale data on any JSON tree. Nothing crashes; every
// region key of the data and every numbering system it names builds into
// records or a message, and a built locale formats a number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_js/web/format/locale.h"
#include "qel_js/web/format/locale_registry.h"
#include "qel_js/web/format/number.h"
#include "qel_util/json.h"
#include "testing/fuzz/finding.h"

namespace {

using namespace qel_js::web::format;

void build_and_format(const qel_util::JsonValue& data, std::string_view region,
                      const std::optional<numbering::NumberingSystem>& system) {
  constexpr std::string_view kName = "locale_data_fuzzer";
  auto built = locale::build_locale_data(data, region, system);
  if (!built) {
    if (built.error().empty()) qel_testing::fuzz::finding(kName, "a failed build without a message");
    return;
  }
  for (auto notation : {number::Notation::Standard, number::Notation::Compact, number::Notation::Scientific}) {
    number::NumberFormatOptions options;
    options.notation = notation;
    auto parts = number::format_to_parts(number::decimal_from_double(-1234567.891), options, built->numbers);
    if (!parts || parts->empty()) qel_testing::fuzz::finding(kName, "a built locale that formats nothing");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = qel_util::json::parse_keeping_repeats(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) return 0;
  build_and_format(*tree, "", std::nullopt);
  for (std::string_view name : {"arab", "arabext", "thai"}) build_and_format(*tree, "", numbering::by_name(name));
  if (const auto* regions = tree->get("regions"); regions != nullptr && regions->is_object()) {
    for (const auto& [key, entry] : *regions->as_object()) build_and_format(*tree, key, std::nullopt);
  }
  locale::LocaleRegistry registry;
  (void)registry.add_language("xx", *tree);
  return 0;
}
