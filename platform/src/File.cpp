/*
 * Reads and writes a file descriptor through one buffer, which holds either bytes read ahead or,
 * while fDirty is set, bytes waiting to be written. fBufferStart is the file offset of the
 * buffer's first byte, and adding fCursor gives the stream's position; pread and pwrite are given
 * offsets, so the descriptor's own position plays no part. Going from writing to reading flushes
 * the buffer, and going from reading to writing drops it. A failed write stays in fWriteError,
 * which later writes and flushes return until Unset.
 */
#include "File.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

status_t
StatusFromErrno(int error)
{
	switch (error) {
		case ENOENT: case ENOTDIR: return B_ENTRY_NOT_FOUND;
		case EACCES: case EPERM: case EROFS: return B_PERMISSION_DENIED;
		case EEXIST: return B_FILE_EXISTS;
		case EISDIR: return B_IS_A_DIRECTORY;
		case ENOMEM: return B_NO_MEMORY;
		case ENOSPC: case EDQUOT: return B_DEVICE_FULL;
		default: return B_IO_ERROR;
	}
}


BFile::BFile()
	: fInit(B_ENTRY_NOT_FOUND)
{
}


BFile::BFile(const char* path, uint32 openMode)
	: fInit(B_ENTRY_NOT_FOUND)
{
	SetTo(path, openMode);
}


// With `own` false the descriptor stays open after Unset, though waiting bytes are still flushed
// to it.
BFile::BFile(int fd, bool own)
	: fFd(fd), fOwn(own), fInit(B_OK)
{
	fBuffer = static_cast<uint8*>(std::malloc(kBufferSize));
	if (fd < 0)
		fInit = B_BAD_VALUE;
	else if (fBuffer == nullptr)
		fInit = B_NO_MEMORY;
}


BFile::~BFile()
{
	Unset();
}


status_t
BFile::SetTo(const char* path, uint32 openMode)
{
	Unset();
	int flags = O_CLOEXEC;
	// The low two bits hold the access mode; a value that is neither write-only nor read-write
	// opens for reading.
	switch (openMode & 3) {
		case B_WRITE_ONLY: flags |= O_WRONLY; break;
		case B_READ_WRITE: flags |= O_RDWR; break;
		default: flags |= O_RDONLY; break;
	}
	if (openMode & B_CREATE_FILE)
		flags |= O_CREAT;
	if (openMode & B_FAIL_IF_EXISTS)
		flags |= O_CREAT | O_EXCL;
	if (openMode & B_ERASE_FILE)
		flags |= O_TRUNC;
	fBuffer = static_cast<uint8*>(std::malloc(kBufferSize));
	if (fBuffer == nullptr)
		return fInit = B_NO_MEMORY;
	fFd = ::open(path, flags, 0666);
	if (fFd < 0)
		return fInit = StatusFromErrno(errno);
	fOwn = true;
	struct stat st;
	if (fstat(fFd, &st) == 0 && S_ISDIR(st.st_mode)) {
		// Unset closes the directory and resets fInit, so the real reason has to be stored after
		// it.
		Unset();
		return fInit = B_IS_A_DIRECTORY;
	}
	// Sets only the starting position: the file is not opened with O_APPEND, so a later Seek can
	// move writes elsewhere.
	if (openMode & B_OPEN_AT_END) {
		off_t end = lseek(fFd, 0, SEEK_END);
		fBufferStart = end < 0 ? 0 : end;
	}
	return fInit = B_OK;
}


// Flushes before closing, or waiting bytes would be lost. The flush's result is not returned and
// fWriteError is cleared, so a caller that needs the outcome calls Flush first.
void
BFile::Unset()
{
	if (fFd >= 0) {
		FlushBuffer();
		if (fOwn)
			::close(fFd);
	}
	std::free(fBuffer);
	fBuffer = nullptr;
	fFd = -1;
	fOwn = false;
	fInit = B_ENTRY_NOT_FOUND;
	fWriteError = B_OK;
	fBufferStart = 0;
	fCursor = 0;
	fValid = 0;
	fDirty = false;
}


// Moves fBufferStart up to the stream's position before emptying the buffer, so Position stays the
// same: start 1000 and cursor 30 become 1030 and 0.
void
BFile::DropReadBuffer()
{
	fBufferStart += off_t(fCursor);
	fCursor = 0;
	fValid = 0;
}


