// Easel's format test, its decoder on uncompressed pictures, its ways out on
// damaged input and failing streams, and its identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "DegasFixtures.h"
#include "FailingAllocator.h"
#include "ScriptedIO.h"
#include "TranslatorTemplate.h"

namespace {

using namespace degas_fixtures;
using testing_pictures::PixelAt;

// ---- The format test.

TEST(DegasFormatTest, BoundsOfLengthFlagsAndResolution)
{
	// The three resolutions share one image size: 320 * 200 * 4 / 8, 640 * 200 * 2 / 8 and 640 *
	// 400 / 8 are each 32000 bytes. With 34 bytes in front that makes 32034, and a trailer of up
	// to 32 bytes makes at most 32066; the lengths on both sides of these bounds are tried below.
	const Bytes plain = Picture(DegasResolution::kLow).File({.trailer = false});
	ASSERT_EQ(plain.size(), 32034u);
	auto resized = [&](size_t size) {
		Bytes b = plain;
		// Growth is filled with 0x5A rather than zeros, so an accepted length also shows that the
		// trailer's contents play no part.
		b.resize(size, 0x5A);
		return b;
	};
	auto with = [&](size_t offset, uint8 value) {
		Bytes b = plain;
		b[offset] = value;
		return b;
	};
	// Behind the 34 header bytes are 16 zeros, that is eight literal runs of one byte, far from
	// the 32000 an image needs.
	Bytes compressed50(50, 0);
	compressed50[0] = 0x80;
	// Incompressible: every share one literal run, 32866 bytes in all.
	const Bytes packed = Picture(DegasResolution::kLow).File({.compressed = true});
	// 200 lines of 4 shares, 41 coded bytes each, plus 34 and the 32 of the trailer. Rounded up to
	// a multiple of 128 this is 32896, the longest compressed length accepted below.
	ASSERT_EQ(packed.size(), 32866u);
	auto resizedCompressed = [&](size_t size) {
		Bytes b = packed;
		b.resize(size);
		return b;
	};
	// A .pfb font: segment marker 0x80, type 1 (ASCII), a little-endian
	// length, then the PostScript text; fonts run to tens of kilobytes.
	Bytes font = {0x80, 0x01, 0x10, 0x8B, 0x00, 0x00};
	// The bytes 0x80 0x01 also mean compressed medium resolution, so the first two bytes alone
	// would let the font through; it has to be refused on other grounds.
	for (const char c : std::string("%!PS-AdobeFont-1.0: NimbusSans-Regular 1.00"))
		font.push_back(uint8(c));
	font.resize(70000, ' ');
	struct Case {
		const char* what;
		Bytes file;
		bool accepted;
	} cases[] = {
		{"uncompressed, no trailer: 32034", plain, true},
		{"uncompressed, full trailer: 32066", resized(32066), true},
		{"uncompressed, short trailer: 32050", resized(32050), true},
		{"one image byte missing: 32033", resized(32033), false},
		{"one byte past the trailer: 32067", resized(32067), false},
		{"empty", Bytes(), false},
		{"shorter than the probe", resized(49), false},
		{"compressed, 50 bytes: runs too few to fill the image", compressed50, false},
		{"compressed, 49 bytes", Bytes(compressed50.begin(), compressed50.end() - 1), false},
		{"compressed, padded to the block: 32896", resizedCompressed(32896), true},
		{"compressed, one byte past the block: 32897", resizedCompressed(32897), false},
		{"compressed, 40000 bytes", resizedCompressed(40000), false},
		{"a Type 1 font: 0x80 0x01 and a segment length", font, false},
		{"flags 0x01", with(0, 0x01), false},
		{"flags 0x40", with(0, 0x40), false},
		{"flags 0x81", with(0, 0x81), false},
		{"resolution 1", with(1, 1), true},
		{"resolution 2", with(1, 2), true},
		{"resolution 3", with(1, 3), false},
		{"resolution 0x80, unsigned", with(1, 0x80), false},
		{"compressed, resolution 3", [&] { Bytes b = packed; b[1] = 3; return b; }(), false},
	};
	for (const Case& c : cases) {
		ScriptedIO in(c.file);
		EXPECT_EQ(degas::IsDegas(&in), c.accepted ? B_OK : B_NO_TRANSLATOR) << c.what;
	}
}

TEST(DegasFormatTest, ACompressedCandidateIsReadInOneGoAndHeldOnTheHeap)
{
	const Bytes packed = Picture(DegasResolution::kHigh).File({.compressed = true});
	ScriptedIO in(packed);
	ASSERT_EQ(degas::IsDegas(&in), B_OK);
	// The probe, then the rest up to one byte past the longest file.
	ASSERT_EQ(in.Reads(), 3);
	// Asking for one byte more than the longest file allowed lets a file that is too long give
	// itself away without being read to its end.
	EXPECT_EQ(in.Calls()[1].size, size_t(degas::kLongestCompressedFile) + 1 - 50);
	// The second read brought less than was asked, which a stream may also do in mid-file, so a
	// further read returning 0 has to confirm the end.
	EXPECT_EQ(in.Calls()[2].result, 0);

	// A stream that brings its bytes in pieces is read on to the end.
	ScriptedIO pieces(packed);
	pieces.ShortRead(2, 1000);
	pieces.ShortRead(3, 7);
	EXPECT_EQ(degas::IsDegas(&pieces), B_OK);

	ScriptedIO starved(packed);
	// Armed after the picture and the stream are built, so the refused allocation is that of the
	// format test itself. The single read shows that the probe comes before the buffer.
	AllocationFailure fail(1);
	EXPECT_EQ(degas::IsDegas(&starved), B_NO_MEMORY);
	EXPECT_EQ(AllocationFailure::Refused(), 1);
	EXPECT_EQ(starved.Reads(), 1);
}

// ---- Uncompressed pictures.

TEST(DegasDecoder, EveryPixelComesFromItsPaletteEntryInAllResolutions)
{
	for (DegasResolution r : kResolutions) {
		const Picture picture(r);
		const Conversion c = Convert(picture.File());
		ASSERT_EQ(c.status, B_OK) << NameOf(r);
		ASSERT_EQ(c.stream.size(), ShapeOf(r).StreamSize()) << NameOf(r);
		EXPECT_EQ(PixelsOf(c.stream), ExpectedPixels(r, picture.palette, picture.indices))
			<< NameOf(r);
	}
	// 32 header bytes plus width * height * 4: 320 * 200 * 4 = 256000 and 640 * 400 * 4 = 1024000.
	// These literals check the fixture's own StreamSize as well.
	EXPECT_EQ(ShapeOf(DegasResolution::kLow).StreamSize(), 256032u);
	EXPECT_EQ(ShapeOf(DegasResolution::kMedium).StreamSize(), 1024032u);
	EXPECT_EQ(ShapeOf(DegasResolution::kHigh).StreamSize(), 1024032u);
}

TEST(DegasDecoder, HeaderFollowsTheGeometry)
{
	// Right and bottom are inclusive, one less than width and height; medium gives 399 because its
	// 200 lines are doubled. The floats can be compared exactly, as small whole numbers have an
	// exact representation.
	struct Case {
		DegasResolution resolution;
		float right, bottom;
		uint32 rowBytes, dataSize;
	} cases[] = {
		{DegasResolution::kLow, 319, 199, 1280, 256000},
		{DegasResolution::kMedium, 639, 399, 2560, 1024000},
		{DegasResolution::kHigh, 639, 399, 2560, 1024000},
	};
	for (const Case& c : cases) {
		const Conversion out = Convert(Picture(c.resolution).File());
		ASSERT_EQ(out.status, B_OK);
		EXPECT_EQ(BigEndianAt(out.stream, 0), B_TRANSLATOR_BITMAP);
		EXPECT_EQ(BigEndianFloatAt(out.stream, 4), 0.0f);
		EXPECT_EQ(BigEndianFloatAt(out.stream, 8), 0.0f);
		EXPECT_EQ(BigEndianFloatAt(out.stream, 12), c.right);
		EXPECT_EQ(BigEndianFloatAt(out.stream, 16), c.bottom);
		EXPECT_EQ(BigEndianAt(out.stream, 20), c.rowBytes);
		EXPECT_EQ(BigEndianAt(out.stream, 24), uint32(B_RGB32));
		EXPECT_EQ(BigEndianAt(out.stream, 28), c.dataSize);
	}
}

// Counts the output's calls: the header in one Write, then one byte a call.
class CountingOutput : public BMallocIO {
public:
	ssize_t Write(const void* buffer, size_t size) override
	{
		// The post-increment lets the first call, the header, pass with any size; from the second
		// on, a size other than 1 is noted. The bytes still go to BMallocIO, so the length can be
		// checked afterwards.
		if (writes++ > 0 && size != 1)
			otherSizes++;
		return BMallocIO::Write(buffer, size);
	}
	int writes = 0;
	int otherSizes = 0;
};

TEST(DegasDecoder, ReadsAndWritesOneBytePerCall)
{
	for (bool compressed : {false, true}) {
		for (DegasResolution r : kResolutions) {
			const Bytes file = Picture(r).File({.compressed = compressed});
			ScriptedIO in(file);
			// No room is reserved in this output, so the decoder takes the path that writes call
			// by call.
			CountingOutput out;
			ASSERT_EQ(degas::Decode(&in, &out), B_OK);
			for (const ScriptedIO::Call& call : in.Calls())
				ASSERT_TRUE(call.op != ScriptedIO::Op::kRead || call.size == 1);
			// Everything up to the end of the trailer, and nothing more.
			EXPECT_EQ(in.Reads(), int(file.size())) << NameOf(r);
			EXPECT_EQ(in.Seeks(), 1);
			EXPECT_EQ(in.Calls()[0].op, ScriptedIO::Op::kSeek);
			EXPECT_EQ(in.Calls()[0].position, 0);
			EXPECT_EQ(out.writes, 1 + int(ShapeOf(r).StreamSize()) - 32) << NameOf(r);
			EXPECT_EQ(out.otherSizes, 0);
			EXPECT_EQ(out.BufferLength(), ShapeOf(r).StreamSize());
		}
	}
}

TEST(DegasDecoder, StartsFromTheBeginningWhereverTheInputStands)
{
	const Picture picture(DegasResolution::kLow);
	const Bytes file = picture.File();
	BMemoryIO in(file.data(), file.size());
	// Leaves the stream in the middle of the image; without the decoder's own seek to 0, image
	// bytes would be taken for flags and palette.
	in.Seek(1000, SEEK_SET);
	BMallocIO out;
	ASSERT_EQ(degas::Decode(&in, &out), B_OK);
	EXPECT_EQ(PixelsOf(testing_pictures::ToBytes(out)),
		ExpectedPixels(DegasResolution::kLow, picture.palette, picture.indices));
}

TEST(DegasDecoder, OnlyTheLowTwoBitsOfTheResolutionAndBitSevenOfTheFlagsCount)
{
	// The decoder masks where the format test refuses: 5 & 3 = 1 is medium, 0xFE & 3 = 2 is high,
	// and 3, which names no resolution, is decoded as low. Flags 0x7F and 0x40 lack bit 7 and so
	// mean uncompressed.
	struct Case {
		DegasResolution written;
		uint8 resolutionByte;
		uint8 flagsByte;
	} cases[] = {
		{DegasResolution::kLow, 3, 0x00},
		{DegasResolution::kLow, 4, 0x00},
		{DegasResolution::kMedium, 5, 0x00},
		{DegasResolution::kHigh, 0xFE, 0x00},
		{DegasResolution::kLow, 0, 0x7F},
		{DegasResolution::kMedium, 0x81, 0x40},
	};
	for (const Case& c : cases) {
		const Picture picture(c.written);
		Bytes file = picture.File();
		file[0] = c.flagsByte;
		file[1] = c.resolutionByte;
		ScriptedIO probe(file);
		EXPECT_EQ(degas::IsDegas(&probe), B_NO_TRANSLATOR);
		const Conversion out = Convert(file);
		ASSERT_EQ(out.status, B_OK) << int(c.resolutionByte);
		EXPECT_EQ(PixelsOf(out.stream),
			ExpectedPixels(c.written, picture.palette, picture.indices))
			<< int(c.resolutionByte) << " " << int(c.flagsByte);
	}
	// Flags 0xFF are read as compressed.
	const Picture picture(DegasResolution::kHigh);
	Bytes file = picture.File({.compressed = true});
	file[0] = 0xFF;
	const Conversion out = Convert(file);
	ASSERT_EQ(out.status, B_OK);
	EXPECT_EQ(PixelsOf(out.stream),
		ExpectedPixels(DegasResolution::kHigh, picture.palette, picture.indices));
}

TEST(DegasDecoder, ChannelScaleIs34)
{
	// Each nibble keeps its low three bits: 0xF988 has red 9 & 7 = 1, so 34, and 0x0123 gives red
	// 34, green 68, blue 102.
	struct Case {
		uint16 word;
		uint8 blue, green, red;
	} cases[] = {
		{0x0777, 238, 238, 238},
		{0x0FFF, 238, 238, 238},
		{0xFFFF, 238, 238, 238},
		{0x0700, 0, 0, 238},
		{0x0070, 0, 238, 0},
		{0x0007, 238, 0, 0},
		{0xF988, 0, 0, 34},
		{0x0888, 0, 0, 0},
		{0x0123, 102, 68, 34},
	};
	for (const Case& c : cases) {
		stpictures::Palette16 palette{};
		palette[9] = c.word;
		const Conversion out = Convert(stpictures::WriteDegas(DegasResolution::kLow, palette,
			std::vector<uint8>(64000, 9)));
		ASSERT_EQ(out.status, B_OK);
		const uint8 expected[4] = {c.blue, c.green, c.red, 0};
		EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 0, 0, 1280), expected, 4))
			<< std::hex << c.word;
		EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 319, 199, 1280), expected, 4))
			<< std::hex << c.word;
	}
}

