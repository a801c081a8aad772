#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

// Per thread, so that a test that fails allocations does not disturb others
// running at the same time. Only the nothrow forms can be made to fail: the
// code under test asks for every buffer whose loss it must survive with them.
namespace {
thread_local int tNth = 0;
thread_local int tCount = 0;
thread_local bool tSticky = false;
thread_local bool tArmed = false;
thread_local int tRefused = 0;

void*
Allocate(std::size_t size, bool mayFail)
{
	if (mayFail && tArmed) {
		++tCount;
		if (tCount == tNth || (tSticky && tCount > tNth)) {
			tRefused++;
			return nullptr;
		}
	}
	void* p = std::malloc(size == 0 ? 1 : size);
	if (p == nullptr && !mayFail)
		throw std::bad_alloc();
	return p;
}
}  // namespace

AllocationFailure::AllocationFailure(int nth, bool sticky)
{
	tNth = nth;
	tCount = 0;
	tSticky = sticky;
	tArmed = true;
	tRefused = 0;
}

AllocationFailure::~AllocationFailure()
{
	tArmed = false;
	tSticky = false;
}

int
AllocationFailure::Refused()
{
	return tRefused;
}

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
