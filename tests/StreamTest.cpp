// The platform's concrete streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <DirectIO.h>
#include <File.h>

namespace {

// Pins down how the platform's memory, heap and file streams read, write and seek, above all at
// the end of data or buffer, and checks that a DirectIO binding gives the same results as the
// stream it wraps. For that comparison MakeCalls runs one list of StreamCall entries twice, on a
// plain stream and through a binding, and the logged results, contents and positions must agree. A
// binding may be ahead of its stream, so the stream is examined after Commit or once the binding
// is gone. File tests work on temporary files, which are closed or flushed before another BFile
// reads them.
std::string TempPath(const char* name)
{
	const char* dir = getenv("TMPDIR");
	// The process id keeps test runs going on at the same time apart. Within one run the same name
	// gives the same path, so files in use together need different names.
	return std::string(dir ? dir : "/tmp") + "/stream_test_" + std::to_string(getpid()) + "_" + name;
}

TEST(MemoryIO, ReadsSeeksAndStopsAtTheEnd)
{
	const uint8 data[5] = {1, 2, 3, 4, 5};
	// The cast picks the constructor for constant data, which makes the stream read-only; the
	// refused write at the end depends on it.
	BMemoryIO io(static_cast<const void*>(data), sizeof data);
	uint8 buffer[8];
	EXPECT_EQ(io.Read(buffer, 3), 3);
	// Two of the five bytes are left, so a read of eight returns 2 and puts 4 and 5 at the start
	// of the buffer.
	EXPECT_EQ(io.Read(buffer, 8), 2);
	EXPECT_EQ(buffer[1], 5);
	EXPECT_EQ(io.Read(buffer, 1), 0);
	EXPECT_EQ(io.Seek(1, SEEK_SET), 1);
	EXPECT_EQ(io.Seek(-1, SEEK_END), 4);
	// 4 - 5 would be before the start. The seek is refused and the position stays at 4.
	EXPECT_EQ(io.Seek(-5, SEEK_CUR), B_BAD_VALUE);
	EXPECT_EQ(io.Position(), 4);
	EXPECT_EQ(io.Write(data, 1), B_NOT_ALLOWED);
}

TEST(MemoryIO, WritableBufferTakesOnlyWhatFits)
{
	uint8 data[4] = {};
	// Cast to a plain void pointer, the same kind of buffer becomes writable, but its size stays
	// fixed.
	BMemoryIO io(static_cast<void*>(data), sizeof data);
	const uint8 six[6] = {9, 8, 7, 6, 5, 4};
	EXPECT_EQ(io.Write(six, 6), 4);
	// A full buffer takes 0 bytes, which is a count and not an error code; callers have to compare
	// the count with what they asked for.
	EXPECT_EQ(io.Write(six, 1), 0);
	EXPECT_EQ(data[3], 6);
}

TEST(MallocIO, GrowsAndFillsGapsWithZeros)
{
	BMallocIO io;
	EXPECT_EQ(io.Write("ab", 2), 2);
	EXPECT_EQ(io.Seek(10, SEEK_SET), 10);
	// Writing one byte at 10 makes the length 11, and bytes 2 to 9, which nobody wrote, must read
	// as zero.
	EXPECT_EQ(io.Write("c", 1), 1);
	ASSERT_EQ(io.BufferLength(), 11u);
	const char* p = static_cast<const char*>(io.Buffer());
	EXPECT_EQ(p[0], 'a');
	EXPECT_EQ(p[5], 0);
	EXPECT_EQ(p[10], 'c');
	io.Seek(0, SEEK_SET);
	char buffer[20];
	// Asks for more than there is and gets the whole content, the zeros of the gap included.
	EXPECT_EQ(io.Read(buffer, 20), 11);
	EXPECT_EQ(io.SetSize(3), B_OK);
	EXPECT_EQ(io.BufferLength(), 3u);
}

// A seek may pass the end of the data; a relative seek counts from there,
// and reading there gives nothing until a seek comes back.
TEST(Streams, SeekPastTheEndThenRelative)
{
	uint8 data[5] = {1, 2, 3, 4, 5};
	BMemoryIO memory(static_cast<void*>(data), sizeof data);
	BMallocIO heap;
	ASSERT_EQ(heap.Write(data, sizeof data), 5);
	// Both streams hold the same five bytes and go through the same steps by way of the base
	// class, so their virtual calls have to agree.
	for (BPositionIO* io : {static_cast<BPositionIO*>(&memory), static_cast<BPositionIO*>(&heap)}) {
		SCOPED_TRACE(io == &memory ? "BMemoryIO" : "BMallocIO");
		uint8 byte = 0;
		EXPECT_EQ(io->Seek(10, SEEK_SET), 10);
		// 10 - 3 = 7 is still behind the five bytes. A stream that clamped the first seek to the
		// end would answer 2 here.
		EXPECT_EQ(io->Seek(-3, SEEK_CUR), 7);
		EXPECT_EQ(io->Position(), 7);
		EXPECT_EQ(io->Read(&byte, 1), 0);
		EXPECT_EQ(io->Seek(2, SEEK_CUR), 9);
		// 9 - 10 is negative, so the seek fails and must leave the position at 9 for the next
		// relative one.
		EXPECT_EQ(io->Seek(-10, SEEK_CUR), B_BAD_VALUE);
		EXPECT_EQ(io->Position(), 9);
		// Back inside the data at 3, where the fourth byte, 4, is read.
		EXPECT_EQ(io->Seek(-6, SEEK_CUR), 3);
		EXPECT_EQ(io->Read(&byte, 1), 1);
		EXPECT_EQ(byte, 4);
	}
	// The fixed buffer takes nothing out there.
	EXPECT_EQ(memory.Seek(8, SEEK_SET), 8);
	// Position 8 is outside the five bytes. Unlike a BMallocIO, this stream cannot grow to reach
	// it.
	EXPECT_EQ(memory.Write(data, 1), 0);
	EXPECT_EQ(memory.Seek(-4, SEEK_CUR), 4);
	// One byte of room is left at position 4, so one of the two bytes is taken, the 1 from the
	// front of data.
	EXPECT_EQ(memory.Write(data, 2), 1);
	EXPECT_EQ(data[4], 1);
}

// Reads of the sizes the inline paths serve (and one they leave alone) with
// 0 to size + 1 bytes left: a read takes what is left and never more.
TEST(Streams, SmallReadsNearTheEndTakeWhatIsLeft)
{
	// A file longer than its buffer, so that some reads straddle the
	// buffer's end.
	const size_t length = BFile::kBufferSize + 16;
	std::vector<uint8> data(length);
	// Multiplying by an odd number runs through all 256 byte values before repeating, so a read
	// from a slightly wrong place shows up.
	for (size_t i = 0; i < length; i++)
		data[i] = uint8(i * 7 + 1);
	const std::string path = TempPath("small_reads");
	{
		// The inner block closes the file, which puts its buffered bytes on disk before the file
		// is opened for reading below.
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.Write(data.data(), length), ssize_t(length));
	}
	BMemoryIO memory(static_cast<const void*>(data.data()), length);
	BMallocIO heap;
	ASSERT_EQ(heap.Write(data.data(), length), ssize_t(length));
	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);

	struct Stream {
		const char* name;
		BPositionIO* io;
		size_t end;  // where the reads are placed: the end of the data or of a buffer
	} streams[] = {
		{"memory", &memory, length},
		{"malloc", &heap, length},
		{"file", &file, length},
		{"file, buffer end", &file, BFile::kBufferSize},
	};
	for (const Stream& stream : streams) {
		for (size_t size : {1, 2, 3, 4, 8}) {
			// With size 4 at the end of the data, 0 to 5 bytes are left and the reads give 0, 1,
			// 2, 3, 4 and 4.
			for (size_t left = 0; left <= size + 1; left++) {
				const size_t at = stream.end - left;
				ASSERT_EQ(stream.io->Seek(off_t(at), SEEK_SET), off_t(at));
				uint8 buffer[16] = {};
				// Measured against the whole length, not stream.end: at the file's buffer end more
				// data follows, so those reads must come back complete, joined from both sides of
				// the border.
				const size_t expected = std::min(size, length - at);
				ASSERT_EQ(stream.io->Read(buffer, size), ssize_t(expected))
					<< stream.name << ", size " << size << ", " << left << " left";
				EXPECT_EQ(std::vector<uint8>(buffer, buffer + expected),
					std::vector<uint8>(data.begin() + at, data.begin() + at + expected))
					<< stream.name << ", size " << size << ", " << left << " left";
				// The position advances by what was delivered, not by what was asked for.
				EXPECT_EQ(stream.io->Position(), off_t(at + expected)) << stream.name;
			}
		}
	}
	unlink(path.c_str());
}

