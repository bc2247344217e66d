#include "qel_core/components/flow/element_builder.h"

namespace qel_core::core::components::inline flow {

bool row_key_eq(const RowKey& a, const RowKey& b) { return a.present() && b.present() && a.view() == b.view(); }

}  // namespace qel_core::core::components::flow
