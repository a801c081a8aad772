// Makes `new (std::nothrow)` fail on request, so that tests can reach the
// paths where a conversion cannot get its buffers. Only test executables that
// link FailingAllocator.cpp replace the allocator.
//
//   AllocationFailure fail(2);   // the 2nd nothrow allocation from here fails
//   AllocationFailure failAll(1, true);  // every one fails
#pragma once

#include <cstddef>

class AllocationFailure {
public:
	explicit AllocationFailure(int nth, bool sticky = false);
	~AllocationFailure();
	AllocationFailure(const AllocationFailure&) = delete;
	AllocationFailure& operator=(const AllocationFailure&) = delete;

	// How many nothrow allocations were refused.
	static int Refused();
};

// Blocks from operator new not yet returned, over all threads: a call that
// leaves this unchanged released everything it took.
long LiveAllocations();