TEST(MemoryIO, SmallWritesNearTheEndTakeWhatFits)
{
	for (size_t size : {1, 2, 4, 8}) {
		for (size_t left = 0; left <= size + 1; left++) {
			uint8 data[16] = {};
			BMemoryIO io(static_cast<void*>(data), sizeof data);
			// With size 4 and 2 bytes left, the stream stands at 14 and takes 1 and 2 into the
			// last two places.
			io.Seek(off_t(sizeof data - left), SEEK_SET);
			const uint8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
			const size_t expected = std::min(size, left);
			EXPECT_EQ(io.Write(bytes, size), ssize_t(expected)) << size << ", " << left;
			const uint8* written = data + sizeof data - left;
			EXPECT_EQ(std::vector<uint8>(written, written + expected),
				std::vector<uint8>(bytes, bytes + expected));
		}
	}
	// A write of a size that the loop above found working must still be refused when the memory is
	// constant.
	const uint8 constant[4] = {};
	BMemoryIO readOnly(static_cast<const void*>(constant), sizeof constant);
	EXPECT_EQ(readOnly.Write(constant, 4), B_NOT_ALLOWED);
}

TEST(MallocIO, SmallWritesFillTheReservedRoomThenGrow)
{
	BMallocIO io;
	// Reserve makes room without adding data: the ten writes below start at position 0 and fill
	// it.
	ASSERT_EQ(io.Reserve(10), B_OK);
	const void* reserved = io.Buffer();
	for (uint8 i = 0; i < 10; i++)
		ASSERT_EQ(io.Write(&i, 1), 1);
	EXPECT_EQ(io.Buffer(), reserved);  // no reallocation inside the room
	const uint8 word[4] = {1, 2, 3, 4};
	ASSERT_EQ(io.Write(word, 4), 4);   // past the room
	ASSERT_EQ(io.BufferLength(), 14u);
	// An overwrite inside the data leaves the length alone.
	io.Seek(2, SEEK_SET);
	ASSERT_EQ(io.Write(word, 2), 2);
	EXPECT_EQ(io.BufferLength(), 14u);
	EXPECT_EQ(io.Position(), 4);
	// A small write behind a gap zero-fills the gap.
	io.Seek(20, SEEK_SET);
	ASSERT_EQ(io.Write(word, 1), 1);
	ASSERT_EQ(io.BufferLength(), 21u);
	const uint8* p = static_cast<const uint8*>(io.Buffer());
	const std::vector<uint8> expected = {0, 1, 1, 2, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4,
		0, 0, 0, 0, 0, 0, 1};
	EXPECT_EQ(std::vector<uint8>(p, p + 21), expected);
}

