// OpList: the list that node commands are queued in and handed over by.
//
// The script side appends its commands to the host's pending list, the
// turn's commit hands that list to the engine's op buffer (a swap, or its
// blocks linked after the buffer's own) and the op batch applies and clears
// the buffer. Blocks of 1,024 records (48 KiB) mean that a start queueing
// tens of thousands of commands never moves one, and that each block after
// a list's first has its pages faulted in with one request as it is taken.
// The batch consumes the list a block at a time and keeps kKeptOpCapacity
// records' worth of empty blocks for the next turns.
#pragma once

#include <cstddef>

#include "qel_core/messages/op_record.h"
#include "qel_util/block_list.h"

namespace qel_core::messages {

inline constexpr std::size_t kOpBlockRecords = 1024;
// A list cleared after holding more than this many records' worth of
// blocks frees the rest and gives the kept ones' pages back.
inline constexpr std::size_t kKeptOpCapacity = 16'384;

using OpList = qel_util::BlockList<OpRecord, kOpBlockRecords, kKeptOpCapacity>;

}  // namespace qel_core::messages
