// Byte streams. A translator reads its picture from a BPositionIO and writes
// the bitmap stream to another; the host chooses what lies behind each.
#pragma once

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END
#include <cstring>

#include "SupportDefs.h"

constexpr status_t B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15;  // 0x8000000F

class BDataIO {
public:
	virtual ~BDataIO();

	// Reads up to `size` bytes into `buffer`. Returns the number of bytes
	// read: `size`, fewer at the end of the data, 0 once nothing is left, or
	// a negative status when the stream fails.
	virtual ssize_t Read(void* buffer, size_t size) = 0;

	// Writes up to `size` bytes from `buffer`. Returns the number of bytes
	// taken or a negative status; callers treat anything but `size` as a
	// failure.
	virtual ssize_t Write(const void* buffer, size_t size) = 0;
};

class BPositionIO : public BDataIO {
public:
	// Moves the current position: SEEK_SET counts from the start, SEEK_CUR
	// from the current position, SEEK_END from the end. Returns the new
	// position, or a negative status (B_BAD_VALUE for a position before the
	// start or an unknown mode).
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;

	// The current position.
	virtual off_t Position() const = 0;
};

// Reads and writes of one byte or of four (a pixel) that the stream can
// serve from its buffer take an inline path, so that a call through
// BPositionIO costs one virtual call and no more. Every other transfer, and
// every one that reaches the end of a buffer, takes the out-of-line path.
// A decoder that makes one call per byte binds the stream instead
// (DirectIO.h), and serves those calls from the stream's buffer itself.
#define B_INLINE_TRANSFERS(function, pointer) \
	if (size == 1) \
		return function##Inline<1>(pointer); \
	if (size == 4) \
		return function##Inline<4>(pointer); \
	return function##Buffer(pointer, size)

// A stream over a buffer the caller owns. Reads stop at the end of the
// buffer; writes into a read-only buffer return B_NOT_ALLOWED, and writes
// past the end of a writable one take only what fits.
class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* buffer, size_t length);
	BMemoryIO(const void* buffer, size_t length);

	ssize_t Read(void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Read, buffer);
	}
	ssize_t Write(const void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Write, buffer);
	}
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	// The buffer the stream is over, from its first byte.
	const void* Buffer() const { return fBuffer; }
	size_t BufferLength() const { return fLength; }

private:
	friend class DirectIO;

	template<size_t size>
	ssize_t ReadInline(void* buffer)
	{
		if (fPosition < fLength && fLength - fPosition >= size) {
			std::memcpy(buffer, fBuffer + fPosition, size);
			fPosition += size;
			return ssize_t(size);
		}
		return ReadBuffer(buffer, size);
	}
	template<size_t size>
	ssize_t WriteInline(const void* buffer)
	{
		if (!fReadOnly && fPosition < fLength && fLength - fPosition >= size) {
			std::memcpy(fBuffer + fPosition, buffer, size);
			fPosition += size;
			return ssize_t(size);
		}
		return WriteBuffer(buffer, size);
	}
	ssize_t ReadBuffer(void* buffer, size_t size);
	ssize_t WriteBuffer(const void* buffer, size_t size);

	uint8* fBuffer;
	size_t fLength;
	size_t fPosition = 0;
	bool fReadOnly;
};

// A stream over a heap buffer that grows as it is written. Writing past the
// end extends the data; a gap left by a seek past the end reads as zeros.
// Write returns B_NO_MEMORY when the buffer cannot grow.
class BMallocIO : public BPositionIO {
public:
	BMallocIO();
	~BMallocIO() override;
	BMallocIO(const BMallocIO&) = delete;
	BMallocIO& operator=(const BMallocIO&) = delete;

	ssize_t Read(void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Read, buffer);
	}
	// Writing inside the reserved room never reallocates; growth doubles it.
	ssize_t Write(const void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Write, buffer);
	}
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	// Sets the data's length, zero-filling any new bytes. B_NO_MEMORY when
	// the buffer cannot grow.
	status_t SetSize(off_t size);
	// Reserves room for `capacity` bytes so that writes up to it never
	// reallocate.
	status_t Reserve(size_t capacity);
	// Gives back the room past the data's length; the buffer may move.
	void Trim();

	const void* Buffer() const { return fData; }
	size_t BufferLength() const { return fLength; }

private:
	friend class DirectIO;

	template<size_t size>
	ssize_t ReadInline(void* buffer)
	{
		if (fPosition < fLength && fLength - fPosition >= size) {
			std::memcpy(buffer, fData + fPosition, size);
			fPosition += size;
			return ssize_t(size);
		}
		return ReadBuffer(buffer, size);
	}
	// Inside the room, at or before the end of the data (a gap behind the
	// end is zero-filled out of line).
	template<size_t size>
	ssize_t WriteInline(const void* buffer)
	{
		const size_t at = fPosition;
		if (at <= fLength && fCapacity - at >= size) {
			std::memcpy(fData + at, buffer, size);
			fPosition = at + size;
			if (at + size > fLength)
				fLength = at + size;
			return ssize_t(size);
		}
		return WriteBuffer(buffer, size);
	}
	ssize_t ReadBuffer(void* buffer, size_t size);
	ssize_t WriteBuffer(const void* buffer, size_t size);
	status_t Grow(size_t needed);

	uint8* fData = nullptr;
	size_t fLength = 0;
	size_t fCapacity = 0;
	size_t fPosition = 0;
	// The room from fData on whose pages DirectIO::Spare has had made
	// already: a stream used again for picture after picture asks the
	// kernel for them once, not for every picture.
	size_t fMade = 0;
};