// Only the exact platform types are bound directly: a class derived from one
// may override its calls, so it is called through BPositionIO.
TEST(DirectIO, BindsExactlyThePlatformStreams)
{
	// Adds and overrides nothing, yet must not be bound: the exact type decides, not whether any
	// call really differs.
	class Derived : public BMallocIO {
	};
	// Turns what a stream was bound as into a number. The default case takes in streams that are
	// not bound directly and are reached through BPositionIO's virtual calls.
	auto kind = [](BPositionIO* io) {
		switch (DirectIO(io, DirectIO::kReading).BoundAs()) {
			case DirectIO::kMemoryIO:
				return 1;
			case DirectIO::kMallocIO:
				return 2;
			case DirectIO::kFile:
				return 3;
			default:
				return 0;
		}
	};
	const uint8 byte = 0;
	BMemoryIO memory(static_cast<const void*>(&byte), 1);
	BMallocIO heap;
	// No file is opened here; the type alone is enough for the binding.
	BFile file;
	Derived derived;
	EXPECT_EQ(kind(&memory), 1);
	EXPECT_EQ(kind(&heap), 2);
	EXPECT_EQ(kind(&file), 3);
	EXPECT_EQ(kind(&derived), 0);
}

// The same calls made on a stream directly and through a binding of either
// direction give the same results and leave the same stream: the bytes, the
// length and the position, also where a call passes the end of a buffer, the
// end of the data or the room a stream writes into, and after seeks.
struct StreamCall {
	enum Kind { kRead, kWrite, kSeek, kPosition } kind;
	int64 value;  // bytes to transfer, or the position to seek to
	// Repeats the call, so that one entry can carry small transfers across a buffer's end many
	// times over.
	int32 times = 1;
};