TEST(DegasDecoder, HighResolutionLeftmostPixelIsTheTopBit)
{
	stpictures::Palette16 palette{};
	palette[0] = 0x0000;
	palette[1] = 0x0777;
	palette[2] = 0x0700;  // entries 2-15 play no part
	Bytes file = stpictures::WriteDegas(DegasResolution::kHigh, palette,
		std::vector<uint8>(640 * 400, 0));
	// High resolution has a single plane, so a byte is eight neighbouring pixels: 0x80 sets pixel
	// 0, and the low bit of byte 3 is pixel 3 * 8 + 7 = 31.
	file[degas::kImageOffset] = 0x80;
	file[degas::kImageOffset + 3] = 0x01;  // pixel 31 of row 0
	const Conversion out = Convert(file);
	ASSERT_EQ(out.status, B_OK);
	const uint8 white[4] = {238, 238, 238, 0};
	const uint8 black[4] = {0, 0, 0, 0};
	EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 0, 0, 2560), white, 4));
	for (int x = 1; x < 8; x++)
		EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, x, 0, 2560), black, 4)) << x;
	EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 30, 0, 2560), black, 4));
	EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 31, 0, 2560), white, 4));
	EXPECT_EQ(0, std::memcmp(PixelAt(out.stream, 0, 1, 2560), black, 4));
}

