/*
 * Gives random access to bytes in memory: a caller's block of fixed length, or a heap block that
 * grows as it is written. Both kinds keep a position that reads and writes advance and that Seek
 * sets through the shared SeekTarget. The position may lie past the end; reads there return 0, and
 * only the growing kind can write there.
 */
#include "DataIO.h"

#include <cstdlib>
#include <cstring>
#include <limits>

BDataIO::~BDataIO() = default;

namespace {

// The absolute position that a seek asks for, or -1 when it lies before the
// start, overflows, or the mode is unknown.
off_t
SeekTarget(off_t position, uint32 seekMode, off_t current, off_t end)
{
	off_t base;
	switch (seekMode) {
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = current; break;
		case SEEK_END: base = end; break;
		default: return -1;
	}
	off_t target;
	// With an end of 100, SEEK_END and -10 give 90, while -101 gives -1.
	if (__builtin_add_overflow(base, position, &target) || target < 0)
		return -1;
	return target;
}

}  // namespace


BMemoryIO::BMemoryIO(void* buffer, size_t length)
	: fBuffer(static_cast<uint8*>(buffer)), fLength(length), fReadOnly(false)
{
}


// The const is cast away only to share one field with the writable form; fReadOnly makes
// WriteBuffer refuse.
BMemoryIO::BMemoryIO(const void* buffer, size_t length)
	: fBuffer(static_cast<uint8*>(const_cast<void*>(buffer))), fLength(length),
	  fReadOnly(true)
{
}


ssize_t
BMemoryIO::ReadBuffer(void* buffer, size_t size)
{
	if (fPosition >= fLength)
		return 0;
	size_t count = fLength - fPosition;
	if (size < count)
		count = size;
	std::memcpy(buffer, fBuffer + fPosition, count);
	fPosition += count;
	return ssize_t(count);
}


ssize_t
BMemoryIO::WriteBuffer(const void* buffer, size_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (fPosition >= fLength)
		return 0;
	// A write that does not fit is cut short, not refused: in a block of 10 at position 7, 5 bytes
	// store 3.
	size_t count = fLength - fPosition;
	if (size < count)
		count = size;
	std::memcpy(fBuffer + fPosition, buffer, count);
	fPosition += count;
	return ssize_t(count);
}


off_t
BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t target = SeekTarget(position, seekMode, off_t(fPosition), off_t(fLength));
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = size_t(target);
	return target;
}


off_t
BMemoryIO::Position() const
{
	return off_t(fPosition);
}


BMallocIO::BMallocIO() = default;


BMallocIO::~BMallocIO()
{
	std::free(fData);
}


status_t
BMallocIO::Grow(size_t needed)
{
	if (needed <= fCapacity)
		return B_OK;
	// Doubling keeps reallocations few over many small writes: an empty stream that needs 10000
	// bytes goes through 4096 and 8192 to 16384.
	size_t capacity = fCapacity < 4096 ? 4096 : fCapacity;
	while (capacity < needed) {
		if (capacity > std::numeric_limits<size_t>::max() / 2)
			return B_NO_MEMORY;
		capacity *= 2;
	}
	void* data = std::realloc(fData, capacity);
	// A failed realloc leaves the old block valid, so fData changes only after this check.
	if (data == nullptr)
		return B_NO_MEMORY;
	fData = static_cast<uint8*>(data);
	fCapacity = capacity;
	return B_OK;
}


// Takes exactly the capacity asked for, without Grow's doubling; length and position stay.
status_t
BMallocIO::Reserve(size_t capacity)
{
	if (capacity <= fCapacity)
		return B_OK;
	void* data = std::realloc(fData, capacity);
	if (data == nullptr)
		return B_NO_MEMORY;
	fData = static_cast<uint8*>(data);
	fCapacity = capacity;
	return B_OK;
}


void
BMallocIO::Trim()
{
	// An empty stream keeps its block, since realloc to size 0 may free it.
	if (fLength == 0 || fLength >= fCapacity)
		return;
	// Shrinking keeps the bytes; a failure keeps the room.
	if (void* data = std::realloc(fData, fLength)) {
		fData = static_cast<uint8*>(data);
		fCapacity = fLength;
		// DirectIO skips preparing pages below fMade, so it must not reach past the block.
		if (fMade > fCapacity)
			fMade = fCapacity;
	}
}


ssize_t
BMallocIO::ReadBuffer(void* buffer, size_t size)
{
	if (fPosition >= fLength)
		return 0;
	size_t count = fLength - fPosition;
	if (size < count)
		count = size;
	std::memcpy(buffer, fData + fPosition, count);
	fPosition += count;
	return ssize_t(count);
}


ssize_t
BMallocIO::WriteBuffer(const void* buffer, size_t size)
{
	// Keeps the sum below from overflowing and the returned count within ssize_t.
	if (size > size_t(std::numeric_limits<ssize_t>::max()) - fPosition)
		return B_BAD_VALUE;
	size_t end = fPosition + size;
	if (end > fCapacity && Grow(end) != B_OK)
		return B_NO_MEMORY;
	// After a seek past the end the gap reads as zeros: with length 4 and position 10, bytes 4 to
	// 9 are cleared.
	if (fPosition > fLength)
		std::memset(fData + fLength, 0, fPosition - fLength);
	if (size > 0)
		std::memcpy(fData + fPosition, buffer, size);
	fPosition = end;
	if (end > fLength)
		fLength = end;
	return ssize_t(size);
}


off_t
BMallocIO::Seek(off_t position, uint32 seekMode)
{
	off_t target = SeekTarget(position, seekMode, off_t(fPosition), off_t(fLength));
	if (target < 0)
		return B_BAD_VALUE;
	fPosition = size_t(target);
	return target;
}


off_t
BMallocIO::Position() const
{
	return off_t(fPosition);
}


status_t
BMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	size_t length = size_t(size);
	if (length > fLength) {
		if (Grow(length) != B_OK)
			return B_NO_MEMORY;
		std::memset(fData + fLength, 0, length - fLength);
	}
	// Shrinking keeps the capacity and leaves the position, which may then lie past the end.
	fLength = length;
	return B_OK;
}