// With a null binding the calls go to the stream itself, otherwise through the binding, which must
// have been opened on that same stream. Each call logs its return value, and a read also logs
// bytes it left in the buffer. A call's value may be at most 8 for a transfer, the size of the
// local array.
std::vector<int64> MakeCalls(BPositionIO* stream, DirectIO* binding,
	const std::vector<StreamCall>& calls)
{
	std::vector<int64> results;
	// Counts on by eight for every call, reads and seeks included, and wraps at 256. Two runs of
	// one list therefore write the same bytes, and the places a short read leaves unfilled match
	// as well.
	uint8 counter = 0;
	for (const StreamCall& call : calls) {
		for (int32 n = 0; n < call.times; n++) {
			uint8 bytes[8];
			for (uint8& byte : bytes)
				byte = counter++;
			switch (call.kind) {
				case StreamCall::kRead:
					results.push_back(binding ? binding->Read(bytes, size_t(call.value))
						: stream->Read(bytes, size_t(call.value)));
					// Packs the first and the last requested byte into one number: a read of 1, 2,
					// 3, 4 logs 1 + 4 * 256 = 1025. With a length of 0 the first byte is used
					// twice, which avoids index -1.
					results.push_back(bytes[0] | (bytes[call.value > 0 ? call.value - 1 : 0] << 8));
					break;
				case StreamCall::kWrite:
					results.push_back(binding ? binding->Write(bytes, size_t(call.value))
						: stream->Write(bytes, size_t(call.value)));
					break;
				case StreamCall::kSeek:
					results.push_back(binding ? binding->Seek(call.value, SEEK_SET)
						: stream->Seek(call.value, SEEK_SET));
					break;
				case StreamCall::kPosition:
					// The binding may keep the position to itself while it works. Commit passes it
					// on to the stream, and the binding stays in use afterwards.
					if (binding)
						binding->Commit();
					results.push_back(stream->Position());
					break;
			}
		}
	}
	return results;
}

// The writes make 150000 bytes, and the reads then go from 5 to 105005. From 149990, forty bytes
// overwrite ten and add thirty. Reads at 160100 find nothing, and three writes there leave a
// zeroed gap and a length of 160103. After the seek to 2 and three reads of 4, the final position
// is 14; transfers of 0 bytes do not move it.
const std::vector<StreamCall> kMixedCalls = {
	{StreamCall::kWrite, 1, 70000}, {StreamCall::kWrite, 4, 20000},
	{StreamCall::kPosition, 0},
	{StreamCall::kSeek, 5}, {StreamCall::kRead, 1, 70000}, {StreamCall::kRead, 4, 5000},
	{StreamCall::kRead, 3, 5000}, {StreamCall::kPosition, 0},
	{StreamCall::kSeek, 149990}, {StreamCall::kWrite, 4, 10}, {StreamCall::kRead, 1, 4},
	{StreamCall::kSeek, 160100}, {StreamCall::kRead, 1, 2}, {StreamCall::kWrite, 1, 3},
	{StreamCall::kSeek, 2}, {StreamCall::kRead, 4, 3}, {StreamCall::kWrite, 0, 1},
	{StreamCall::kRead, 0, 1}, {StreamCall::kPosition, 0},
};

