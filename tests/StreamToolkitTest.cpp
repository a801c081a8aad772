// TranslatorTemplate's reader, writer and run-length expander, on scripted
// streams (every call made on the stream) and on the platform's own streams
// (served from their buffers): the same calls, the same results.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <DataIO.h>

#include "PlaneGroup.h"
#include "RunLength.h"
#include "ScriptedIO.h"
#include "Streams.h"

namespace {

TEST(StreamReader, KeepsTheFirstFailureAndCallsNothingUntilResumed)
{
	const struct {
		const char* what;
		void (*script)(ScriptedIO&);
		status_t status;
		status_t refusal;  // what a format test answers
	} cases[] = {
		{"a short read", [](ScriptedIO& io) { io.ShortReadByOne(2); }, B_ERROR, B_NO_TRANSLATOR},
		{"a failing read", [](ScriptedIO& io) { io.FailRead(2, -7); }, -7, -7},
		{"a read that fails with B_ERROR", [](ScriptedIO& io) { io.FailRead(2, B_ERROR); },
			B_ERROR, B_ERROR},
		{"the end of the data", [](ScriptedIO& io) { io.ShortRead(2, 0); }, B_ERROR,
			B_NO_TRANSLATOR},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ScriptedIO io(std::vector<uint8>(16, 5));
		c.script(io);
		StreamReader in(&io);
		uint8 bytes[4];
		EXPECT_TRUE(in.Read(bytes, 2));
		EXPECT_FALSE(in.Read(bytes, 2));
		EXPECT_EQ(in.Status(), c.status);
		EXPECT_EQ(in.Refusal(), c.refusal);
		EXPECT_FALSE(in.Next(bytes[0]));
		EXPECT_FALSE(in.NextBytes(bytes, 3));
		EXPECT_EQ(io.Reads(), 2) << "no read once a failure is kept";
		EXPECT_EQ(in.Taken(), 2u);
		in.Resume();
		EXPECT_TRUE(in.Next(bytes[0]));
		EXPECT_EQ(in.Status(), B_OK);
		EXPECT_EQ(io.Reads(), 3);
		EXPECT_EQ(in.Refusal(), B_NO_TRANSLATOR) << "a resumed failure is forgotten";
	}
}

TEST(StreamReader, ReadUpToTakesWhatComesUntilTheEnd)
{
	const std::vector<uint8> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	const struct {
		const char* what;
		size_t asked;
		void (*script)(ScriptedIO&);
		size_t got;
		int reads;
		status_t status;
	} cases[] = {
		{"more than there is", 20, [](ScriptedIO&) {}, 9, 2, B_OK},
		{"exactly what there is", 9, [](ScriptedIO&) {}, 9, 1, B_OK},
		{"less than there is", 4, [](ScriptedIO&) {}, 4, 1, B_OK},
		{"brought in pieces", 20,
			[](ScriptedIO& io) { io.ShortRead(1, 2); io.ShortRead(2, 3); }, 9, 4, B_OK},
		{"a failure after a piece", 20,
			[](ScriptedIO& io) { io.ShortRead(1, 2); io.FailRead(2, -9); }, 2, 2, -9},
		{"a failure at once", 20, [](ScriptedIO& io) { io.FailRead(1, -9); }, 0, 1, -9},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ScriptedIO io(data);
		c.script(io);
		StreamReader in(&io);
		uint8 bytes[20] = {};
		EXPECT_EQ(in.ReadUpTo(bytes, c.asked), c.got);
		EXPECT_EQ(std::vector<uint8>(bytes, bytes + c.got),
			std::vector<uint8>(data.begin(), data.begin() + long(c.got)));
		EXPECT_EQ(io.Reads(), c.reads);
		EXPECT_EQ(in.Status(), c.status);
		EXPECT_EQ(in.Refusal(), c.status == B_OK ? B_NO_TRANSLATOR : c.status);
		EXPECT_EQ(in.Taken(), c.got);
	}
}

TEST(StreamReader, NextBytesIsOneReadOfOneByteEach)
{
	std::vector<uint8> data = {1, 2, 3, 4, 5, 6};
	// On a scripted stream: six calls, and the fourth fails.
	ScriptedIO scripted(data);
	scripted.FailRead(4, -3);
	StreamReader fromScript(&scripted);
	uint8 bytes[6] = {};
	EXPECT_FALSE(fromScript.NextBytes(bytes, 6));
	EXPECT_EQ(fromScript.Status(), -3);
	EXPECT_EQ(scripted.Reads(), 4);
	for (const ScriptedIO::Call& call : scripted.Calls())
		EXPECT_EQ(call.size, 1u);
	EXPECT_EQ(std::vector<uint8>(bytes, bytes + 3), std::vector<uint8>({1, 2, 3}));

	// On a platform stream: the same bytes and the same position, also where
	// the data end inside the run.
	BMemoryIO memory(static_cast<const void*>(data.data()), data.size());
	{
		StreamReader in(&memory);
		uint8 got[4] = {};
		EXPECT_TRUE(in.NextBytes(got, 4));
		EXPECT_EQ(std::vector<uint8>(got, got + 4), std::vector<uint8>({1, 2, 3, 4}));
		EXPECT_FALSE(in.NextBytes(got, 4));
		EXPECT_EQ(in.Status(), B_ERROR);
		EXPECT_EQ(got[0], 5);
		EXPECT_EQ(got[1], 6);
		EXPECT_EQ(in.Taken(), 6u);
	}
	EXPECT_EQ(memory.Position(), 6);
}

TEST(StreamReader, LengthWithinBounds)
{
	const struct {
		size_t length;
		off_t shortest, longest;
		bool within;
	} cases[] = {
		{10, 10, 10, true}, {9, 10, 10, false}, {11, 10, 10, false},
		{10, 8, 12, true}, {12, 8, 12, true}, {13, 8, 12, false}, {7, 8, 12, false},
		{0, 0, 5, true}, {6, 0, 5, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.length << " in " << c.shortest << "-" << c.longest);
		ScriptedIO scripted(std::vector<uint8>(c.length, 1));
		StreamReader in(&scripted);
		EXPECT_EQ(in.LengthWithin(c.shortest, c.longest), c.within);
		EXPECT_EQ(in.Status(), B_OK) << "the answering read is not kept as a failure";
		const std::vector<uint8> bytes(c.length, 1);
		BMemoryIO memory(static_cast<const void*>(bytes.data()), bytes.size());
		StreamReader fromMemory(&memory);
		EXPECT_EQ(fromMemory.LengthWithin(c.shortest, c.longest), c.within);
	}

	// A read that fails tells nothing of the length: it is kept, whichever
	// bound it was to answer, and the answer is no.
	const struct {
		size_t length;
		off_t shortest, longest;
		int failingRead;
	} failing[] = {
		{10, 10, 10, 1}, {10, 10, 10, 2}, {10, 8, 12, 1}, {10, 8, 12, 2}, {3, 0, 5, 1},
	};
	for (const auto& c : failing) {
		SCOPED_TRACE(testing::Message() << c.length << " in " << c.shortest << "-" << c.longest
			<< ", read " << c.failingRead << " failing");
		ScriptedIO scripted(std::vector<uint8>(c.length, 1));
		scripted.FailRead(c.failingRead, B_IO_ERROR);
		StreamReader in(&scripted);
		EXPECT_FALSE(in.LengthWithin(c.shortest, c.longest));
		EXPECT_EQ(in.Status(), B_IO_ERROR);
		EXPECT_EQ(scripted.Reads(), c.failingRead);
	}
}

TEST(StreamWriter, WritesAllOrReturnsTheWritesStatus)
{
	const struct {
		const char* what;
		void (*script)(ScriptedIO&);
		status_t status;
	} cases[] = {
		{"taken", [](ScriptedIO&) {}, B_OK},
		{"one byte short", [](ScriptedIO& io) { io.ShortWriteByOne(1); }, -42},
		{"nothing taken", [](ScriptedIO& io) { io.ShortWrite(1, 0); }, -42},
		{"failing", [](ScriptedIO& io) { io.FailWrite(1, -9); }, -9},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ScriptedIO io;
		c.script(io);
		StreamWriter out(&io);
		EXPECT_EQ(out.Write("abcd", 4, -42), c.status);
		EXPECT_EQ(io.Writes(), 1);
		EXPECT_EQ(out.Room(), 0u) << "a scripted stream has no buffer to serve from";
	}
	// Within the room of a platform stream, Put is Write.
	BMallocIO heap;
	ASSERT_EQ(heap.Reserve(8), B_OK);
	{
		StreamWriter out(&heap);
		ASSERT_EQ(out.Room(), 8u);
		out.Put("ab", 2);
		EXPECT_EQ(out.Write("cd", 2), B_OK);
		out.Put("ef", 2);
		EXPECT_EQ(out.Room(), 2u);
		EXPECT_EQ(out.Write("ghij", 4), B_OK);  // past the room: the stream grows
	}
	ASSERT_EQ(heap.BufferLength(), 10u);
	EXPECT_EQ(std::string(static_cast<const char*>(heap.Buffer()), 10), "abcdefghij");
	EXPECT_EQ(heap.Position(), 10);
}

TEST(StreamWriter, WriteMadeIsOneWriteOfWhatIsMade)
{
	auto make = [](uint8* bytes) {
		for (int i = 0; i < 6; i++)
			bytes[i] = uint8('a' + i);
	};
	// Without a buffer to make it in: made in the scratch, one Write of it.
	ScriptedIO scripted;
	scripted.FailWrite(2, -4);
	{
		StreamWriter out(&scripted);
		uint8 scratch[6] = {};
		EXPECT_EQ(out.WriteMade(6, scratch, make), B_OK);
		EXPECT_EQ(scratch[5], 'f');
		EXPECT_EQ(out.WriteMade(6, scratch, make), -4);
	}
	EXPECT_EQ(scripted.Writes(), 2);
	EXPECT_EQ(scripted.Calls()[0].size, 6u);

	// With room, made in the stream's buffer; past the room, written.
	BMallocIO heap;
	ASSERT_EQ(heap.Reserve(8), B_OK);
	{
		StreamWriter out(&heap);
		uint8 scratch[6] = {};
		EXPECT_EQ(out.WriteMade(6, scratch, make), B_OK);
		EXPECT_EQ(scratch[0], 0) << "made in place";
		EXPECT_EQ(out.WriteMade(6, scratch, make), B_OK);
		EXPECT_EQ(scratch[0], 'a');
	}
	ASSERT_EQ(heap.BufferLength(), 12u);
	EXPECT_EQ(std::string(static_cast<const char*>(heap.Buffer()), 12), "abcdefabcdef");
	EXPECT_EQ(heap.Position(), 12);
}

// One plane of 16 pixels (two bytes) from coded bytes, as each coding
// expands them.
struct Expansion {
	status_t status;
	std::vector<uint8> planeBytes;  // what the pixels' bits read back as
	int reads;
};

Expansion Expand(const std::vector<uint8>& coded, const planes::RunCoding& coding)
{
	ScriptedIO io(coded);
	StreamReader in(&io);
	uint8 indices[24] = {};  // room for one byte past the plane's end
	planes::PlaneCursor cursor(indices, 0, 16, coding.dropsOverrun ? 16 : 24);
	Expansion e{planes::ExpandRuns(in, coding, cursor), {}, io.Reads()};
	for (int byte = 0; byte < 3; byte++) {
		uint8 value = 0;
		for (int k = 0; k < 8; k++)
			value = uint8(value << 1 | indices[8 * byte + k]);
		e.planeBytes.push_back(value);
	}
	return e;
}

TEST(ExpandRuns, TheCodingsDifferInRepeatBaseMinus128AndOverrun)
{
	constexpr planes::RunCoding kDegas = {1, true, true};
	constexpr planes::RunCoding kSpectrum = {2, false, false};
	const struct {
		const char* what;
		std::vector<uint8> coded;
		planes::RunCoding coding;
		Expansion expected;
	} cases[] = {
		{"a literal run", {0x01, 0xA5, 0x3C}, kDegas, {B_OK, {0xA5, 0x3C, 0}, 3}},
		{"a repeat run, base 1", {0xFF, 0x81}, kDegas, {B_OK, {0x81, 0x81, 0}, 2}},
		{"a repeat run, base 2: three bytes, the third beyond", {0xFF, 0x81}, kSpectrum,
			{B_OK, {0x81, 0x81, 0x81}, 2}},
		{"-128 does nothing", {0x80, 0x80, 0xFF, 0x0F}, kDegas, {B_OK, {0x0F, 0x0F, 0}, 4}},
		{"-128 is damage", {0x80, 0xFF, 0x0F}, kSpectrum, {B_ERROR, {0, 0, 0}, 1}},
		{"an overrun is read to its end and dropped", {0x02, 1, 2, 3, 0x00, 9}, kDegas,
			{B_OK, {1, 2, 0}, 4}},
		{"an overrun is damage once its byte is read", {0x03, 1, 2, 3, 4, 5}, kSpectrum,
			{B_ERROR, {1, 2, 3}, 5}},
		// nothing of a run cut short is placed
		{"the input ends inside a run", {0x00, 7, 0x02, 1}, kDegas, {B_ERROR, {7, 0, 0}, 5}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const Expansion got = Expand(c.coded, c.coding);
		EXPECT_EQ(got.status, c.expected.status);
		EXPECT_EQ(got.planeBytes, c.expected.planeBytes);
		EXPECT_EQ(got.reads, c.expected.reads);
	}
}

// The runs a reader takes from a stream's buffer where they lie (a
// BMemoryIO) against the same runs read one byte at a time (a scripted
// stream): random runs of both codings, into cursor after cursor from one
// reader as the decoders make them, some cut short, some passing a cursor's
// end. The same status and the same bytes placed as the codings' rule
// gives, the same bytes read, and the stream left at the same place.
struct RunsOutcome {
	status_t status = B_OK;
	std::vector<uint8> placed;
	uint64 taken = 0;
	off_t position = 0;
};

RunsOutcome ExpandCursors(BPositionIO* io, const planes::RunCoding& coding, bool planeCursors,
	int32 full, int32 end, int32 cursors)
{
	RunsOutcome o;
	std::vector<uint8> bytes(size_t(cursors) * end * 8 + planes::kRunBlock, 0);
	{
		StreamReader in(io);
		for (int32 k = 0; k < cursors && o.status == B_OK; k++) {
			if (planeCursors) {
				planes::PlaneCursor cursor(bytes.data() + 8 * end * k, 2, 8 * full, 8 * end);
				o.status = planes::ExpandRuns(in, coding, cursor);
			} else {
				// Each cursor's bytes are taken before the next one writes.
				planes::ByteCursor cursor(bytes.data() + end * k, full, end);
				o.status = planes::ExpandRuns(in, coding, cursor);
				o.placed.insert(o.placed.end(), bytes.begin() + end * k,
					bytes.begin() + end * k + (end - cursor.Room()));
			}
		}
		o.taken = in.Taken();
	}
	if (planeCursors)
		o.placed = bytes;
	o.position = io->Position();
	return o;
}

// The same by the codings' rule, run by run: the status and the bytes
// placed (for plane cursors, each byte's pixels at plane 2's weight).
RunsOutcome ByTheRule(const std::vector<uint8>& coded, const planes::RunCoding& coding,
	bool planeCursors, int32 full, int32 end, int32 cursors)
{
	RunsOutcome o;
	std::vector<uint8> indices(size_t(cursors) * end * 8 + planes::kRunBlock, 0);
	size_t at = 0;
	for (int32 k = 0; k < cursors && o.status == B_OK; k++) {
		std::vector<uint8> bytes;
		while (o.status == B_OK && int32(bytes.size()) < full) {
			if (at == coded.size()) {
				o.status = B_ERROR;
				break;
			}
			const planes::Run run = planes::RunOf(coded[at++], coding);
			if (run.kind == planes::Run::kDamage)
				o.status = B_ERROR;
			if (run.kind == planes::Run::kDamage || run.kind == planes::Run::kNoOp)
				continue;
			const bool literal = run.kind == planes::Run::kLiteral;
			const int32 placed = std::min(run.length, end - int32(bytes.size()));
			const bool overrun = placed < run.length && !coding.dropsOverrun;
			// A run cut short places nothing; an overrun is read up to its
			// first byte too many.
			const size_t read = !literal ? 1 : overrun ? size_t(placed) + 1 : size_t(run.length);
			if (coded.size() - at < read) {
				o.status = B_ERROR;
				break;
			}
			for (int32 n = 0; n < placed; n++)
				bytes.push_back(coded[at + (literal ? n : 0)]);
			at += read;
			if (overrun)
				o.status = B_ERROR;
		}
		for (size_t i = 0; i < bytes.size(); i++) {
			for (int32 pixel = 0; pixel < 8; pixel++) {
				indices[8 * (end * k + i) + pixel]
					= (bytes[i] & st::PixelBit(pixel)) != 0 ? 4 : 0;
			}
		}
		if (!planeCursors)
			o.placed.insert(o.placed.end(), bytes.begin(), bytes.end());
	}
	if (planeCursors)
		o.placed = indices;
	return o;
}

TEST(ExpandRuns, FromTheStreamsBufferAsByteByByte)
{
	constexpr planes::RunCoding kDegas = {1, true, true};
	constexpr planes::RunCoding kSpectrum = {2, false, false};
	std::mt19937 random(5);
	for (const planes::RunCoding& coding : {kDegas, kSpectrum}) {
		for (bool planeCursors : {false, true}) {
			for (int trial = 0; trial < 200; trial++) {
				// Cursors the size of a Degas share, or of a plane with a
				// spare stretch past its full mark.
				const bool shares = trial % 2 == 0;
				const int32 full = shares ? 40 : 300, end = shares ? 40 : 340;
				const int32 cursors = shares ? 12 : 3;
				std::vector<uint8> coded;
				for (int32 made = 0; made < cursors * (end + 128);) {
					// Mostly short runs, as pictures have them, and the
					// longest of each kind.
					const uint32 pick = random() % 100;
					uint8 control;
					if (pick < 2)
						control = 0x80;
					else if (pick < 50)
						control = uint8(pick < 40 ? random() % 8 : pick < 47 ? random() % 128 : 0x7F);
					else
						control = uint8(pick < 85 ? -1 - int(random() % 8)
							: pick < 95 ? -1 - int(random() % 127) : 0x81);
					coded.push_back(control);
					const planes::Run run = planes::RunOf(control, coding);
					for (int32 n = 0; n < run.DataBytes(); n++)
						coded.push_back(uint8(random()));
					made += run.length;
				}
				if (trial % 4 == 1)
					coded.resize(random() % coded.size());
				SCOPED_TRACE(testing::Message() << "coding " << coding.repeatBase << ", "
					<< (planeCursors ? "plane" : "byte") << " cursors, trial " << trial);

				ScriptedIO scripted(coded);
				const RunsOutcome byByte = ExpandCursors(&scripted, coding, planeCursors, full,
					end, cursors);
				BMemoryIO memory(static_cast<const void*>(coded.data()), coded.size());
				const RunsOutcome inPlace = ExpandCursors(&memory, coding, planeCursors, full,
					end, cursors);
				const RunsOutcome rule = ByTheRule(coded, coding, planeCursors, full, end, cursors);
				EXPECT_EQ(byByte.status, rule.status);
				EXPECT_EQ(byByte.placed, rule.placed);
				EXPECT_EQ(inPlace.status, byByte.status);
				EXPECT_EQ(inPlace.placed, byByte.placed);
				EXPECT_EQ(inPlace.taken, byByte.taken);
				EXPECT_EQ(inPlace.position, byByte.position);
				// Every call a Read of one byte, each byte taken one of them.
				uint64 brought = 0;
				for (const ScriptedIO::Call& call : scripted.Calls()) {
					EXPECT_EQ(call.size, 1u);
					brought += call.result == 1;
				}
				EXPECT_EQ(brought, byByte.taken);
			}
		}
	}
}

}  // namespace
