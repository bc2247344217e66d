// libFuzzer target: the language bundle of an application with its zone
// records. Nothing crashes; a bundle that reads hands each zone record to
// the record reader, and a record that reads has types, every transition
// names one of them, the transitions are in time order, and its offset at
// any instant is one of its types' or its rule's.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "qel_js/web/format/bundle.h"
#include "qel_js/web/format/zone_record.h"
#include "testing/fuzz/finding.h"

namespace {

using namespace qel_js::web::format;
constexpr std::string_view kBundleTarget = "language_bundle_fuzzer";

bool offset_of_record(const zone::ZoneData& data, int32_t offset) {
  for (const zone::ZoneType& type : data.types) {
    if (type.offset == offset) return true;
  }
  if (!data.rule) return false;
  return data.rule->offset == offset || (data.rule->daylight && data.rule->daylight->offset == offset);
}

void check_record(std::string_view text) {
  auto record = zone::read_zone_record(text);
  if (!record) {
    if (record.error().empty()) qel_testing::fuzz::finding(kBundleTarget, "a refused record without a message");
    return;
  }
  if (record->types.empty()) qel_testing::fuzz::finding(kBundleTarget, "a record without types");
  for (size_t i = 0; i < record->transitions.size(); ++i) {
    if (record->transitions[i].type >= record->types.size()) qel_testing::fuzz::finding(kBundleTarget, "an unknown type");
    if (i > 0 && record->transitions[i].at < record->transitions[i - 1].at) {
      qel_testing::fuzz::finding(kBundleTarget, "transitions out of order");
    }
  }
  for (int64_t at : {std::numeric_limits<int64_t>::min() / 2, int64_t{-1}, int64_t{0}, int64_t{1'700'000'000},
                     std::numeric_limits<int64_t>::max() / 2}) {
    if (!offset_of_record(*record, zone::record_at(*record, at).offset)) {
      qel_testing::fuzz::finding(kBundleTarget, "an offset the record does not have");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bundle = bundle::read_bundle(text);
  if (!bundle) {
    if (bundle.error().message.empty()) qel_testing::fuzz::finding(kBundleTarget, "a refused bundle without a message");
    // The same text as one zone record.
    check_record(text);
    return 0;
  }
  for (std::string_view record : bundle->zones) check_record(record);
  return 0;
}
