// Byte streams. A translator reads its picture from a BPositionIO and writes
// the bitmap stream to another; the host chooses what lies behind each.
#pragma once

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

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

// A stream over a buffer the caller owns. Reads stop at the end of the
// buffer; writes into a read-only buffer return B_NOT_ALLOWED, and writes
// past the end of a writable one take only what fits.
class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* buffer, size_t length);
	BMemoryIO(const void* buffer, size_t length);

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

private:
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

	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	// Sets the data's length, zero-filling any new bytes. B_NO_MEMORY when
	// the buffer cannot grow.
	status_t SetSize(off_t size);
	// Reserves room for `capacity` bytes so that writes up to it never
	// reallocate.
	status_t Reserve(size_t capacity);

	const void* Buffer() const { return fData; }
	size_t BufferLength() const { return fLength; }

private:
	status_t Grow(size_t needed);

	uint8* fData = nullptr;
	size_t fLength = 0;
	size_t fCapacity = 0;
	size_t fPosition = 0;
};