TEST(DirectIO, CallsThroughABindingAreTheStreamsOwn)
{
	// The list both reads and writes, so a binding opened for one direction must also serve calls
	// of the other.
	for (auto direction : {DirectIO::kReading, DirectIO::kWriting}) {
		SCOPED_TRACE(direction == DirectIO::kReading ? "reading" : "writing");
		BMallocIO plain, bound;
		const std::vector<int64> expected = MakeCalls(&plain, nullptr, kMixedCalls);
		std::vector<int64> got;
		{
			// The binding has to be gone before the stream is examined below: until then it may
			// hold a position or length the stream does not know of.
			DirectIO binding(&bound, direction);
			got = MakeCalls(&bound, &binding, kMixedCalls);
		}
		EXPECT_EQ(got, expected);
		EXPECT_EQ(bound.Position(), plain.Position());
		ASSERT_EQ(bound.BufferLength(), plain.BufferLength());
		EXPECT_EQ(std::memcmp(bound.Buffer(), plain.Buffer(), plain.BufferLength()), 0);

		std::vector<uint8> plainBytes(1000, 7), boundBytes(1000, 7);
		BMemoryIO plainMemory(static_cast<void*>(plainBytes.data()), plainBytes.size());
		BMemoryIO boundMemory(static_cast<void*>(boundBytes.data()), boundBytes.size());
		// The buffer is full after 600 single bytes and 100 groups of four, so the 101st group and
		// the next three bytes get 0. At 998 a read of 4 gives 2, at 1200 a write takes nothing,
		// and from 10 onwards 990 of the 1000 reads succeed.
		const std::vector<StreamCall> memoryCalls = {{StreamCall::kWrite, 1, 600},
			{StreamCall::kWrite, 4, 101}, {StreamCall::kWrite, 1, 3}, {StreamCall::kSeek, 998},
			{StreamCall::kRead, 4, 1}, {StreamCall::kSeek, 1200}, {StreamCall::kWrite, 1, 1},
			{StreamCall::kSeek, 10}, {StreamCall::kRead, 1, 1000}, {StreamCall::kPosition, 0}};
		const std::vector<int64> expectedMemory = MakeCalls(&plainMemory, nullptr, memoryCalls);
		{
			DirectIO binding(&boundMemory, direction);
			EXPECT_EQ(MakeCalls(&boundMemory, &binding, memoryCalls), expectedMemory);
		}
		EXPECT_EQ(boundMemory.Position(), plainMemory.Position());
		EXPECT_EQ(boundBytes, plainBytes);

		const uint8 constant[3] = {1, 2, 3};
		BMemoryIO readOnly(static_cast<const void*>(constant), sizeof constant);
		// Read-only memory must refuse a write even through a binding opened for writing. The
		// refusal does not move the position, so the read that follows still gets the first byte.
		DirectIO binding(&readOnly, direction);
		EXPECT_EQ(binding.Write(constant, 1), B_NOT_ALLOWED);
		uint8 byte;
		EXPECT_EQ(binding.Read(&byte, 1), 1);
		EXPECT_EQ(byte, 1);
	}
}