TEST(DegasDecoder, LowResolutionPlaneWeights)
{
	// One plane group: plane 0 sets pixel 0, plane 1 pixel 15, plane 2
	// pixels 0 and 1, plane 3 pixel 8.
	stpictures::Palette16 palette{};
	for (int i = 0; i < 16; i++)
		palette[i] = uint16(i);  // blue = (i & 7) * 34, the rest 0
	Bytes file = stpictures::WriteDegas(DegasResolution::kLow, palette,
		std::vector<uint8>(64000, 0));
	// Four big-endian words, one per plane, with weights 1, 2, 4 and 8. Pixel 0 is in planes 0 and
	// 2, so 1 + 4 = 5; pixel 15 is in plane 1 alone, so 2; 0x0080 in the last word is pixel 8.
	const uint8 group[8] = {0x80, 0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80};
	std::memcpy(file.data() + degas::kImageOffset, group, 8);
	const Conversion out = Convert(file);
	ASSERT_EQ(out.status, B_OK);
	// Indices 5, 4, 0 ... 8 (pixel 8), ... 2 (pixel 15); blue shows i & 7.
	EXPECT_EQ(PixelAt(out.stream, 0, 0, 1280)[0], 5 * 34);
	EXPECT_EQ(PixelAt(out.stream, 1, 0, 1280)[0], 4 * 34);
	EXPECT_EQ(PixelAt(out.stream, 2, 0, 1280)[0], 0);
	EXPECT_EQ(PixelAt(out.stream, 8, 0, 1280)[0], 0);    // 8 & 7
	EXPECT_EQ(PixelAt(out.stream, 15, 0, 1280)[0], 2 * 34);
}