status_t
BFile::FlushBuffer()
{
	if (!fDirty)
		return fWriteError;
	size_t done = 0;
	// pwrite may take only part of the bytes, so the loop goes on from `done`; an interrupted call
	// is repeated.
	while (done < fCursor) {
		ssize_t n = ::pwrite(fFd, fBuffer + done, fCursor - done, fBufferStart + off_t(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			// The first error is kept, as it is the one that tells the cause.
			if (fWriteError == B_OK)
				fWriteError = n == 0 ? B_DEVICE_FULL : StatusFromErrno(errno);
			break;
		}
		done += size_t(n);
	}
	// The position moves past all the buffered bytes even after a failure, and they are not tried
	// again.
	fBufferStart += off_t(fCursor);
	fCursor = 0;
	fDirty = false;
	return fWriteError;
}


status_t
BFile::Flush()
{
	if (fInit != B_OK)
		return fInit;
	return FlushBuffer();
}


ssize_t
BFile::ReadBuffer(void* buffer, size_t size)
{
	if (fInit != B_OK)
		return fInit;
	// The common case: the bytes are already buffered.
	if (fCursor + size <= fValid) {
		if (size == 1)
			*static_cast<uint8*>(buffer) = fBuffer[fCursor];
		else
			std::memcpy(buffer, fBuffer + fCursor, size);
		fCursor += size;
		return ssize_t(size);
	}
	if (fDirty) {
		status_t status = FlushBuffer();
		if (status != B_OK)
			return status;
	}
	uint8* out = static_cast<uint8*>(buffer);
	size_t done = 0;
	// Hands out what is left in the buffer first; from here on fCursor equals fValid at the start
	// of each round.
	if (fCursor < fValid) {
		done = fValid - fCursor;
		std::memcpy(out, fBuffer + fCursor, done);
		fCursor = fValid;
	}
	while (done < size) {
		// What follows the buffered bytes goes into the room after them, and
		// they stay: a format test that reads a file, looks for its end and
		// reads it from the start again reads it from the disk once.
		if (fCursor == fValid && fValid > 0 && fValid < kBufferSize) {
			const ssize_t n = ::pread(fFd, fBuffer + fValid, kBufferSize - fValid,
				fBufferStart + off_t(fValid));
			if (n < 0 && errno == EINTR)
				continue;
			// Bytes already copied are returned as a short count; the error itself is not stored.
			if (n < 0)
				return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
			if (n == 0)
				break;
			fValid += size_t(n);
			const size_t take = std::min(size - done, fValid - fCursor);
			std::memcpy(out + done, fBuffer + fCursor, take);
			fCursor += take;
			done += take;
			continue;
		}
		// Reached only with an empty buffer or a full one that is used up, so nothing unread is
		// dropped.
		DropReadBuffer();
		size_t want = size - done;
		ssize_t n;
		// A request of at least a whole buffer goes straight to the caller's memory and saves a
		// copy.
		if (want >= kBufferSize) {
			n = ::pread(fFd, out + done, want, fBufferStart);
			if (n > 0) {
				fBufferStart += n;
				done += size_t(n);
			}
		} else {
			n = ::pread(fFd, fBuffer, kBufferSize, fBufferStart);
			if (n > 0) {
				fValid = size_t(n);
				size_t take = want < fValid ? want : fValid;
				std::memcpy(out + done, fBuffer, take);
				fCursor = take;
				done += take;
			}
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
		if (n == 0)
			break;
	}
	return ssize_t(done);
}


ssize_t
BFile::WriteBuffer(const void* buffer, size_t size)
{
	if (fInit != B_OK)
		return fInit;
	// While fDirty is set, fCursor counts the waiting bytes, so this adds to them as long as they
	// fit.
	if (fDirty && fCursor + size <= kBufferSize) {
		if (size == 1)
			fBuffer[fCursor] = *static_cast<const uint8*>(buffer);
		else
			std::memcpy(fBuffer + fCursor, buffer, size);
		fCursor += size;
		return ssize_t(size);
	}
	if (fWriteError != B_OK)
		return fWriteError;
	// Read-ahead bytes are dropped so that the write lands at the stream's position, not at the
	// end of what was read.
	if (!fDirty)
		DropReadBuffer();
	else if (FlushBuffer() != B_OK)
		return fWriteError;
	if (size >= kBufferSize) {
		const uint8* in = static_cast<const uint8*>(buffer);
		size_t done = 0;
		while (done < size) {
			ssize_t n = ::pwrite(fFd, in + done, size - done, fBufferStart);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0) {
				fWriteError = n == 0 ? B_DEVICE_FULL : StatusFromErrno(errno);
				// After a partial write the count is returned, and the next write reports the
				// stored error.
				return done > 0 ? ssize_t(done) : fWriteError;
			}
			done += size_t(n);
			fBufferStart += n;
		}
		return ssize_t(size);
	}
	std::memcpy(fBuffer, buffer, size);
	fCursor = size;
	// An empty write leaves nothing to flush, so the buffer stays clean.
	fDirty = size > 0;
	return ssize_t(size);
}


off_t
BFile::Seek(off_t position, uint32 seekMode)
{
	if (fInit != B_OK)
		return fInit;
	off_t current = fBufferStart + off_t(fCursor);
	off_t base;
	switch (seekMode) {
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = current; break;
		case SEEK_END: {
			off_t size;
			status_t status = GetSize(&size);
			if (status != B_OK)
				return status;
			base = size;
			break;
		}
		default: return B_BAD_VALUE;
	}
	off_t target;
	if (__builtin_add_overflow(base, position, &target) || target < 0)
		return B_BAD_VALUE;
	// A target within the read bytes, their end included, only moves the cursor: with start 1000
	// and 500 valid bytes, 1000 to 1500 keep the buffer.
	if (!fDirty && target >= fBufferStart && target <= fBufferStart + off_t(fValid)) {
		fCursor = size_t(target - fBufferStart);
		return target;
	}
	// A failure here does not fail the seek; fWriteError holds it for the next write or flush.
	if (fDirty)
		FlushBuffer();
	fBufferStart = target;
	fCursor = 0;
	fValid = 0;
	return target;
}


off_t
BFile::Position() const
{
	return fBufferStart + off_t(fCursor);
}


status_t
BFile::GetSize(off_t* size) const
{
	if (fInit != B_OK)
		return fInit;
	struct stat st;
	if (fstat(fFd, &st) != 0)
		return StatusFromErrno(errno);
	off_t length = st.st_size;
	// Counts waiting bytes past the end on disk: 120 bytes there, start 100 and cursor 50 give
	// 150.
	if (fDirty && fBufferStart + off_t(fCursor) > length)
		length = fBufferStart + off_t(fCursor);
	*size = length;
	return B_OK;
}