// Spare room is only a BMallocIO's reserved room past its data, in a
// binding that writes: bytes made there are the stream's once claimed, and
// left unclaimed they change nothing of it.
TEST(DirectIO, SpareRoomIsAMallocIOsReservedRoomPastItsData)
{
	struct Case {
		const char* what;
		size_t reserve;       // 0: none
		size_t written;       // bytes written before the binding opens
		off_t position;       // where it stands then
		DirectIO::Direction direction;
		size_t asked;
		// Whether Spare must return room. It has to fit completely: at 10 of 100 reserved bytes,
		// 90 can be had, while 101 from an empty stream cannot.
		bool spare;
	} cases[] = {
		{"empty, reserved", 100, 0, 0, DirectIO::kWriting, 100, true},
		{"more than the reserve", 100, 0, 0, DirectIO::kWriting, 101, false},
		{"at the end of its data", 100, 10, 10, DirectIO::kWriting, 90, true},
		{"over its own data", 100, 10, 4, DirectIO::kWriting, 10, false},
		{"past its end, before a gap", 100, 10, 20, DirectIO::kWriting, 10, false},
		{"reading", 100, 0, 0, DirectIO::kReading, 1, false},
		{"nothing reserved", 0, 0, 0, DirectIO::kWriting, 1, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		BMallocIO heap;
		if (c.reserve > 0) {
			ASSERT_EQ(heap.Reserve(c.reserve), B_OK);
		}
		const std::vector<uint8> before(c.written, 5);
		ASSERT_EQ(heap.Write(before.data(), before.size()), ssize_t(before.size()));
		// Puts the stream at, inside or behind its data before the binding opens, which is what
		// tells the middle cases apart.
		heap.Seek(c.position, SEEK_SET);
		{
			// This binding ends without a Claim although its room has been filled. The bytes lie
			// beyond the stream's length and so do not belong to it.
			DirectIO binding(&heap, c.direction);
			uint8* room = binding.Spare(c.asked);
			ASSERT_EQ(room != nullptr, c.spare);
			if (room != nullptr) {
				// The room is the stream's own memory directly behind its data, so claiming it
				// needs no copy.
				EXPECT_EQ(room, static_cast<const uint8*>(heap.Buffer()) + c.written);
				std::memset(room, 9, c.asked);
			}
		}
		// Unclaimed: the stream is as it was.
		EXPECT_EQ(heap.BufferLength(), c.written);
		EXPECT_EQ(heap.Position(), c.position);
		if (!c.spare)
			continue;
		{
			// Nothing is written this time. The 9s from the first binding are still in the
			// reserved room, and Claim just moves the length and the position over them.
			DirectIO binding(&heap, c.direction);
			ASSERT_NE(binding.Spare(c.asked), nullptr);
			binding.Claim(c.asked);
		}
		EXPECT_EQ(heap.BufferLength(), c.written + c.asked);
		EXPECT_EQ(heap.Position(), off_t(c.written + c.asked));
		const uint8* bytes = static_cast<const uint8*>(heap.Buffer());
		EXPECT_EQ(std::vector<uint8>(bytes + c.written, bytes + c.written + c.asked),
			std::vector<uint8>(c.asked, 9));
	}

	// The binding's own writes come first; the room after them is spare.
	BMallocIO heap;
	ASSERT_EQ(heap.Reserve(64), B_OK);
	DirectIO binding(&heap, DirectIO::kWriting);
	const uint8 four[4] = {1, 2, 3, 4};
	ASSERT_EQ(binding.Write(four, 4), 4);
	// Four of the 64 reserved bytes are used up by the write made through this binding, so 60 are
	// spare and 61 are refused.
	EXPECT_EQ(binding.Spare(60), static_cast<const uint8*>(heap.Buffer()) + 4);
	EXPECT_EQ(binding.Spare(61), nullptr);

	// Neither a caller's memory nor a file's buffer is spare.
	std::vector<uint8> memoryBytes(100, 0);
	BMemoryIO memory(static_cast<void*>(memoryBytes.data()), memoryBytes.size());
	EXPECT_EQ(DirectIO(&memory, DirectIO::kWriting).Spare(1), nullptr);
	const std::string path = TempPath("spare");
	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	// Puts a byte in the file first, so that its buffer is in use when Spare is asked.
	ASSERT_EQ(file.Write(four, 1), 1);
	EXPECT_EQ(DirectIO(&file, DirectIO::kWriting).Spare(1), nullptr);
	unlink(path.c_str());
}

TEST(DirectIO, AFileThroughABindingHoldsWhatItWouldHoldWithout)
{
	for (auto direction : {DirectIO::kReading, DirectIO::kWriting}) {
		SCOPED_TRACE(direction == DirectIO::kReading ? "reading" : "writing");
		const std::string plainPath = TempPath("direct_plain");
		const std::string boundPath = TempPath("direct_bound");
		std::vector<int64> expected, got;
		{
			BFile plain(plainPath.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
			BFile bound(boundPath.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
			ASSERT_EQ(plain.InitCheck(), B_OK);
			ASSERT_EQ(bound.InitCheck(), B_OK);
			expected = MakeCalls(&plain, nullptr, kMixedCalls);
			// Declared after the file it is bound to, so it is destroyed first and can still hand
			// over what it holds before the file closes. The files are opened again below, after
			// that.
			DirectIO binding(&bound, direction);
			got = MakeCalls(&bound, &binding, kMixedCalls);
		}
		EXPECT_EQ(got, expected);
		BFile plain(plainPath.c_str(), B_READ_ONLY), bound(boundPath.c_str(), B_READ_ONLY);
		off_t plainSize = 0, boundSize = 0;
		ASSERT_EQ(plain.GetSize(&plainSize), B_OK);
		ASSERT_EQ(bound.GetSize(&boundSize), B_OK);
		EXPECT_EQ(boundSize, plainSize);
		std::vector<uint8> plainBytes(static_cast<size_t>(plainSize));
		std::vector<uint8> boundBytes(static_cast<size_t>(boundSize));
		// One read for the whole file must return all 160103 bytes, in which the gap the list left
		// shows as zeros.
		EXPECT_EQ(plain.Read(plainBytes.data(), plainBytes.size()), plainSize);
		EXPECT_EQ(bound.Read(boundBytes.data(), boundBytes.size()), boundSize);
		EXPECT_EQ(boundBytes, plainBytes);
		unlink(plainPath.c_str());
		unlink(boundPath.c_str());
	}
}

TEST(File, BufferedOneByteWritesAndReadsRoundTrip)
{
	const std::string path = TempPath("roundtrip");
	{
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		for (int i = 0; i < 200000; i++) {
			const uint8 byte = uint8(i * 31);
			ASSERT_EQ(file.Write(&byte, 1), 1);
		}
		// This write does not fit the buffer. The single bytes still waiting there must reach the
		// file ahead of it, which the reading half confirms.
		const std::vector<uint8> big(100000, 0x42);  // larger than the buffer
		ASSERT_EQ(file.Write(big.data(), big.size()), ssize_t(big.size()));
		// The position counts bytes accepted, whether or not they have left the buffer.
		EXPECT_EQ(file.Position(), 300000);
		EXPECT_EQ(file.Flush(), B_OK);
	}
	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	off_t size = 0;
	ASSERT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 300000);
	for (int i = 0; i < 200000; i++) {
		uint8 byte;
		ASSERT_EQ(file.Read(&byte, 1), 1);
		ASSERT_EQ(byte, uint8(i * 31)) << i;
	}
	std::vector<uint8> rest(200000);
	// Starts where the single-byte reads stopped and asks for 200000 bytes, but the file has
	// 100000 left.
	EXPECT_EQ(file.Read(rest.data(), rest.size()), 100000);
	EXPECT_EQ(rest[99999], 0x42);
	// Rewinding and seeking about, within and outside the buffered bytes.
	uint8 byte;
	// The position is now at the end of the file, far from byte 5, so the buffer has to be filled
	// anew for this read.
	EXPECT_EQ(file.Seek(5, SEEK_SET), 5);
	ASSERT_EQ(file.Read(&byte, 1), 1);
	EXPECT_EQ(byte, uint8(5 * 31));
	EXPECT_EQ(file.Seek(-1, SEEK_END), 299999);
	ASSERT_EQ(file.Read(&byte, 1), 1);
	EXPECT_EQ(byte, 0x42);
	EXPECT_EQ(file.Read(&byte, 1), 0);
	unlink(path.c_str());
}

// Bytes still in the buffer are written when the file is closed, whichever
// way: destroyed, set to another file, or unset.
TEST(File, ClosingWritesTheBufferedBytes)
{
	const std::string other = TempPath("closing_other");
	const struct {
		const char* how;
		// Takes the owning pointer by reference, as the first case destroys the object while the
		// other two keep it and close its file.
		void (*close)(std::unique_ptr<BFile>&, const char* other);
	} cases[] = {
		{"destroyed", [](std::unique_ptr<BFile>& file, const char*) { file.reset(); }},
		{"set to another file", [](std::unique_ptr<BFile>& file, const char* path) {
			 EXPECT_EQ(file->SetTo(path, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE), B_OK);
		 }},
		{"unset", [](std::unique_ptr<BFile>& file, const char*) { file->Unset(); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.how);
		const std::string path = TempPath("closing");
		auto file = std::make_unique<BFile>(path.c_str(),
			B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file->InitCheck(), B_OK);
		// A write of three bytes and one of a single byte, neither followed by Flush, so closing
		// has to bring both to disk in order.
		ASSERT_EQ(file->Write("abc", 3), 3);
		const uint8 byte = 'd';
		ASSERT_EQ(file->Write(&byte, 1), 1);
		c.close(file, other.c_str());

		// In two of the cases the BFile object is still alive at this point, so the bytes must
		// have been written by SetTo or Unset and not by a later destructor.
		BFile written(path.c_str(), B_READ_ONLY);
		ASSERT_EQ(written.InitCheck(), B_OK);
		off_t size = 0;
		ASSERT_EQ(written.GetSize(&size), B_OK);
		EXPECT_EQ(size, 4);
		char bytes[5] = {};
		EXPECT_EQ(written.Read(bytes, 4), 4);
		EXPECT_STREQ(bytes, "abcd");
		unlink(path.c_str());
	}
	unlink(other.c_str());
}

TEST(File, ReadAfterWriteSeesTheWrittenBytes)
{
	const std::string path = TempPath("rw");
	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	ASSERT_EQ(file.Write("hello world", 11), 11);
	// Nothing has been flushed: the same object must find its own unwritten bytes when it turns
	// from writing to reading.
	EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
	char word[6] = {};
	EXPECT_EQ(file.Read(word, 5), 5);
	EXPECT_STREQ(word, "world");
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	// Overwrites one byte of eleven. The next read has to join the new J with the four old bytes
	// behind it.
	ASSERT_EQ(file.Write("J", 1), 1);
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	EXPECT_EQ(file.Read(word, 5), 5);
	EXPECT_STREQ(word, "Jello");
	unlink(path.c_str());
}

TEST(File, OpenFailuresAreNamed)
{
	BFile missing("/nonexistent/dir/file", B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	BFile directory("/tmp", B_READ_ONLY);
	EXPECT_EQ(directory.InitCheck(), B_IS_A_DIRECTORY);
	uint8 byte;
	// A file that failed to open keeps its error, and a read returns that same code instead of a
	// count.
	EXPECT_EQ(missing.Read(&byte, 1), B_ENTRY_NOT_FOUND);
}

TEST(File, AFullDiskIsReportedAtFlush)
{
	// Linux's /dev/full accepts being opened but fails each write for lack of space; systems
	// without it skip the test.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	BFile file("/dev/full", B_WRITE_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Write("x", 1), 1);  // buffered
	EXPECT_EQ(file.Flush(), B_DEVICE_FULL);
	// The failure sticks: a small write that would fit the buffer is now refused with the same
	// error, and so is another Flush.
	EXPECT_EQ(file.Write("y", 1), B_DEVICE_FULL);
	EXPECT_EQ(file.Flush(), B_DEVICE_FULL);
}

}  // namespace