TEST(DegasDecoder, MediumLinesAreOutputTwice)
{
	const Picture picture(DegasResolution::kMedium);
	const Conversion out = Convert(picture.File());
	ASSERT_EQ(out.status, B_OK);
	const size_t rowBytes = 2560;
	for (int y = 0; y < 200; y++) {
		// Decoded line y fills output rows 2y and 2y + 1, counted from behind the 32-byte header.
		const uint8* first = out.stream.data() + 32 + size_t(2 * y) * rowBytes;
		ASSERT_EQ(0, std::memcmp(first, first + rowBytes, rowBytes)) << y;
	}
	// The lines themselves differ.
	EXPECT_NE(0, std::memcmp(out.stream.data() + 32, out.stream.data() + 32 + 2 * rowBytes,
		rowBytes));
}

TEST(DegasDecoder, EveryFourthByteIsZero)
{
	stpictures::Palette16 palette{};
	// All bits are set, the unused ones included, so a bit that strayed out of its channel would
	// show up in the padding byte.
	palette.fill(0xFFFF);
	for (DegasResolution r : kResolutions) {
		const Shape s = ShapeOf(r);
		const Conversion out = Convert(stpictures::WriteDegas(r, palette,
			testing_pictures::RandomIndices(size_t(s.width) * s.lines, s.colours, 3)));
		ASSERT_EQ(out.status, B_OK);
		for (size_t i = 32 + 3; i < out.stream.size(); i += 4)
			ASSERT_EQ(out.stream[i], 0) << NameOf(r) << " " << i;
	}
}

