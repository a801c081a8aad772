// Gesso's format test and decoder.
#include <gtest/gtest.h>

#include <random>

#include "ChosenForms.h"
#include "FailingAllocator.h"
#include "Neochrome.h"
#include "Pictures.h"
#include "ScriptedIO.h"
#include "StPictures.h"
#include "TranslatorTemplate.h"

namespace {

using testing_pictures::Bytes;
using testing_pictures::ExpectedPixel;
using testing_pictures::PixelAt;

// Builds sixteen entries whose three levels follow different steps, so that a swap of channels
// shows: entry 1 has levels 1, 3 and 7. Odd entries also get the bits of 0xF888, which lie outside
// the three-bit levels (mask 0x0777) and must not change the decoded colour.
stpictures::Palette16 TestPalette()
{
	stpictures::Palette16 palette{};
	for (int i = 0; i < 16; i++)
		palette[i] = stpictures::STColor(i % 8, (i * 3) % 8, (i * 5 + 2) % 8) | (i & 1 ? 0xF888 : 0);
	return palette;
}

struct Fixture {
	stpictures::Palette16 palette = TestPalette();
	std::vector<uint8> indices = testing_pictures::RandomIndices(320 * 200, 16, 42);
	// Made from the two members above, so it must stay declared after them. A test that changes
	// the palette or the indices later has to call WriteNeochrome again, as this copy does not
	// follow.
	Bytes file = stpictures::WriteNeochrome(palette, indices);
};

TEST(NeochromeFormatTest, AcceptsExactlyTheDocumentedShape)
{
	const Bytes good = Fixture().file;
	struct Case {
		const char* what;
		Bytes file;
		bool accepted;
	} cases[] = {
		{"a real picture", good, true},
		{"zero bytes and a dot, nothing else", [] {
			// The 0xEE filler shows that the length, the first four bytes and the dot at 44 are
			// enough. The length is a 128-byte header and 200 lines of 160 bytes.
			Bytes b(32128, 0xEE);
			b[0] = b[1] = b[2] = b[3] = 0;
			b[44] = '.';
			return b;
		}(), true},
		{"one byte more", [&] { Bytes b = good; b.push_back(0); return b; }(), false},
		{"one byte less", Bytes(good.begin(), good.end() - 1), false},
		{"shorter than the probe", Bytes(good.begin(), good.begin() + 49), false},
		{"empty", Bytes(), false},
		{"byte 0 set", [&] { Bytes b = good; b[0] = 1; return b; }(), false},
		{"byte 3 set", [&] { Bytes b = good; b[3] = 0x80; return b; }(), false},
		{"no dot at 44", [&] { Bytes b = good; b[44] = ' '; return b; }(), false},
		{"empty file name field", stpictures::WriteNeochrome(TestPalette(),
			std::vector<uint8>(64000, 0), {.fileName = false}), false},
	};
	for (const Case& c : cases) {
		ScriptedIO in(c.file);
		EXPECT_EQ(neochrome::IsNeochrome(&in), c.accepted ? B_OK : B_NO_TRANSLATOR) << c.what;
	}
}

TEST(NeochromeDecoder, EveryPixelComesFromItsPaletteEntry)
{
	Fixture f;
	ScriptedIO in(f.file), out;
	ASSERT_EQ(neochrome::Decode(&in, &out), B_OK);
	const Bytes& s = out.Data();
	// The 32-byte header and 320 × 200 pixels of four bytes.
	ASSERT_EQ(s.size(), 256032u);
	for (int y = 0; y < 200; y++) {
		for (int x = 0; x < 320; x++) {
			uint8 expected[4];
			ExpectedPixel(f.palette[f.indices[y * 320 + x]], 36, expected);
			ASSERT_EQ(0, std::memcmp(PixelAt(s, x, y, 1280), expected, 4))
				<< "pixel " << x << "," << y;
		}
	}
	// 32 single-byte palette reads, 200 line reads, one write a row.
	EXPECT_EQ(in.Reads(), 32 + 200);
	EXPECT_EQ(out.Writes(), 1 + 200);
	// Calls() counts from 0, so entry 1 is row 0's write, behind the header's. FailWrite and
	// ShortWrite count from 1.
	EXPECT_EQ(out.Calls()[1].size, 1280u);
}

// Every form of the row filling this processor runs (the vector forms where
// it has their instructions, the portable one everywhere) against the planes
// worked out pixel by pixel, on lines and tables that use every bit. The
// line lies in a buffer of its exact size, so that a form reading beyond it
// shows under AddressSanitizer.
TEST(NeochromeDecoder, EveryRowFillerFormGivesThePlanesColours)
{
	const auto forms = neochrome::RunnableRowFillers();
	ASSERT_FALSE(forms.empty());
	EXPECT_STREQ(forms.back().name, "portable");

	// A fixed seed, so that a failing line comes back on the next run.
	std::mt19937 random(5);
	for (int line = 0; line < 40; line++) {
		Bytes groups(160);
		for (uint8& byte : groups)
			byte = uint8(line == 0 ? 0xFF : line == 1 ? 0 : random());
		// Random bytes use all eight bits of a table entry, where a real palette would give each
		// channel just eight levels.
		neochrome::ChannelTables tables;
		for (int i = 0; i < 16; i++) {
			tables.blue[i] = uint8(random());
			tables.green[i] = uint8(random());
			tables.red[i] = uint8(random());
		}
		// Starts as zeros and the loop sets three bytes a pixel, so the fourth is expected to be
		// 0.
		Bytes expected(1280);
		for (int x = 0; x < 320; x++) {
			const int index = testing_pictures::FourPlaneIndex(groups.data(), x);
			expected[4 * x] = tables.blue[index];
			expected[4 * x + 1] = tables.green[index];
			expected[4 * x + 2] = tables.red[index];
		}
		for (const neochrome::RowFillerForm& form : forms) {
			// Filled with 0xAA so that a byte the form leaves unwritten, the fourth included,
			// fails the comparison.
			Bytes pixels(1280, 0xAA);
			form.run(groups.data(), tables, pixels.data());
			ASSERT_EQ(pixels, expected) << form.name << ", line " << line;
		}
	}
}

// The forms that run are those the processor allows, the widest first: the
// decoder takes the first.
TEST(NeochromeDecoder, RunsTheWidestFormTheProcessorAllows)
{
	// Names and order both count in the comparison: a form that is added, renamed or moved in the
	// decoder needs the same change here.
	const std::vector<std::string> built = {
#if defined(__x86_64__) || defined(__i386__)
		"AVX-512 VBMI GFNI", "AVX-512 VBMI", "AVX2",
#endif
#if defined(__x86_64__) && !defined(__clang__)
		"SSSE3",  // GCC's copy of the portable form
#endif
		"portable"};
	EXPECT_EQ(testing_forms::Names(neochrome::RunnableRowFillers()),
		testing_forms::ExpectedRunnable(built));
}

TEST(NeochromeDecoder, WhiteIsFCAndTheFourthByteZero)
{
	stpictures::Palette16 palette{};
	palette[5] = 0x0777;
	ScriptedIO in(stpictures::WriteNeochrome(palette, std::vector<uint8>(64000, 5))), out;
	ASSERT_EQ(neochrome::Decode(&in, &out), B_OK);
	// The top level, 7, comes out as 252 and not 255: 7 times the 36 that the pixel test above
	// passes to ExpectedPixel.
	const uint8 white[4] = {0xFC, 0xFC, 0xFC, 0x00};
	EXPECT_EQ(0, std::memcmp(PixelAt(out.Data(), 0, 0, 1280), white, 4));
	EXPECT_EQ(0, std::memcmp(PixelAt(out.Data(), 319, 199, 1280), white, 4));
}

TEST(NeochromeDecoder, DecodesWhateverTheStreamHoldsWithoutTheFormatTest)
{
	Bytes file = Fixture().file;
	file[0] = 0xFF;           // would fail the format test
	file.resize(40000, 0xAB);  // a longer stream converts, its excess unread
	ScriptedIO in(file), out;
	EXPECT_EQ(neochrome::Decode(&in, &out), B_OK);
	EXPECT_EQ(out.Data().size(), 256032u);
	// Reading ends after 128 + 200 × 160 bytes, leaving the 7,872 added ones.
	EXPECT_EQ(in.Position(), 32128);
}

TEST(NeochromeDecoder, HeaderIsTheDocumentedOne)
{
	ScriptedIO in(Fixture().file), out;
	ASSERT_EQ(neochrome::Decode(&in, &out), B_OK);
	const Bytes header(out.Data().begin(), out.Data().begin() + 32);
	// Compared as raw bytes, so the order of the fields and the byte order within them are both
	// fixed, whatever the processor's own.
	EXPECT_EQ(header, (Bytes{0x62, 0x69, 0x74, 0x73, 0, 0, 0, 0, 0, 0, 0, 0, 0x43, 0x9F,
		0x80, 0, 0x43, 0x47, 0, 0, 0, 0, 5, 0, 0, 0, 0, 8, 0, 3, 0xE8, 0}));
}

TEST(NeochromeDecoder, TruncatedInputKeepsTheCompleteRows)
{
	Bytes file = Fixture().file;
	// Past the 128-byte header this leaves 19,872 bytes: 124 lines of 160 and 32 bytes of the
	// next, which must not produce a row.
	file.resize(20000);
	ScriptedIO in(file), out;
	EXPECT_EQ(neochrome::Decode(&in, &out), B_ERROR);
	EXPECT_EQ(out.Data().size(), 32u + 124u * 1280u);  // 158752
}

// Calls are numbered from 1. Write 1 is the header and row n is write n + 2; reads 1 to 32 are the
// palette and row n is read n + 33. A failed write's own status is passed on, while a short write
// or any failed row read gives B_ERROR.
TEST(NeochromeDecoder, FailureTable)
{
	const Bytes file = Fixture().file;
	struct Case {
		const char* what;
		void (*script)(ScriptedIO& in, ScriptedIO& out);
		status_t expected;
		// Includes what a short write took: for row 3 that is 32 + 3840 + 1279 = 5151 bytes.
		size_t written;
		// Shows that decoding stops at the failure. It is 0 for the header cases because the
		// header is written before the palette is read.
		int inputReads;
	} cases[] = {
		{"header write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(1, -77); },
			-77, 0, 0},
		{"header write takes 31", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 31); },
			B_ERROR, 31, 0},
		{"header write takes nothing", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 0); },
			B_ERROR, 0, 0},
		{"row 0 read comes short", [](ScriptedIO& in, ScriptedIO&) { in.ShortRead(33, 159); },
			B_ERROR, 32, 33},
		{"row 5 read fails", [](ScriptedIO& in, ScriptedIO&) { in.FailRead(38, B_IO_ERROR); },
			B_ERROR, 32 + 5 * 1280, 38},
		{"row 3 write takes 1279", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(5, 1279); },
			B_ERROR, 32 + 3 * 1280 + 1279, 32 + 4},
		{"row 10 write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(12, -1234); },
			-1234, 32 + 10 * 1280, 32 + 11},
		{"row 0 write takes nothing", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(2, 0); },
			B_ERROR, 32, 33},
	};
	for (const Case& c : cases) {
		ScriptedIO in(file), out;
		c.script(in, out);
		EXPECT_EQ(neochrome::Decode(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.BytesWritten(), c.written) << c.what;
		EXPECT_EQ(in.Reads(), c.inputReads) << c.what;
	}
}

