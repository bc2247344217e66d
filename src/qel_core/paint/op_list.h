// Reading a packed list of canvas operations back: each operation is a
// 32-bit number followed by its operand words. A list that cannot be read
// stops with an OpListError; the canvas puts "qel canvas: " in front of its
// text when it raises it in the script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <fmt/format.h>

namespace qel_core::paint {

struct OpListError {
  enum class Kind : std::uint8_t { Truncated, MissingOperation, UnknownOperation, MisplacedOperation };
  Kind kind = Kind::Truncated;
  // The operation's number (unknown and misplaced operations).
  std::uint32_t operation = 0;
  friend bool operator==(const OpListError&, const OpListError&) = default;
};

// "truncated list of operations", "expected an operation", "unknown
// operation {n}", "operation {n} does not belong here".
std::string to_string(const OpListError& error);

// A cursor over the words of one list. `known` is the count of operation
// numbers the list may use (0 to known - 1); `belongs` tells whether a
// known operation may stand where the reader is (null: everywhere).
class OpListReader {
 public:
  using Belongs = bool (*)(std::uint32_t operation);
  OpListReader(std::span<const std::uint32_t> words, std::uint32_t known, Belongs belongs = nullptr)
      : words_(words), known_(known), belongs_(belongs) {}

  bool at_end() const { return position_ == words_.size(); }
  // The next operation's number: none left is a missing operation, a
  // number past the known ones an unknown one, one that does not belong
  // here a misplaced one.
  std::expected<std::uint32_t, OpListError> operation();
  // The next `count` operand words; fewer left is a truncated list.
  std::expected<std::span<const std::uint32_t>, OpListError> operands(std::size_t count);

 private:
  std::span<const std::uint32_t> words_;
  std::uint32_t known_ = 0;
  Belongs belongs_ = nullptr;
  std::size_t position_ = 0;
};

}  // namespace qel_core::paint

template <>
struct fmt::formatter<qel_core::paint::OpListError> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const qel_core::paint::OpListError& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(qel_core::paint::to_string(error), context);
  }
};