// ---- The shapes real files come in.

TEST(DegasRealFiles, TrailersLeftoversAndUnusedPaletteBits)
{
	stpictures::Palette16 palette = TestPalette();
	// The unused bits must drop out: 0xF988 counts as 0x0100, 0xFFFF as 0x0777 and 0xF000 as
	// black.
	palette[0] = 0xF988;
	palette[1] = 0xFFFF;
	palette[2] = 0xF000;
	for (DegasResolution r : kResolutions) {
		Picture picture(r);
		picture.palette = palette;
		// The top half in one colour, as real pictures pack: room for
		// leftovers of an older, longer file up to the longest compressed
		// file.
		std::fill_n(picture.indices.begin(), picture.indices.size() / 2, uint8(1));
		const size_t packed = picture.File({.compressed = true}).size();
		// Leaves more than 3000 bytes of room, enough for the smaller leftovers too. Were the
		// packed file longer than the limit, the unsigned subtraction below would wrap round to a
		// huge size.
		ASSERT_LT(packed + 3000, size_t(degas::kLongestCompressedFile)) << NameOf(r);
		const size_t room = degas::kLongestCompressedFile - packed;
		struct Case {
			const char* what;
			stpictures::DegasOptions options;
		} cases[] = {
			{"uncompressed with trailer", {.trailer = true}},
			{"uncompressed without trailer", {.trailer = false}},
			{"uncompressed, trailer cut short", {.trailer = false, .extra = Bytes(17, 0x33)}},
			{"compressed with trailer", {.compressed = true}},
			{"compressed without trailer", {.compressed = true, .trailer = false}},
			{"compressed, leftovers up to the longest file", {.compressed = true,
				.extra = testing_pictures::RandomIndices(room, 256, 5)}},
			{"compressed, no trailer, leftovers", {.compressed = true, .trailer = false,
				.extra = Bytes(std::min<size_t>(room, 3000), 0x80)}},
		};
		const Bytes expected = ExpectedPixels(r, picture.palette, picture.indices);
		for (const Case& c : cases) {
			const Bytes file = picture.File(c.options);
			ScriptedIO probe(file);
			translator_info info;
			EXPECT_EQ(Identify(&probe, nullptr, nullptr, &info, 0), B_OK) << c.what;
			// Whatever follows the runs must change nothing: random bytes and 0x80 alike stay
			// outside the image, which is complete once the shares of the last line are full.
			const Conversion out = Convert(file);
			ASSERT_EQ(out.status, B_OK) << NameOf(r) << ": " << c.what;
			EXPECT_EQ(PixelsOf(out.stream), expected) << NameOf(r) << ": " << c.what;
		}
	}
}

