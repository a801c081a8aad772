// A memory stream for tests that fails or comes short exactly where the test
// says, and records every call made to it.
//
//   ScriptedIO out;
//   out.FailWrite(3, B_IO_ERROR);   // the 3rd Write returns B_IO_ERROR
//   out.ShortRead(2, 10);           // the 2nd Read delivers at most 10 bytes
//
// Calls are counted per kind from 1. A sticky fault applies to its call and
// every later one of that kind.
#pragma once

#include <cstring>
#include <vector>

#include <DataIO.h>

class ScriptedIO : public BPositionIO {
public:
	enum class Op { kRead, kWrite, kSeek };
	struct Call {
		Op op;
		off_t position;   // before the call (the target, for a seek)
		size_t size;      // bytes asked for
		ssize_t result;
	};

	ScriptedIO() = default;
	explicit ScriptedIO(std::vector<uint8> data) : fData(std::move(data)) {}

	void FailRead(int call, status_t status, bool sticky = false)
		{ fFaults.push_back({Op::kRead, call, status, sticky}); }
	void ShortRead(int call, size_t count, bool sticky = false)
		{ fFaults.push_back({Op::kRead, call, ssize_t(count), sticky}); }
	void FailWrite(int call, status_t status, bool sticky = false)
		{ fFaults.push_back({Op::kWrite, call, status, sticky}); }
	void ShortWrite(int call, size_t count, bool sticky = false)
		{ fFaults.push_back({Op::kWrite, call, ssize_t(count), sticky}); }
	// The Nth read or write delivers one byte less than asked for.
	void ShortReadByOne(int call) { fFaults.push_back({Op::kRead, call, kOneLess, false}); }
	void ShortWriteByOne(int call) { fFaults.push_back({Op::kWrite, call, kOneLess, false}); }
	// The seek is refused with `status`; the position stays.
	void FailSeek(int call, status_t status, bool sticky = false)
		{ fFaults.push_back({Op::kSeek, call, status, sticky}); }

	ssize_t Read(void* buffer, size_t size) override
	{
		const int call = ++fReads;
		size_t count = size;
		if (const Fault* fault = Find(Op::kRead, call)) {
			if (fault->result == kOneLess)
				count = size > 0 ? size - 1 : 0;
			else if (fault->result < 0)
				return Record(Op::kRead, size, fault->result);
			else if (size_t(fault->result) < count)
				count = size_t(fault->result);
		}
		size_t available = fPosition < fData.size() ? fData.size() - fPosition : 0;
		if (count > available)
			count = available;
		if (count > 0)
			std::memcpy(buffer, fData.data() + fPosition, count);
		const off_t before = off_t(fPosition);
		fPosition += count;
		Note({Op::kRead, before, size, ssize_t(count)});
		return ssize_t(count);
	}

	ssize_t Write(const void* buffer, size_t size) override
	{
		const int call = ++fWrites;
		size_t count = size;
		if (const Fault* fault = Find(Op::kWrite, call)) {
			if (fault->result == kOneLess)
				count = size > 0 ? size - 1 : 0;
			else if (fault->result < 0)
				return Record(Op::kWrite, size, fault->result);
			else if (size_t(fault->result) < count)
				count = size_t(fault->result);
		}
		if (fPosition + count > fData.size())
			fData.resize(fPosition + count);
		if (count > 0)
			std::memcpy(fData.data() + fPosition, buffer, count);
		const off_t before = off_t(fPosition);
		fPosition += count;
		fBytesWritten += count;
		Note({Op::kWrite, before, size, ssize_t(count)});
		return ssize_t(count);
	}

	off_t Seek(off_t position, uint32 mode) override
	{
		const int call = ++fSeeks;
		off_t base = mode == SEEK_CUR ? off_t(fPosition)
			: mode == SEEK_END ? off_t(fData.size()) : 0;
		off_t target = base + position;
		if (const Fault* fault = Find(Op::kSeek, call)) {
			Note({Op::kSeek, target, 0, fault->result});
			return fault->result;
		}
		if (target < 0 || (mode != SEEK_SET && mode != SEEK_CUR && mode != SEEK_END)) {
			Note({Op::kSeek, target, 0, B_BAD_VALUE});
			return B_BAD_VALUE;
		}
		fPosition = size_t(target);
		Note({Op::kSeek, target, 0, target});
		return target;
	}

	off_t Position() const override { return off_t(fPosition); }

	// For long sweeps: stop recording calls (the counters and the byte
	// total go on), and make room so that writes up to `capacity` bytes
	// allocate nothing.
	void SetRecording(bool recording) { fRecording = recording; }
	void Reserve(size_t capacity) { fData.reserve(capacity); }

	const std::vector<uint8>& Data() const { return fData; }
	const std::vector<Call>& Calls() const { return fCalls; }
	int Reads() const { return fReads; }
	int Writes() const { return fWrites; }
	int Seeks() const { return fSeeks; }
	size_t BytesWritten() const { return fBytesWritten; }

private:
	static constexpr ssize_t kOneLess = INT64_MIN;

	struct Fault {
		Op op;
		int call;
		ssize_t result;
		bool sticky;
	};

	const Fault* Find(Op op, int call) const
	{
		for (const Fault& f : fFaults)
			if (f.op == op && (f.call == call || (f.sticky && call > f.call)))
				return &f;
		return nullptr;
	}

	ssize_t Record(Op op, size_t size, ssize_t result)
	{
		Note({op, off_t(fPosition), size, result});
		return result;
	}

	void Note(const Call& call)
	{
		if (fRecording)
			fCalls.push_back(call);
	}

	std::vector<uint8> fData;
	size_t fPosition = 0;
	std::vector<Fault> fFaults;
	std::vector<Call> fCalls;
	int fReads = 0;
	int fWrites = 0;
	int fSeeks = 0;
	size_t fBytesWritten = 0;
	bool fRecording = true;
};
