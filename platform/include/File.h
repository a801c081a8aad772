// A buffered stream over a file. Decoders read and write one byte per call in
// places, so a single call must not reach the operating system: reads fill a
// 64 KiB buffer, writes collect in it, and a seek inside the buffered bytes
// only moves a cursor.
#pragma once

#include <cstring>

#include "DataIO.h"

enum : uint32 {
	B_READ_ONLY = 0x0000,
	B_WRITE_ONLY = 0x0001,
	B_READ_WRITE = 0x0002,
	B_FAIL_IF_EXISTS = 0x0100,
	B_CREATE_FILE = 0x0200,
	B_ERASE_FILE = 0x0400,
	B_OPEN_AT_END = 0x0800,
};

constexpr status_t B_ENTRY_NOT_FOUND = B_STORAGE_ERROR_BASE + 3;   // 0x80006003
constexpr status_t B_FILE_EXISTS = B_STORAGE_ERROR_BASE + 2;       // 0x80006002
constexpr status_t B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2;  // 0x80000002
constexpr status_t B_IS_A_DIRECTORY = B_STORAGE_ERROR_BASE + 9;    // 0x80006009

// The status for an errno value of the operating system's file calls:
// B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED, B_FILE_EXISTS, B_IS_A_DIRECTORY,
// B_NO_MEMORY, B_DEVICE_FULL, else B_IO_ERROR.
status_t StatusFromErrno(int error);

class BFile : public BPositionIO {
public:
	static constexpr size_t kBufferSize = 64 * 1024;

	BFile();
	BFile(const char* path, uint32 openMode);
	// Takes over an open descriptor; closes it on destruction when `own`.
	BFile(int fd, bool own);
	~BFile() override;  // flushes what is buffered, then closes
	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

	// B_OK when the file is open, else why it could not be opened.
	status_t InitCheck() const { return fInit; }
	status_t SetTo(const char* path, uint32 openMode);
	void Unset();

	// Read failures of the operating system come back as B_IO_ERROR.
	ssize_t Read(void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Read, buffer);
	}
	// A write is buffered; its failure may show only at Flush (B_IO_ERROR,
	// or B_DEVICE_FULL when the disk takes nothing more).
	ssize_t Write(const void* buffer, size_t size) override
	{
		B_INLINE_TRANSFERS(Write, buffer);
	}
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	// Writes out what is buffered. The first failure of any earlier write
	// is reported here and by every later Flush.
	status_t Flush();
	status_t GetSize(off_t* size) const;
	int FileDescriptor() const { return fFd; }

private:
	friend class DirectIO;

	// A closed file has nothing buffered and takes the out-of-line path.
	template<size_t size>
	ssize_t ReadInline(void* buffer)
	{
		if (fCursor + size <= fValid) {
			std::memcpy(buffer, fBuffer + fCursor, size);
			fCursor += size;
			return ssize_t(size);
		}
		return ReadBuffer(buffer, size);
	}
	// Only an open file collects writes.
	template<size_t size>
	ssize_t WriteInline(const void* buffer)
	{
		if (fDirty && fCursor + size <= kBufferSize) {
			std::memcpy(fBuffer + fCursor, buffer, size);
			fCursor += size;
			return ssize_t(size);
		}
		return WriteBuffer(buffer, size);
	}
	ssize_t ReadBuffer(void* buffer, size_t size);
	ssize_t WriteBuffer(const void* buffer, size_t size);
	status_t FlushBuffer();
	void DropReadBuffer();

	int fFd = -1;
	bool fOwn = false;
	status_t fInit;
	status_t fWriteError = B_OK;
	uint8* fBuffer = nullptr;
	off_t fBufferStart = 0;  // file offset of fBuffer[0]
	size_t fCursor = 0;      // current position is fBufferStart + fCursor
	size_t fValid = 0;       // bytes read into the buffer (reading)
	bool fDirty = false;     // fBuffer[0, fCursor) waits to be written
};
