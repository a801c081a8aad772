#include "FailingAllocator.h"

#include <atomic>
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
std::atomic<long> gLive{0};

// Each block carries its header so that delete can count it out again; the
// header keeps the block's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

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
	void* p = std::malloc(size + kHeader);
	if (p == nullptr) {
		if (!mayFail)
			throw std::bad_alloc();
		return nullptr;
	}
	gLive.fetch_add(1, std::memory_order_relaxed);
	return static_cast<char*>(p) + kHeader;
}

void
Release(void* p)
{
	if (p == nullptr)
		return;
	gLive.fetch_sub(1, std::memory_order_relaxed);
	std::free(static_cast<char*>(p) - kHeader);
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

long
LiveAllocations()
{
	return gLive.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
