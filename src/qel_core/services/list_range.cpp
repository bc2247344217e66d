#include "qel_core/services/list_range.h"

#include <algorithm>
#include <optional>

#include "qel_core/components/props/listening.h"
#include "qel_core/state/core_state.h"
#include "qel_core/executor/timer.h"

namespace qel_core::core::components::inline lists {

namespace {

namespace ee = element_event;

constexpr double kMaxRow = 4294967295.0;

std::optional<uint32_t> row_of(const ee::FieldList& fields, std::string_view key) {
  const double* number = fields.find<double>(key);
  // NaN fails the test as well.
  if (!number || !(*number >= 0)) return std::nullopt;
  return static_cast<uint32_t>(std::min(*number, kMaxRow));
}

std::optional<RowRange> range_of(const ee::EventPayload& value) {
  const auto* fields = std::get_if<ee::FieldList>(&value);
  if (!fields) return std::nullopt;
  const std::optional<uint32_t> first = row_of(*fields, kFirstField);
  const std::optional<uint32_t> last = row_of(*fields, kLastField);
  if (!first || !last) return std::nullopt;
  return RowRange{*first, *last};
}

double first_or_none(const std::optional<RowRange>& range) { return range ? range->first : -1.0; }
double last_or_none(const std::optional<RowRange>& range) { return range ? range->last : -1.0; }

}  // namespace

bool report_list_range(CoreState& core, node_id::NodeId list, const ee::EventPayload& value) {
  auto it = core.components.list_records.find(list);
  if (it == core.components.list_records.end()) return false;
  ListRecord& record = it->second;
  record.reported_range = range_of(value);
  if (record.range_delay.nanos == RangeDelay::kNone || !core.executor) {
    send_list_range(core, list);
    return true;
  }
  element::task::TaskRecord send;
  send.kind = element::task::TaskRecord::Kind::ListRange;
  send.id = list;
  const time::Duration delay{record.range_delay.seconds, record.range_delay.nanos};
  // The new timer replaces (and so cancels) a running one.
  record.range_timer = element::timer::schedule_timer(*core.executor, record.owner_host, delay, std::move(send));
  return true;
}

void send_list_range(CoreState& core, node_id::NodeId list) {
  auto it = core.components.list_records.find(list);
  if (it == core.components.list_records.end()) return;
  ListRecord& record = it->second;
  record.range_timer.reset();
  if (record.reported_range == record.sent_range) return;
  const std::optional<RowRange> previous = std::exchange(record.sent_range, record.reported_range);
  ee::FieldList event{{{std::string(kFirstField), first_or_none(record.reported_range)},
                       {std::string(kLastField), last_or_none(record.reported_range)},
                       {std::string(kPreviousFirstField), first_or_none(previous)},
                       {std::string(kPreviousLastField), last_or_none(previous)}}};
  element::reactive::RuntimeScope scope(*core.reactive_runtime);
  (void)deliver_event(core, list, kRangeEventKind, ee::EventPayload{std::move(event)});
}

}  // namespace qel_core::core::components::lists
