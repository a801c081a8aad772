// An allocator for a test-only build of stconvert that runs out of memory
// for good partway through a batch, as a process does whose threads have
// taken what the system gives: from the first allocation of at least
// TRANSLATOR_TEST_EXHAUSTED_AT bytes (read once, at the first allocation;
// unset: never), every allocation fails, the nothrow forms with null and
// the others with std::bad_alloc. What stconvert does then is what the test
// looks at: each picture fails alone with "out of memory", and telling so
// needs no memory.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> sExhausted{false};

std::size_t Threshold()
{
	static const std::size_t threshold = [] {
		const char* text = std::getenv("TRANSLATOR_TEST_EXHAUSTED_AT");
		return text != nullptr ? std::size_t(std::strtoull(text, nullptr, 10)) : std::size_t(0);
	}();
	return threshold;
}

void* Allocate(std::size_t size)
{
	const std::size_t threshold = Threshold();
	if (threshold != 0 && size >= threshold)
		sExhausted.store(true, std::memory_order_relaxed);
	if (sExhausted.load(std::memory_order_relaxed))
		return nullptr;
	return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size)
{
	void* p = Allocate(size);
	if (p == nullptr)
		throw std::bad_alloc();
	return p;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
