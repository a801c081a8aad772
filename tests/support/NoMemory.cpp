// An allocator that refuses every nothrow allocation, for the test-only
// build of an add-on that starts as a program out of memory: its info view
// cannot be made. The throwing forms stay the runtime's own, so that blocks
// allocated here and released by the platform, or the other way round, meet
// the same allocator.
#include <cstddef>
#include <new>

void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
void* operator new[](std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