// ---- Damaged input: nothing is written.

// An output that reserved the room for the whole stream past its data gets
// the pixels made right there, with no image buffer: the same stream as
// one written call by call, and, for a picture cut short, nothing.
TEST(DegasDecoder, AnOutputWithTheRoomGetsTheSameStreamMadeInIt)
{
	// Data already in the output: the picture has to start at offset 5, and these bytes must
	// survive.
	const Bytes before = {1, 2, 3, 4, 5};
	for (bool compressed : {false, true}) {
		for (DegasResolution r : kResolutions) {
			SCOPED_TRACE(std::string(NameOf(r)) + (compressed ? " compressed" : ""));
			const Bytes file = Picture(r).File({.compressed = compressed});
			const Conversion expected = Convert(file);
			ASSERT_EQ(expected.status, B_OK);
			const size_t size = ShapeOf(r).StreamSize();
			struct Case {
				const char* what;
				size_t reserve;
				bool roomy;  // no image buffer needed
			} cases[] = {
				{"exactly the room", before.size() + size, true},
				{"one byte short", before.size() + size - 1, false},
			};
			for (const Case& c : cases) {
				SCOPED_TRACE(c.what);
				BMemoryIO in(file.data(), file.size());
				BMallocIO out;
				// Reserve sets capacity, not length, so the write after it still starts at 0 and
				// uses up five bytes of the room.
				ASSERT_EQ(out.Reserve(c.reserve), B_OK);
				ASSERT_EQ(out.Write(before.data(), before.size()), ssize_t(before.size()));
				// The number picks which allocation is refused. With room, the first would already
				// be too many; one byte short, one image buffer is granted and a second would
				// fail. Refused staying 0 proves the count in both cases.
				AllocationFailure fail(c.roomy ? 1 : 2);
				ASSERT_EQ(degas::Decode(&in, &out), B_OK);
				EXPECT_EQ(AllocationFailure::Refused(), 0);
				const Bytes got = testing_pictures::ToBytes(out);
				ASSERT_EQ(got.size(), before.size() + size);
				EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), before);
				EXPECT_TRUE(std::equal(expected.stream.begin(), expected.stream.end(),
					got.begin() + 5));
				EXPECT_EQ(out.Position(), off_t(got.size()));
			}

			// Without a trailer the last byte of the file is image data, so even whole.size() - 1
			// cuts into the picture.
			const Bytes whole = Picture(r).File({.compressed = compressed, .trailer = false});
			for (size_t cut : {size_t(34), size_t(35), whole.size() / 2, whole.size() - 1}) {
				BMemoryIO in(whole.data(), cut);
				BMallocIO out;
				ASSERT_EQ(out.Reserve(size), B_OK);
				EXPECT_EQ(degas::Decode(&in, &out), B_ERROR) << cut;
				// Pixels may already lie in the reserved room, but length and position must not
				// move for a picture cut short, so the caller sees an empty output.
				EXPECT_EQ(out.BufferLength(), 0u) << cut;
				EXPECT_EQ(out.Position(), 0) << cut;
			}
		}
	}
}

