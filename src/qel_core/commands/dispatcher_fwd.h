// The declaration of the node command dispatcher alone, for headers that
// take it by reference. The definition (commands/dispatcher.h) brings in
// the element tree, the op records and the dispatcher's own tables.
#pragma once

namespace qel_core::commands {
class Dispatcher;
}  // namespace qel_core::commands
