/*
 * Reads operations and their operands from a list of 32-bit words and puts reading errors into
 * text. operation() and operands() move position_ only on success, so a failed read leaves the
 * reader where it was.
 */
#include "qel_core/paint/op_list.h"

namespace qel_core::paint {

std::string to_string(const OpListError& error) {
  switch (error.kind) {
    case OpListError::Kind::Truncated: return "truncated list of operations";
    case OpListError::Kind::MissingOperation: return "expected an operation";
    case OpListError::Kind::UnknownOperation: return fmt::format("unknown operation {}", error.operation);
    case OpListError::Kind::MisplacedOperation: return fmt::format("operation {} does not belong here", error.operation);
  }
  return {};
}

std::expected<std::uint32_t, OpListError> OpListReader::operation() {
  if (at_end()) return std::unexpected(OpListError{OpListError::Kind::MissingOperation});
  const std::uint32_t number = words_[position_];
  // This test comes first so that belongs_ is asked only about known numbers.
  if (number >= known_) return std::unexpected(OpListError{OpListError::Kind::UnknownOperation, number});
  if (belongs_ != nullptr && !belongs_(number)) {
    return std::unexpected(OpListError{OpListError::Kind::MisplacedOperation, number});
  }
  ++position_;
  return number;
}

std::expected<std::span<const std::uint32_t>, OpListError> OpListReader::operands(std::size_t count) {
  // Comparing with the words left, not adding count to position_, cannot overflow for a huge
  // count.
  if (words_.size() - position_ < count) return std::unexpected(OpListError{OpListError::Kind::Truncated});
  std::span<const std::uint32_t> taken = words_.subspan(position_, count);
  position_ += count;
  return taken;
}

}  // namespace qel_core::paint