TEST(DegasDecoder, TruncatedInputIsAnErrorAndWritesNothing)
{
	struct Case {
		DegasResolution resolution;
		bool compressed;
	} pictures[] = {
		{DegasResolution::kLow, false}, {DegasResolution::kMedium, false},
		{DegasResolution::kHigh, false}, {DegasResolution::kLow, true},
		{DegasResolution::kMedium, true}, {DegasResolution::kHigh, true},
	};
	for (const Case& p : pictures) {
		const Bytes file = Picture(p.resolution).File({.compressed = p.compressed,
			.trailer = false});
		const size_t image = file.size() - degas::kImageOffset;
		// The cuts fall before the flags (0), before the resolution (1), in the palette (2, 20,
		// 33), before and after the first image byte (34, 35), inside the image and one byte
		// before its end.
		for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(20), size_t(33),
				size_t(34), size_t(35), degas::kImageOffset + image / 3,
				degas::kImageOffset + image / 2 + 1, file.size() - 1}) {
			ScriptedIO in(Bytes(file.begin(), file.begin() + cut)), out;
			EXPECT_EQ(degas::Decode(&in, &out), B_ERROR)
				<< NameOf(p.resolution) << (p.compressed ? " compressed" : "") << ", " << cut;
			EXPECT_EQ(out.Writes(), 0);
			EXPECT_EQ(in.Reads(), int(cut) + 1);  // the read that found the end is the last
		}
	}
}

