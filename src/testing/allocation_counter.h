// Counts heap allocations, for tests that check a hot path allocates nothing
// (or only its result). Every test program links the counting operator new;
// it forwards to malloc and only counts.
#pragma once

namespace qel_testing {

// Allocations made through operator new by the calling thread so far.
long thread_allocations();

}  // namespace qel_testing