TEST(NeochromeDecoder, NoRowBufferLeavesTheHeaderAlone)
{
	ScriptedIO in(Fixture().file), out;
	// Set up after the input is built, so that the input's own allocations do not use up the
	// failure. The results fix the order of the steps: header written, buffer allocated, then
	// palette read.
	AllocationFailure fail(1);
	EXPECT_EQ(neochrome::Decode(&in, &out), B_NO_MEMORY);
	EXPECT_EQ(out.Data().size(), 32u);
	EXPECT_EQ(in.Reads(), 0);
}

TEST(NeochromeDecoder, UnreadablePaletteBytesGiveBlackAndTheConversionGoesOn)
{
	Fixture f;
	f.indices.assign(64000, 0);
	f.indices[1] = 1;
	// Both colours would be white, so black can come only from the failed reads. One byte of each
	// entry still reads well, yet the whole entry must turn black, not just the channels in the
	// lost byte.
	f.palette[0] = 0x0777;
	f.palette[1] = 0x0777;
	// Written anew because f.file still holds the palette and indices from before the changes.
	ScriptedIO in(stpictures::WriteNeochrome(f.palette, f.indices)), out;
	in.FailRead(1, B_IO_ERROR);  // colour 0's high byte
	in.ShortRead(4, 0);          // colour 1's low byte
	ASSERT_EQ(neochrome::Decode(&in, &out), B_OK);
	const uint8 black[4] = {0, 0, 0, 0};
	EXPECT_EQ(0, std::memcmp(PixelAt(out.Data(), 0, 0, 1280), black, 4));
	EXPECT_EQ(0, std::memcmp(PixelAt(out.Data(), 1, 0, 1280), black, 4));
}

TEST(NeochromeThroughTheHooks, IdentifyThenTranslate)
{
	Fixture f;
	ScriptedIO in(f.file), direct, viaHooks;
	translator_info info;
	ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_OK);
	// Uses the stream Identify has already read from and the info it filled. The output must equal
	// a direct decode of a fresh stream, so the position Identify leaves behind must not affect
	// the picture.
	ASSERT_EQ(Translate(&in, &info, nullptr, 0, &viaHooks), B_OK);
	ScriptedIO again(f.file);
	ASSERT_EQ(neochrome::Decode(&again, &direct), B_OK);
	EXPECT_EQ(viaHooks.Data(), direct.Data());
}

}  // namespace