TEST(DegasDecoder, ReadFailuresEndTheConversionWithTheirStatus)
{
	const Bytes plain = Picture(DegasResolution::kLow).File();
	const Bytes packed = Picture(DegasResolution::kMedium).File({.compressed = true});
	// Reads take one byte and are counted from 1, so read n fetches offset n - 1: the high byte of
	// palette word 7 is at 2 + 2 * 7 = 16, read 17, and the first image byte at 34, read 35.
	struct Case {
		const char* what;
		const Bytes* file;
		int failingRead;
		status_t status;
		status_t expected;
	} cases[] = {
		{"flags byte", &plain, 1, B_IO_ERROR, B_IO_ERROR},
		{"palette word 7, high byte", &plain, 3 + 2 * 7, B_IO_ERROR, B_IO_ERROR},
		{"first image byte", &plain, 35, -4242, -4242},
		{"last image byte", &plain, 32034, B_IO_ERROR, B_IO_ERROR},
		{"B_ERROR itself", &plain, 20000, B_ERROR, B_ERROR},
		{"a compressed control byte", &packed, 35, B_IO_ERROR, B_IO_ERROR},
		{"deep in compressed data", &packed, 9000, B_IO_ERROR, B_IO_ERROR},
	};
	for (const Case& c : cases) {
		ScriptedIO in(*c.file), out;
		in.FailRead(c.failingRead, c.status);
		// The stream's own code is passed on, even an arbitrary one such as -4242, whereas a plain
		// end of input gives B_ERROR. The read count shows there is no second try.
		EXPECT_EQ(degas::Decode(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.Writes(), 0) << c.what;
		EXPECT_EQ(in.Reads(), c.failingRead) << c.what;
	}
}

TEST(DegasDecoder, AFailingTrailerReadDoesNotSpoilACompletePicture)
{
	const Picture picture(DegasResolution::kLow);
	ScriptedIO in(picture.File()), out;
	// The image ends with read 32034, so this one hits the fifth byte of the trailer. The picture
	// is complete by then, and the failure just ends the reading.
	in.FailRead(32034 + 5, B_IO_ERROR);
	ASSERT_EQ(degas::Decode(&in, &out), B_OK);
	EXPECT_EQ(in.Reads(), 32034 + 5);
	EXPECT_EQ(out.Data().size(), 256032u);
}

TEST(DegasDecoder, NoImageBufferIsNoMemoryAndNothingWritten)
{
	for (DegasResolution r : kResolutions) {
		ScriptedIO in(Picture(r).File()), out;
		// This output has no reserved room, so the decoder needs a buffer of its own; it asks for
		// it after the 34 header bytes and before the first image byte.
		AllocationFailure fail(1);
		EXPECT_EQ(degas::Decode(&in, &out), B_NO_MEMORY);
		EXPECT_EQ(AllocationFailure::Refused(), 1);
		EXPECT_EQ(out.Writes(), 0);
		EXPECT_EQ(in.Reads(), 34);  // flags, resolution and palette
	}
}

// ---- Failing output.

TEST(DegasDecoder, OutputFailures)
{
	const Bytes file = Picture(DegasResolution::kHigh).File();
	// Write 1 is the header and write 1 + k the k-th pixel byte. So write 5 is the zero byte of
	// pixel 0, with 32 + 3 bytes written before it, and write 1 + 1024000 is the last of the 640 *
	// 400 * 4 bytes.
	struct Case {
		const char* what;
		void (*script)(ScriptedIO& out);
		status_t expected;
		int writes;          // calls made, the failing one last
		size_t written;
	} cases[] = {
		{"header write fails", [](ScriptedIO& out) { out.FailWrite(1, -77); }, -77, 1, 0},
		{"header write takes 31", [](ScriptedIO& out) { out.ShortWrite(1, 31); }, B_ERROR, 1,
			31},
		{"header write takes nothing", [](ScriptedIO& out) { out.ShortWrite(1, 0); }, B_ERROR,
			1, 0},
		{"first pixel byte fails", [](ScriptedIO& out) { out.FailWrite(2, B_IO_ERROR); },
			B_IO_ERROR, 2, 32},
		{"a pixel's zero byte takes nothing", [](ScriptedIO& out) { out.ShortWrite(5, 0); },
			B_ERROR, 5, 32 + 3},
		{"the 1000th pixel byte fails for good",
			[](ScriptedIO& out) { out.FailWrite(1001, B_DEVICE_FULL, true); }, B_DEVICE_FULL,
			1001, 32 + 999},
		{"the very last byte takes nothing",
			[](ScriptedIO& out) { out.ShortWrite(1 + 1024000, 0); }, B_ERROR, 1 + 1024000,
			32 + 1024000 - 1},
	};
	for (const Case& c : cases) {
		ScriptedIO in(file), out;
		c.script(out);
		EXPECT_EQ(degas::Decode(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.Writes(), c.writes) << c.what;
		EXPECT_EQ(out.BytesWritten(), c.written) << c.what;
		// The whole input was read before the first write.
		EXPECT_EQ(in.Position(), off_t(file.size())) << c.what;
	}
}

// ---- The hooks.

TEST(EaselHooks, IdentifyThenTranslate)
{
	const Picture picture(DegasResolution::kMedium);
	const Bytes file = picture.File({.compressed = true, .trailer = false});
	ScriptedIO in(file);
	BMallocIO out;
	translator_info info;
	ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP), B_OK);
	EXPECT_EQ(info.type, degas::kNativeType);
	EXPECT_EQ(info.group, B_TRANSLATOR_BITMAP);
	EXPECT_STREQ(info.name, "Degas");
	EXPECT_STREQ(info.MIME, "image/x-degas");
	// Identify leaves the stream at the position where it began, so the same stream can be handed
	// on to Translate.
	EXPECT_EQ(in.Position(), 0);
	ASSERT_EQ(Translate(&in, &info, nullptr, 0, &out), B_OK);
	EXPECT_EQ(testing_pictures::ToBytes(out), Convert(file).stream);

	ScriptedIO again(file);
	// A request for the native type as output is turned down on the type alone, before a single
	// read.
	EXPECT_EQ(Identify(&again, nullptr, nullptr, &info, degas::kNativeType), B_NO_TRANSLATOR);
	EXPECT_EQ(again.Reads(), 0);
}

TEST(EaselHooks, TranslateReportsATruncatedPicture)
{
	// Its runs cannot fill the image, so the format test refuses it; handed
	// over as Degas all the same (as --as does), it is reported.
	Bytes file = Picture(DegasResolution::kLow).File({.compressed = true});
	file.resize(file.size() / 2);
	ScriptedIO in(file), out;
	translator_info info;
	ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_NO_TRANSLATOR);
	// Identify failed, so its info cannot be relied on and the type is set by hand. B_ERROR
	// instead of B_NO_TRANSLATOR then shows that the decoder itself ran.
	info.type = degas::kNativeType;
	EXPECT_EQ(Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out), B_ERROR);
	EXPECT_EQ(out.Writes(), 0);
}

}  // namespace
