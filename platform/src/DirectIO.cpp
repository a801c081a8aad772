#include "DirectIO.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <typeinfo>
#include <unistd.h>

// Each window is exactly what the stream's own inline path would serve: the
// bytes from its cursor to the end of its data (reading), or of the room it
// writes into without growing, flushing or filling a gap (writing).

DirectIO::Binding
DirectIO::BindingOf(BPositionIO* stream)
{
	if (stream == nullptr)
		return kVirtual;
	const std::type_info& type = typeid(*stream);
	if (type == typeid(BMemoryIO))
		return kMemoryIO;
	if (type == typeid(BMallocIO))
		return kMallocIO;
	if (type == typeid(BFile))
		return kFile;
	return kVirtual;
}


DirectIO::Window
DirectIO::Open(BPositionIO* stream, Binding binding, Direction direction)
{
	uint8* start = nullptr;
	size_t cursor = 0;
	size_t end = 0;
	switch (binding) {
		case kMemoryIO: {
			BMemoryIO* memory = static_cast<BMemoryIO*>(stream);
			if (direction == kWriting && memory->fReadOnly)
				break;
			start = memory->fBuffer;
			cursor = memory->fPosition;
			end = memory->fLength;
			break;
		}
		case kMallocIO: {
			BMallocIO* heap = static_cast<BMallocIO*>(stream);
			// Writing behind the data would leave a gap, which only the
			// stream itself fills.
			if (direction == kWriting && heap->fPosition > heap->fLength)
				break;
			start = heap->fData;
			cursor = heap->fPosition;
			end = direction == kWriting ? heap->fCapacity : heap->fLength;
			break;
		}
		case kFile: {
			BFile* file = static_cast<BFile*>(stream);
			// The buffer holds either bytes read (up to fValid) or bytes
			// that wait to be written (fDirty, up to fCursor); only an open
			// file has one.
			if (direction == kWriting && !file->fDirty)
				break;
			start = file->fBuffer;
			cursor = file->fCursor;
			end = direction == kWriting ? BFile::kBufferSize : file->fValid;
			break;
		}
		case kVirtual:
			break;
	}
	if (start == nullptr || cursor >= end)
		return Window{nullptr, nullptr};
	return Window{start + cursor, start + end};
}


namespace {

// Has the whole pages of the `size` bytes at `start`, which the caller is
// about to write, made at once: reserved room is untouched memory, and the
// kernel gives many pages in one call for less than a fault for each (a
// megabyte in 0.52 against 0.70 ms here). Where the call is not known (a
// kernel before 5.14) the pages come by faults, as they would anyway.
void
HaveForWriting(uint8* start, size_t size)
{
#ifdef MADV_POPULATE_WRITE
	constexpr size_t kWorthACall = 64 * 1024;
	if (size < kWorthACall)
		return;
	const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
	const uintptr_t from = (uintptr_t(start) + page - 1) & ~(page - 1);
	const uintptr_t to = (uintptr_t(start) + size) & ~(page - 1);
	if (to > from)
		::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
	(void)start;
	(void)size;
#endif
}

}  // namespace


uint8*
DirectIO::Spare(size_t size) const
{
	if (fBinding != kMallocIO || fDirection != kWriting || fCursor == nullptr || Room() < size)
		return nullptr;
	// The binding's own writes all lie before its cursor; the bytes from it
	// on are the stream's only if they were before the binding opened or
	// last took the slow path, which is when the stream's length was set.
	BMallocIO* heap = static_cast<BMallocIO*>(fStream);
	if (fCursor < heap->fData + heap->fLength)
		return nullptr;
	// Pages the stream has held data in, or had made before, are there
	// already (the buffer is never given back but by Trim, which keeps
	// fMade within it); asking again would cost a walk of them each time.
	uint8* const made = heap->fData + std::max(heap->fMade, heap->fLength);
	uint8* const end = fCursor + size;
	if (end > made) {
		uint8* const from = fCursor > made ? fCursor : made;
		HaveForWriting(from, size_t(end - from));
		heap->fMade = size_t(end - heap->fData);
	}
	return fCursor;
}


void
DirectIO::Close(BPositionIO* stream, Binding binding, Direction direction, uint8* cursor)
{
	switch (binding) {
		case kMemoryIO: {
			BMemoryIO* memory = static_cast<BMemoryIO*>(stream);
			memory->fPosition = size_t(cursor - memory->fBuffer);
			break;
		}
		case kMallocIO: {
			BMallocIO* heap = static_cast<BMallocIO*>(stream);
			heap->fPosition = size_t(cursor - heap->fData);
			if (direction == kWriting && heap->fPosition > heap->fLength)
				heap->fLength = heap->fPosition;
			break;
		}
		case kFile: {
			BFile* file = static_cast<BFile*>(stream);
			file->fCursor = size_t(cursor - file->fBuffer);
			break;
		}
		case kVirtual:
			break;
	}
}


DirectIO::Window
DirectIO::ReadThrough(BPositionIO* stream, Binding binding, Direction direction,
	uint8* cursor, void* buffer, size_t size, ssize_t* outResult)
{
	if (cursor != nullptr)
		Close(stream, binding, direction, cursor);
	*outResult = stream->Read(buffer, size);
	return Open(stream, binding, direction);
}


DirectIO::Window
DirectIO::WriteThrough(BPositionIO* stream, Binding binding, Direction direction,
	uint8* cursor, const void* buffer, size_t size, ssize_t* outResult)
{
	if (cursor != nullptr)
		Close(stream, binding, direction, cursor);
	*outResult = stream->Write(buffer, size);
	return Open(stream, binding, direction);
}


DirectIO::Window
DirectIO::SeekThrough(BPositionIO* stream, Binding binding, Direction direction,
	uint8* cursor, off_t position, uint32 seekMode, off_t* outResult)
{
	if (cursor != nullptr)
		Close(stream, binding, direction, cursor);
	*outResult = stream->Seek(position, seekMode);
	return Open(stream, binding, direction);
}
