#pragma once
// Allocation failures on demand, for tests of what a failed allocation leaves behind.
//
// A program that links this replaces the global operator new with one that counts the
// allocations and can make one of them fail: armed with n, the n-th allocation from then on
// throws std::bad_alloc (the nothrow forms return null), and the allocations after it
// succeed again, so that a step can be tried with each of its allocations failing in turn.
// What the wiped storage allocates below its large-block size comes from operator new too,
// and so does every container and string of the service; large blocks are mapped from the
// system and are not counted.
//
// The count is shared by all threads; which allocation fails is only defined for code that
// allocates on one thread while armed.

#include <cstddef>

namespace vorlanta::testing {

// Makes the n-th allocation from now fail (1: the next one); 0 makes none fail. Either way
// the count of allocations starts again from zero.
void fail_allocation(std::size_t n) noexcept;

// Allocations since the last fail_allocation(), the failed one included.
std::size_t allocations_since_armed() noexcept;

// Whether the allocation that the last fail_allocation() armed has failed.
bool armed_allocation_failed() noexcept;

// Blocks that operator new gave out and operator delete has not taken back yet.
std::size_t live_allocations() noexcept;

}  // namespace vorlanta::testing
