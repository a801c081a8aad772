/*
 * Checks the helpers that turn picture data into a big-endian bitmap stream: the 32-byte header,
 * the loop that writes rows, the expansion of palette words and the unpacking of bit planes. The
 * stream tests run against ScriptedIO, which records calls and can be told to cut short or fail
 * the n-th one, so status, call count and bytes written can be compared. The colour and plane
 * tests are tables of input and expected bytes.
 */
#include <gtest/gtest.h>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "ScriptedIO.h"
#include "Streams.h"

namespace {

TEST(BitmapHeader, NeochromeBoundsGiveTheDocumentedBytes)
{
	ScriptedIO out;
	int32 height = 0;
	uint32 rowBytes = 0;
	ASSERT_EQ(WriteBitmapHeader(&out, BRect(0, 0, 319, 199), &height, &rowBytes), B_OK);
	// Big-endian fields of four bytes: the 'bits' magic, the bounds as floats (0, 0, 319, 199),
	// row bytes 0x500 = 1280, colour space 8 and data size 0x3E800 = 1280 * 200 = 256000.
	const std::vector<uint8> expected = {
		0x62, 0x69, 0x74, 0x73, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0x43, 0x9F, 0x80, 0x00, 0x43, 0x47, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
		0x00, 0x00, 0x00, 0x08, 0x00, 0x03, 0xE8, 0x00,
	};
	EXPECT_EQ(out.Data(), expected);
	EXPECT_EQ(height, 200);
	EXPECT_EQ(rowBytes, 1280u);
	ASSERT_EQ(out.Writes(), 1);
}

TEST(BitmapHeader, SpectrumBoundsGive199Rows)
{
	ScriptedIO out;
	int32 height = 0;
	uint32 rowBytes = 0;
	ASSERT_EQ(WriteBitmapHeader(&out, BRect(0, 0, 319, 198), &height, &rowBytes), B_OK);
	EXPECT_EQ(height, 199);
	EXPECT_EQ(rowBytes, 1280u);
	const std::vector<uint8>& d = out.Data();
	// Bounds are inclusive, so a bottom of 198 means 199 rows, and the size field must be 199 *
	// 1280.
	EXPECT_EQ((d[28] << 24) | (d[29] << 16) | (d[30] << 8) | d[31], 254720);
}

TEST(BitmapHeader, FailedOrShortWrite)
{
	// An error from Write comes back unchanged, while a short count, even 0, becomes B_ERROR; the
	// missing bytes are not sent in a second call.
	struct Case {
		ssize_t writeResult;
		status_t expected;
	} cases[] = {{-7, -7}, {B_IO_ERROR, B_IO_ERROR}, {0, B_ERROR}, {31, B_ERROR}};
	for (const Case& c : cases) {
		ScriptedIO out;
		if (c.writeResult < 0)
			out.FailWrite(1, status_t(c.writeResult));
		else
			out.ShortWrite(1, size_t(c.writeResult));
		EXPECT_EQ(WriteBitmapHeader(&out, BRect(0, 0, 319, 199)), c.expected)
			<< "write result " << c.writeResult;
		EXPECT_EQ(out.Writes(), 1);
	}
}

TEST(BitmapRows, OneReadOfALineAndOneWriteOfItsRowUntilOneFails)
{
	// Three lines of two bytes to rows of eight: each row is its line's bytes
	// and its number, twice over.
	const std::vector<uint8> lines = {1, 2, 3, 4, 5, 6};
	// The two scripts prepare the source and the output before the run. A short write still counts
	// its bytes, so the second case has 8 + 7 = 15; a line cut short produces no row, hence 2 * 8
	// = 16.
	const struct {
		const char* what;
		void (*in)(ScriptedIO&);
		void (*out)(ScriptedIO&);
		status_t status;
		int writes;    // tried
		size_t bytes;  // written
	} cases[] = {
		{"every row taken", [](ScriptedIO&) {}, [](ScriptedIO&) {}, B_OK, 3, 24},
		{"a row one byte short", [](ScriptedIO&) {}, [](ScriptedIO& o) { o.ShortWrite(2, 7); },
			B_ERROR, 2, 15},
		{"a row not taken", [](ScriptedIO&) {}, [](ScriptedIO& o) { o.ShortWrite(2, 0); },
			B_ERROR, 2, 8},
		{"a failing write", [](ScriptedIO&) {}, [](ScriptedIO& o) { o.FailWrite(2, -42); },
			-42, 2, 8},
		{"the lines end early", [](ScriptedIO& i) { i.ShortRead(3, 1); }, [](ScriptedIO&) {},
			B_ERROR, 2, 16},
		// A line that cannot be read is damage, whatever the stream said.
		{"a failing read", [](ScriptedIO& i) { i.FailRead(2, -7); }, [](ScriptedIO&) {},
			B_ERROR, 1, 8},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ScriptedIO source(lines), out;
		c.in(source);
		c.out(out);
		StreamReader in(&source);
		uint8 row[8];
		EXPECT_EQ(WriteLineRows<2>(in, &out, 3, 8, row,
			[](const uint8* line, int32 y, uint8* pixels) {
				for (int i = 0; i < 8; i += 4) {
					pixels[i] = line[0];
					pixels[i + 1] = line[1];
					pixels[i + 2] = uint8(y);
					pixels[i + 3] = 0;
				}
			}), c.status);
		EXPECT_EQ(out.Writes(), c.writes);
		EXPECT_EQ(out.BytesWritten(), c.bytes);
		for (const ScriptedIO::Call& call : out.Calls())
			EXPECT_EQ(call.size, 8u);
		for (const ScriptedIO::Call& call : source.Calls())
			EXPECT_EQ(call.size, 2u);
		if (c.status == B_OK) {
			EXPECT_EQ(out.Data(), (std::vector<uint8>{1, 2, 0, 0, 1, 2, 0, 0, 3, 4, 1, 0, 3, 4,
				1, 0, 5, 6, 2, 0, 5, 6, 2, 0}));
		}
	}
}

TEST(ExpandSTColor, ChannelsAndScales)
{
	// Bit 3 of a nibble is ignored and the low three bits are multiplied by the scale: 0x0123 at
	// 36 gives red 36, green 72, blue 108.
	struct Case {
		uint16 word;
		uint8 scale;
		PaletteEntry expected;  // blue, green, red
	} cases[] = {
		{0x0777, 36, {252, 252, 252}},
		{0x0777, 34, {238, 238, 238}},
		{0x0FFF, 36, {252, 252, 252}},
		{0xF888, 36, {0, 0, 0}},
		{0x0700, 36, {0, 0, 252}},
		{0x0070, 34, {0, 238, 0}},
		{0x0007, 36, {252, 0, 0}},
		{0x0123, 36, {108, 72, 36}},
		{0x0000, 36, {0, 0, 0}},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(ExpandSTColor(uint8(c.word >> 8), uint8(c.word), c.scale), c.expected)
			<< std::hex << c.word;
	}
}

TEST(PlaneGroup, IndicesFromPlaneWords)
{
	// A group is one big-endian word per plane, plane 0 first, and the top bit is the leftmost
	// pixel. In the last case pixel 0 has the bits 1, 1, 1, 0, so 1 + 2 + 4 = 7, and pixel 8 is
	// set in plane 3 alone, so 8.
	struct Case {
		uint8 group[8];
		uint8 expected[16];
	} cases[] = {
		{{0x80, 0, 0, 0, 0, 0, 0, 0}, {1}},
		{{0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}},
		{{0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
		{{0, 0, 0x80, 0, 0x80, 0, 0, 0}, {6}},
		{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
			{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
		{{0xAA, 0x55, 0xCC, 0x33, 0xF0, 0x0F, 0x00, 0xFF},
			{7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15}},
	};
	for (const Case& c : cases) {
		uint8 indices[16];
		planes::ExpandGroup<4>(c.group, indices);
		for (int j = 0; j < 16; j++)
			EXPECT_EQ(indices[j], c.expected[j]) << "pixel " << j;
	}
	// Fewer planes ignore the bytes of the missing ones.
	const uint8 two[4] = {0x80, 0x01, 0x80, 0x00};
	uint8 indices[16];
	planes::ExpandGroup<2>(two, indices);
	EXPECT_EQ(indices[0], 3);
	EXPECT_EQ(indices[15], 1);
	EXPECT_EQ(indices[1], 0);
}

}  // namespace
