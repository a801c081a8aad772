// The host's own handling of pictures: the check of the bitmap stream that
// an add-on hands back, the PNG and PPM writers, and thumbnail scaling (the
// program's, and the area average the desktop loaders make at a size).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <AreaScale.h>
#include <DataIO.h>
#include <zlib.h>
#include <TranslatorFormats.h>

#include "AreaAverage.h"
#include "BitmapStreams.h"
#include "FailingAllocator.h"
#include "ImageFiles.h"
#include "PngDecode.h"
#include "Picture.h"
#include "ScriptedIO.h"

namespace {

using host::PixelView;

using testing_pictures::StreamHeader;

std::vector<uint8> Stream(const StreamHeader& h, size_t pixelBytes)
{
	return testing_pictures::MakeBitmapStream(h, pixelBytes);
}

TEST(BitmapStreamCheck, AcceptsAWellFormedStream)
{
	std::vector<uint8> data = Stream(StreamHeader{}, 256000);
	PixelView view;
	const char* why = nullptr;
	ASSERT_EQ(ParseBitmapStream(data.data(), data.size(), &view, &why), B_OK);
	EXPECT_EQ(view.width, 320);
	EXPECT_EQ(view.height, 200);
	EXPECT_EQ(view.rowBytes, 1280u);
	EXPECT_EQ(view.pixels, data.data() + 32);
}

TEST(BitmapStreamCheck, AcceptsPaddedRowsAndAnOffsetOrigin)
{
	const struct {
		const char* what;
		float left, top, right, bottom;
		uint32 rowBytes;
		int32 width, height;
	} cases[] = {
		{"padded rows, an offset origin", 10, -5, 12, -4, 16, 3, 2},
		{"as wide as any picture may be", 0, 0, B_MAX_PICTURE_DIMENSION - 1, 0,
			4 * B_MAX_PICTURE_DIMENSION, B_MAX_PICTURE_DIMENSION, 1},
		{"as tall as any picture may be", 0, 0, 0, B_MAX_PICTURE_DIMENSION - 1, 4, 1,
			B_MAX_PICTURE_DIMENSION},
		{"a fractional edge, rounded up", 0, 0, 2.5f, 1.25f, 16, 4, 3},
	};
	for (const auto& c : cases) {
		StreamHeader h;
		h.left = c.left; h.top = c.top; h.right = c.right; h.bottom = c.bottom;
		h.rowBytes = c.rowBytes;
		h.dataSize = c.rowBytes * uint32(c.height);
		std::vector<uint8> data = Stream(h, h.dataSize);
		PixelView view;
		const char* why = nullptr;
		ASSERT_EQ(ParseBitmapStream(data.data(), data.size(), &view, &why), B_OK) << c.what;
		EXPECT_EQ(view.width, c.width) << c.what;
		EXPECT_EQ(view.height, c.height) << c.what;
		EXPECT_EQ(view.rowBytes, c.rowBytes) << c.what;
	}
}

struct BadStream {
	const char* name;
	StreamHeader header;
	long pixelBytes;  // -1: the header's dataSize
	size_t truncateTo;  // 0: keep the whole stream
};

class BitmapStreamRefusal : public testing::TestWithParam<BadStream> {};

TEST_P(BitmapStreamRefusal, IsRefusedWithAReason)
{
	const BadStream& c = GetParam();
	std::vector<uint8> data = Stream(c.header,
		c.pixelBytes < 0 ? c.header.dataSize : size_t(c.pixelBytes));
	if (c.truncateTo > 0)
		data.resize(c.truncateTo);
	PixelView view;
	const char* why = nullptr;
	EXPECT_EQ(ParseBitmapStream(data.data(), data.size(), &view, &why), B_BAD_VALUE);
	ASSERT_NE(why, nullptr);
	EXPECT_GT(std::strlen(why), 0u);
}

StreamHeader With(void (*change)(StreamHeader&))
{
	StreamHeader h;
	change(h);
	return h;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, BitmapStreamRefusal, testing::Values(
	BadStream{"ShorterThanItsHeader", StreamHeader{}, 0, 31},
	BadStream{"WrongMagic", With([](StreamHeader& h) { h.magic = 0x62697474; }), -1, 0},
	BadStream{"NaNBound", With([](StreamHeader& h) { h.right = kNaN; }), -1, 0},
	BadStream{"InfiniteBound", With([](StreamHeader& h) { h.bottom = kInfinity; }), -1, 0},
	BadStream{"HugeBound", With([](StreamHeader& h) { h.right = 3e9f; }), -1, 0},
	BadStream{"TooWide", With([](StreamHeader& h) { h.right = float(host::kMaxDimension); }), -1, 0},
	BadStream{"WiderThanAnyPictureWithRowsToMatch", With([](StreamHeader& h) {
		h.right = B_MAX_PICTURE_DIMENSION; h.bottom = 0;
		h.rowBytes = 4 * (B_MAX_PICTURE_DIMENSION + 1); h.dataSize = h.rowBytes; }), -1, 0},
	BadStream{"TallerThanAnyPicture", With([](StreamHeader& h) {
		h.right = 0; h.bottom = B_MAX_PICTURE_DIMENSION;
		h.rowBytes = 4; h.dataSize = 4 * (B_MAX_PICTURE_DIMENSION + 1); }), -1, 0},
	BadStream{"FractionalEdgeRoundedUpPastTheRows", With([](StreamHeader& h) {
		h.right = 319.5f; }), -1, 0},
	BadStream{"RightOfLeft", With([](StreamHeader& h) { h.left = 10; h.right = 5; }), -1, 0},
	BadStream{"OtherColourSpace", With([](StreamHeader& h) { h.colors = 5; }), -1, 0},
	BadStream{"RowsTooShort", With([](StreamHeader& h) { h.rowBytes = 1276; h.dataSize = 1276 * 200; }), -1, 0},
	BadStream{"ZeroRowBytes", With([](StreamHeader& h) { h.rowBytes = 0; h.dataSize = 0; }), -1, 0},
	BadStream{"DataSizeOffRows", With([](StreamHeader& h) { h.dataSize = 255999; }), -1, 0},
	BadStream{"DataSizeOverflowingRows", With([](StreamHeader& h) { h.rowBytes = 0x80000000u; h.dataSize = 0; }), -1, 0},
	BadStream{"PixelsMissing", StreamHeader{}, 255999, 0},
	BadStream{"PixelsLeftOver", StreamHeader{}, 256001, 0}),
	[](const testing::TestParamInfo<BadStream>& info) { return std::string(info.param.name); });

// A picture of width × height pixels with `colours` distinct colours, each
// pixel's colour picked from a fixed scramble of its position.
struct TestPicture {
	int32 width, height;
	size_t rowBytes;
	std::vector<uint8> pixels;
	PixelView View() const { return PixelView{width, height, rowBytes, pixels.data()}; }
};

TestPicture MakePicture(int32 width, int32 height, int colours, size_t padding = 0)
{
	TestPicture p{width, height, size_t(width) * 4 + padding, {}};
	p.pixels.assign(p.rowBytes * height, 0xEE);  // padding bytes must not matter
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			const int n = (x * 7 + y * 13 + (x * y) % 5) % colours;
			uint8* px = p.pixels.data() + y * p.rowBytes + x * 4;
			// Distinct colours, spread over all three channels.
			px[0] = uint8(n * 37);
			px[1] = uint8(n / 7 * 11);
			px[2] = uint8(n % 7 * 36 + n / 256);
			px[3] = uint8(n);  // carries no colour: any value
		}
	}
	// Every colour at least once.
	for (int n = 0; n < colours && n < width * height; n++) {
		uint8* px = p.pixels.data() + (n / width) * p.rowBytes + (n % width) * 4;
		px[0] = uint8(n * 37);
		px[1] = uint8(n / 7 * 11);
		px[2] = uint8(n % 7 * 36 + n / 256);
	}
	return p;
}

std::vector<uint8> ExpectedRgb(const PixelView& view)
{
	std::vector<uint8> rgb;
	for (int32 y = 0; y < view.height; y++) {
		const uint8* px = view.Row(y);
		for (int32 x = 0; x < view.width; x++, px += 4) {
			rgb.push_back(px[2]);
			rgb.push_back(px[1]);
			rgb.push_back(px[0]);
		}
	}
	return rgb;
}

struct PngCase {
	int colours;
	int32 width;
	int colourType;
	int bitDepth;
};

class PngWriter : public testing::TestWithParam<PngCase> {};

TEST_P(PngWriter, RoundTripsExactlyAtTheSmallestDepth)
{
	const PngCase& c = GetParam();
	TestPicture picture = MakePicture(c.width, 23, c.colours, 8);
	BMallocIO out;
	ASSERT_EQ(host::WritePng(picture.View(), &out), B_OK);
	const uint8* bytes = static_cast<const uint8*>(out.Buffer());
	DecodedPng png = DecodePng(std::vector<uint8_t>(bytes, bytes + out.BufferLength()));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.width, uint32_t(c.width));
	EXPECT_EQ(png.height, 23u);
	EXPECT_EQ(png.colourType, c.colourType);
	EXPECT_EQ(png.bitDepth, c.bitDepth);
	if (c.colourType == SPNG_COLOR_TYPE_INDEXED) {
		EXPECT_EQ(png.paletteSize, uint32_t(c.colours));
	}
	EXPECT_EQ(png.rgb, ExpectedRgb(picture.View()));
}

// Widths that leave a partly filled last byte at every depth, widths of
// whole groups of eight pixels, and one of fewer than eight.
INSTANTIATE_TEST_SUITE_P(Depths, PngWriter, testing::Values(
	PngCase{1, 13, SPNG_COLOR_TYPE_INDEXED, 1},
	PngCase{2, 8, SPNG_COLOR_TYPE_INDEXED, 1},
	PngCase{2, 64, SPNG_COLOR_TYPE_INDEXED, 1},
	PngCase{4, 16, SPNG_COLOR_TYPE_INDEXED, 2},
	PngCase{16, 7, SPNG_COLOR_TYPE_INDEXED, 4},
	PngCase{16, 24, SPNG_COLOR_TYPE_INDEXED, 4},
	PngCase{2, 13, SPNG_COLOR_TYPE_INDEXED, 1},
	PngCase{3, 13, SPNG_COLOR_TYPE_INDEXED, 2},
	PngCase{4, 15, SPNG_COLOR_TYPE_INDEXED, 2},
	PngCase{5, 15, SPNG_COLOR_TYPE_INDEXED, 4},
	PngCase{16, 321, SPNG_COLOR_TYPE_INDEXED, 4},
	PngCase{17, 321, SPNG_COLOR_TYPE_INDEXED, 8},
	PngCase{256, 320, SPNG_COLOR_TYPE_INDEXED, 8},
	PngCase{257, 320, SPNG_COLOR_TYPE_TRUECOLOR, 8},
	PngCase{512, 320, SPNG_COLOR_TYPE_TRUECOLOR, 8}));

// The image data of a PNG file: its IDAT chunks joined and inflated.
std::vector<uint8> ImageData(const BMallocIO& file, size_t expectedLength)
{
	const uint8* bytes = static_cast<const uint8*>(file.Buffer());
	const size_t length = file.BufferLength();
	std::vector<uint8> zipped;
	for (size_t at = 8; at + 12 <= length;) {
		const size_t chunk = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16)
			| (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
		if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0)
			zipped.insert(zipped.end(), bytes + at + 8, bytes + at + 8 + chunk);
		at += 12 + chunk;
	}
	std::vector<uint8> data(expectedLength + 1);
	uLongf size = uLongf(data.size());
	if (uncompress(data.data(), &size, zipped.data(), uLong(zipped.size())) != Z_OK)
		return {};
	data.resize(size);
	return data;
}

// RGB pictures (more than 256 colours) whose rows suit different filters:
// rows repeating the row above, ramps along the row, planes, noise, and
// pictures one pixel wide or high.
struct RgbCase {
	const char* name;
	int32 width, height;
	void (*paint)(int32 x, int32 y, uint8* bgr);
};

// The case's picture, each row followed by `padding` bytes that must not
// matter.
TestPicture Painted(const RgbCase& c, size_t padding)
{
	TestPicture picture{c.width, c.height, size_t(c.width) * 4 + padding, {}};
	picture.pixels.assign(picture.rowBytes * size_t(c.height), 0xEE);
	for (int32 y = 0; y < c.height; y++) {
		for (int32 x = 0; x < c.width; x++)
			c.paint(x, y, picture.pixels.data() + y * picture.rowBytes + x * 4);
	}
	return picture;
}

class PngWriterRgb : public testing::TestWithParam<RgbCase> {};

TEST_P(PngWriterRgb, RoundTripsExactly)
{
	const RgbCase& c = GetParam();
	TestPicture picture = Painted(c, 4);
	BMallocIO out;
	ASSERT_EQ(host::WritePng(picture.View(), &out), B_OK);
	const uint8* bytes = static_cast<const uint8*>(out.Buffer());
	DecodedPng png = DecodePng(std::vector<uint8_t>(bytes, bytes + out.BufferLength()));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
	EXPECT_EQ(png.width, uint32_t(c.width));
	EXPECT_EQ(png.height, uint32_t(c.height));
	EXPECT_EQ(png.rgb, ExpectedRgb(picture.View()));
}

void Paint(uint8* bgr, uint32 colour)
{
	bgr[0] = uint8(colour);
	bgr[1] = uint8(colour >> 8);
	bgr[2] = uint8(colour >> 16);
}

uint32 Scramble(int32 x, int32 y)
{
	uint32 hash = uint32(x) * 2654435761u ^ uint32(y) * 40503u;
	hash ^= hash >> 15;
	return hash * 2246822519u;
}

const RgbCase kRgbCases[] = {
	{"RowsRepeat", 300, 40, [](int32 x, int32, uint8* p) { Paint(p, uint32(x) * 0x010203); }},
	{"RampsAlongRows", 300, 40, [](int32 x, int32 y, uint8* p) { Paint(p, uint32(x + 7 * y) * 0x030101); }},
	{"Plane", 300, 40, [](int32 x, int32 y, uint8* p) {
		Paint(p, uint32(x * 3 + y * 5) | uint32(x * 2 + y) << 8 | uint32(y * 9 - x) << 16); }},
	{"Noise", 64, 40, [](int32 x, int32 y, uint8* p) { Paint(p, Scramble(x, y)); }},
	{"HalfRepeatHalfRamp", 400, 40, [](int32 x, int32 y, uint8* p) {
		Paint(p, x < 200 ? uint32(x) * 0x010101 : uint32(x * 3 + y * 11) * 0x010001); }},
	{"OnePixelWide", 1, 300, [](int32, int32 y, uint8* p) { Paint(p, uint32(y) * 0x010203); }},
	{"OnePixelHigh", 300, 1, [](int32 x, int32, uint8* p) { Paint(p, uint32(x) * 0x030201); }},
	{"TwoPixelsWide", 2, 200, [](int32 x, int32 y, uint8* p) { Paint(p, Scramble(x, y)); }},
	// Rows of 18 and 33 bytes: sixteen at a time, then a few left over.
	{"SixPixelsWide", 6, 120, [](int32 x, int32 y, uint8* p) { Paint(p, Scramble(x, y)); }},
	{"ElevenPixelsWide", 11, 120, [](int32 x, int32 y, uint8* p) {
		Paint(p, y % 3 == 0 ? Scramble(x, y) : uint32(x * 5 + y) * 0x010203); }},
};

INSTANTIATE_TEST_SUITE_P(Pictures, PngWriterRgb, testing::ValuesIn(kRgbCases),
	[](const testing::TestParamInfo<RgbCase>& info) { return std::string(info.param.name); });

// Between them the pictures above take each of PNG's five filters somewhere;
// the round trips then show each filter exact.
TEST(PngWriter, RgbPicturesUseEveryFilter)
{
	bool used[5] = {};
	for (const RgbCase& c : kRgbCases) {
		TestPicture picture = Painted(c, 0);
		BMallocIO out;
		ASSERT_EQ(host::WritePng(picture.View(), &out), B_OK);
		const size_t rowLength = 1 + size_t(c.width) * 3;
		const std::vector<uint8> data = ImageData(out, rowLength * size_t(c.height));
		ASSERT_EQ(data.size(), rowLength * size_t(c.height)) << c.name;
		for (int32 y = 0; y < c.height; y++) {
			const uint8 filter = data[size_t(y) * rowLength];
			ASSERT_LT(filter, 5) << c.name << " row " << y;
			used[filter] = true;
		}
	}
	for (int filter = 0; filter < 5; filter++)
		EXPECT_TRUE(used[filter]) << "filter " << filter;
}

// Each RGB row takes the filter whose bytes cost least, the sum of the
// filtered bytes taken as signed without their signs, the first of equals;
// worked out here byte by byte from the picture's own rows.
TEST(PngWriter, RgbRowsTakeTheCheapestFilter)
{
	for (const RgbCase& c : kRgbCases) {
		TestPicture picture = Painted(c, 0);
		BMallocIO out;
		ASSERT_EQ(host::WritePng(picture.View(), &out), B_OK);
		const size_t length = size_t(c.width) * 3;
		const std::vector<uint8> data = ImageData(out, (1 + length) * size_t(c.height));
		ASSERT_EQ(data.size(), (1 + length) * size_t(c.height)) << c.name;
		const std::vector<uint8> rgb = ExpectedRgb(picture.View());
		const std::vector<uint8> zeros(length, 0);
		for (int32 y = 0; y < c.height; y++) {
			const uint8* row = rgb.data() + size_t(y) * length;
			const uint8* above = y == 0 ? zeros.data() : row - length;
			uint32 costs[5] = {};
			for (size_t i = 0; i < length; i++) {
				const int a = i >= 3 ? row[i - 3] : 0, b = above[i];
				const int up = i >= 3 ? above[i - 3] : 0;
				const int pa = std::abs(b - up), pb = std::abs(a - up);
				const int pc = std::abs(a + b - 2 * up);
				const int predictions[5] = {0, a, b, (a + b) / 2,
					pa <= pb && pa <= pc ? a : (pb <= pc ? b : up)};
				for (int f = 0; f < 5; f++)
					costs[f] += uint32(std::abs(int(int8(uint8(row[i] - predictions[f])))));
			}
			const int best = int(std::min_element(costs, costs + 5) - costs);
			ASSERT_EQ(data[size_t(y) * (1 + length)], best) << c.name << " row " << y;
		}
	}
}

std::vector<uint8> PngOf(const TestPicture& picture)
{
	BMallocIO out;
	if (host::WritePng(picture.View(), &out) != B_OK)
		return {};
	const uint8* bytes = static_cast<const uint8*>(out.Buffer());
	return std::vector<uint8>(bytes, bytes + out.BufferLength());
}

// A thread keeps its compressors from one picture to the next: what it wrote
// before must not change what it writes now.
TEST(PngWriter, EarlierPicturesDoNotChangeTheNextOne)
{
	const TestPicture palette = MakePicture(320, 200, 16);
	const TestPicture rgb = MakePicture(320, 200, 512);
	const TestPicture small = MakePicture(13, 5, 3);
	const std::vector<uint8> first = PngOf(palette);
	const std::vector<uint8> firstRgb = PngOf(rgb);
	ASSERT_FALSE(first.empty());
	ASSERT_FALSE(firstRgb.empty());
	for (int round = 0; round < 3; round++) {
		EXPECT_FALSE(PngOf(small).empty());
		EXPECT_EQ(PngOf(rgb), firstRgb) << round;
		EXPECT_EQ(PngOf(palette), first) << round;
	}
}

TEST(PngWriterConcurrency, ThreadsWriteWhatOneThreadWrites)
{
	const TestPicture pictures[] = {MakePicture(320, 200, 16), MakePicture(320, 200, 512),
		MakePicture(640, 40, 2)};
	std::vector<uint8> serial[3];
	for (int i = 0; i < 3; i++)
		serial[i] = PngOf(pictures[i]);
	std::atomic<int> mismatches{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; t++) {
		threads.emplace_back([&, t] {
			for (int n = 0; n < 9; n++) {
				const int which = (t + n) % 3;
				if (PngOf(pictures[which]) != serial[which])
					mismatches++;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
}

// The picture with every pixel's fourth byte 0, as a bitmap stream has
// them: the writer then puts the colour indices over the pixels.
TestPicture Opaque(TestPicture picture)
{
	for (size_t y = 0; y < size_t(picture.height); y++) {
		for (size_t x = 0; x < size_t(picture.width); x++)
			picture.pixels[y * picture.rowBytes + x * 4 + 3] = 0;
	}
	return picture;
}

// A two-colour picture whose last row has 300 colours: the indices lie over
// most of the pixels when a palette is found too small.
TestPicture LateColours()
{
	TestPicture picture = Opaque(MakePicture(640, 40, 2));
	uint8* row = picture.pixels.data() + 39 * picture.rowBytes;
	for (int x = 0; x < 300; x++) {
		row[4 * x] = uint8(x);
		row[4 * x + 1] = uint8(x >> 8);
		row[4 * x + 2] = 0x55;
	}
	return picture;
}

// The picture with byte `byte` of pixel (x, y) set to `value`: 2 for its red,
// 3 for its fourth byte.
TestPicture WithByte(TestPicture picture, int32 x, int32 y, int byte, uint8 value)
{
	picture.pixels[size_t(y) * picture.rowBytes + size_t(x) * 4 + size_t(byte)] = value;
	return picture;
}

// The writer that may use the picture's memory: the same file as the one
// that may not, for a thread's first palette picture (its zlib state in that
// memory, what does not fit from the heap) and the next (the kept state),
// and for an RGB picture; and every allocation of the first failing, with
// nothing written and nothing left allocated. Each case in a thread of its
// own, whose first picture it is. Pictures whose fourth bytes differ keep
// their pixels while their colours are collected; opaque ones have their
// indices put over them, packed rows going forwards (1, 2 and 4 bits),
// backwards (8 bits, and one pixel wide), a row's filter byte over its
// first index (two pixels wide at 2 bits), or, with more colours, the pixels
// put back. Opaque pictures of one or two colours have their packed rows
// made straight from the pixels (16 at a time and the rest of a row, with
// bytes between the rows), and where a third colour or another fourth byte
// turns up (in the first row, some of its bytes stored or none, the first
// pixel's bytes unlike a packed row's; at a row's first pixel, in a row's
// rest or in its last pixel) the pixels are put back for the other ways.
TEST(PngWriter, InPlaceWritesTheSameFile)
{
	const TestPicture twoColours = Opaque(MakePicture(640, 40, 2));
	for (const TestPicture& picture : {MakePicture(320, 200, 16), MakePicture(13, 5, 3, 4),
			MakePicture(320, 200, 512), Opaque(MakePicture(320, 200, 16)),
			Opaque(MakePicture(13, 5, 3, 4)), twoColours,
			Opaque(MakePicture(100, 23, 200)), Opaque(MakePicture(1, 23, 2)),
			Opaque(MakePicture(1, 9, 17)), Opaque(MakePicture(2, 9, 3)),
			Opaque(MakePicture(320, 200, 512)), LateColours(),
			Opaque(MakePicture(21, 9, 2)), Opaque(MakePicture(37, 6, 1)),
			Opaque(MakePicture(40, 7, 2, 12)), WithByte(twoColours, 53, 0, 2, 0x99),
			WithByte(twoColours, 0, 9, 2, 0x99), WithByte(twoColours, 600, 30, 3, 5),
			WithByte(Opaque(MakePicture(37, 30, 2)), 34, 12, 2, 0x99),
			WithByte(Opaque(MakePicture(37, 30, 2)), 36, 29, 2, 0x99),
			WithByte(Opaque(MakePicture(24, 4, 1)), 5, 0, 3, 7),
			WithByte(Opaque(MakePicture(37, 30, 2)), 0, 0, 1, 0xC0)}) {
		const std::vector<uint8> expected = PngOf(picture);
		ASSERT_FALSE(expected.empty());
		auto inPlace = [&](BPositionIO* out) {
			std::vector<uint8> own = picture.pixels;
			PixelView view = picture.View();
			view.pixels = own.data();
			return host::WritePngInPlace(own.data(), view, out);
		};
		std::thread([&] {
			for (int n = 0; n < 2; n++) {
				BMallocIO out;
				ASSERT_EQ(inPlace(&out), B_OK);
				const uint8* bytes = static_cast<const uint8*>(out.Buffer());
				EXPECT_EQ(std::vector<uint8>(bytes, bytes + out.BufferLength()), expected)
					<< picture.width << " x " << picture.height << ", picture " << n;
			}
		}).join();
		for (int nth = 1; ; nth++) {
			status_t status = B_OK;
			size_t written = 0;
			long leaked = 0;
			std::thread([&] {
				const long before = LiveAllocations();
				{
					BMallocIO out;
					AllocationFailure fail(nth);
					status = inPlace(&out);
					written = out.BufferLength();
				}
				leaked = LiveAllocations() - before;
			}).join();
			if (status == B_OK)
				break;
			EXPECT_EQ(status, B_NO_MEMORY) << picture.width << ", allocation " << nth;
			EXPECT_EQ(written, 0u) << picture.width << ", allocation " << nth;
			EXPECT_EQ(leaked, 0) << picture.width << ", allocation " << nth;
		}
	}
}

TEST(PngWriter, RefusesAPictureWithoutPixels)
{
	uint8 pixel[4] = {};
	for (const PixelView& view : {PixelView{0, 1, 4, pixel}, PixelView{1, 0, 4, pixel}}) {
		BMallocIO out;
		EXPECT_EQ(host::WritePng(view, &out), B_BAD_VALUE);
		EXPECT_EQ(out.BufferLength(), 0u);
	}
}

TEST(PngWriter, TheFourthByteOfAPixelIsNoColour)
{
	TestPicture picture = MakePicture(8, 8, 1);
	for (size_t i = 3; i < picture.pixels.size(); i += 4)
		picture.pixels[i] = uint8(i);
	const DecodedPng png = DecodePng(PngOf(picture));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.paletteSize, 1u);
	EXPECT_EQ(png.bitDepth, 1);
}

TEST(PngWriter, PassesOnTheOutputsFailures)
{
	TestPicture picture = MakePicture(320, 200, 16);
	{
		ScriptedIO out;
		out.FailWrite(2, B_IO_ERROR);
		EXPECT_EQ(host::WritePng(picture.View(), &out), B_IO_ERROR);
	}
	{
		ScriptedIO out;
		out.ShortWrite(1, 3);
		EXPECT_EQ(host::WritePng(picture.View(), &out), B_DEVICE_FULL);
	}
	{
		ScriptedIO out;
		out.FailWrite(3, B_DEVICE_FULL, true);
		EXPECT_EQ(host::WritePpm(picture.View(), &out), B_DEVICE_FULL);
	}
}

TEST(PngWriter, ReportsBuffersItCannotHave)
{
	TestPicture picture = MakePicture(320, 200, 16);
	for (int nth : {1, 2, 3}) {
		BMallocIO out;
		AllocationFailure fail(nth);
		EXPECT_EQ(host::WritePng(picture.View(), &out), B_NO_MEMORY) << nth;
		EXPECT_EQ(out.BufferLength(), 0u) << nth;
	}
	TestPicture rgb = MakePicture(320, 200, 512);
	for (int nth : {1, 2, 3, 4}) {
		BMallocIO out;
		AllocationFailure fail(nth);
		EXPECT_EQ(host::WritePng(rgb.View(), &out), B_NO_MEMORY) << "RGB " << nth;
		EXPECT_EQ(out.BufferLength(), 0u) << "RGB " << nth;
	}
	BMallocIO out;
	AllocationFailure fail(1);
	EXPECT_EQ(host::WritePpm(picture.View(), &out), B_NO_MEMORY);
}

// Rows narrower than the sixteen pixels the writer takes at once, of
// sixteen, and with one to fifteen left over.
TEST(PpmWriter, WritesRgbTriplesBehindTheHeader)
{
	for (const int32 width : {1, 5, 15, 16, 17, 31, 32, 33, 47, 320}) {
		TestPicture picture = MakePicture(width, 3, 251, 4);
		BMallocIO out;
		ASSERT_EQ(host::WritePpm(picture.View(), &out), B_OK);
		const uint8* bytes = static_cast<const uint8*>(out.Buffer());
		const std::string header = "P6\n" + std::to_string(width) + " 3\n255\n";
		ASSERT_EQ(out.BufferLength(), header.size() + size_t(width) * 3 * 3) << width;
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), header.size()), header);
		EXPECT_EQ(std::vector<uint8>(bytes + header.size(), bytes + out.BufferLength()),
			ExpectedRgb(picture.View())) << width;
	}
}

// The in-place writer against the one that copies: the same file, from
// packed and padded rows, with the header in the room before the pixels
// (one Write) and without that room or with a source record too long for it
// (two); and each of its Writes failing.
TEST(PpmWriter, InPlaceWritesTheSameFile)
{
	struct Case {
		int32 width, height;
		size_t padding, headRoom;
		const char* source;
		int writes;
	};
	const Case cases[] = {
		{320, 200, 0, 32, "", 1},
		{5, 3, 8, 32, "", 1},
		{37, 3, 0, 32, "", 1},
		{1, 1, 0, 32, "", 1},
		{7, 2, 4, 0, "", 2},
		{320, 200, 0, 32, "PICTURE.NEO", 2},
	};
	for (const Case& c : cases) {
		const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height)
			+ " padding " + std::to_string(c.padding) + " room " + std::to_string(c.headRoom)
			+ " " + c.source;
		const TestPicture picture = MakePicture(c.width, c.height, 9, c.padding);
		BMallocIO copied;
		ASSERT_EQ(host::WritePpm(picture.View(), &copied, c.source), B_OK) << what;
		const std::vector<uint8> expected(static_cast<const uint8*>(copied.Buffer()),
			static_cast<const uint8*>(copied.Buffer()) + copied.BufferLength());

		// The room and the pixels as a bitmap stream holds them.
		auto inPlace = [&](BPositionIO* out) {
			std::vector<uint8> room(c.headRoom, 0x55);
			room.insert(room.end(), picture.pixels.begin(), picture.pixels.end());
			PixelView view = picture.View();
			view.pixels = room.data() + c.headRoom;
			return host::WritePpmInPlace(room.data() + c.headRoom, c.headRoom, view, out,
				c.source);
		};
		ScriptedIO out;
		ASSERT_EQ(inPlace(&out), B_OK) << what;
		EXPECT_EQ(out.Data(), expected) << what;
		EXPECT_EQ(out.Writes(), c.writes) << what;
		for (int call = 1; call <= c.writes; call++) {
			ScriptedIO failing;
			failing.FailWrite(call, B_IO_ERROR);
			EXPECT_EQ(inPlace(&failing), B_IO_ERROR) << what << ", Write " << call;
			EXPECT_EQ(failing.Writes(), call) << what << ", Write " << call;
			ScriptedIO full;
			full.ShortWrite(call, 10);
			EXPECT_EQ(inPlace(&full), B_DEVICE_FULL) << what << ", Write " << call;
		}
	}
}

// The text chunks of a PNG file, as libspng reads them: keyword and text.
std::vector<std::pair<std::string, std::string>> PngTexts(const BMallocIO& file)
{
	std::vector<std::pair<std::string, std::string>> texts;
	spng_ctx* ctx = spng_ctx_new(0);
	size_t size = 0;
	uint32_t count = 0;
	if (spng_set_png_buffer(ctx, file.Buffer(), file.BufferLength()) == 0
		&& spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
		std::vector<uint8> image(size);
		if (spng_decode_image(ctx, image.data(), size, SPNG_FMT_RGB8, 0) == 0
			&& spng_get_text(ctx, nullptr, &count) == 0) {
			std::vector<spng_text> chunks(count);
			spng_get_text(ctx, chunks.data(), &count);
			for (const spng_text& text : chunks)
				texts.emplace_back(text.keyword, std::string(text.text, text.length));
		}
	}
	spng_ctx_free(ctx);
	return texts;
}

// A batch's outputs name their input, whatever bytes the name has, and a
// later run reads the name back exactly; other decoders see a valid text
// chunk, and PPM readers a comment.
TEST(SourceRecord, KeepsTheInputsNameExactly)
{
	const struct {
		std::string name;
		std::string text;  // as the PNG's text chunk holds it
	} cases[] = {
		{"TITLE.PI1", "TITLE.PI1"},
		{"my picture [1] 'é' $x;\nline.neo", "my%20picture%20%5B1%5D%20%27%C3%A9%27%20%24x%3B%0Aline.neo"},
		{"%41.pc1", "%2541.pc1"},
		{"\xff\x01.spu", "%FF%01.spu"},
		{std::string(255, 'n'), std::string(255, 'n')},
		{std::string(256, 'n'), ""},  // longer than a file system's name: none
	};
	TestPicture picture = MakePicture(7, 5, 3);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name.substr(0, 20));
		BMallocIO png;
		ASSERT_EQ(host::WritePng(picture.View(), &png, c.name), B_OK);
		BMallocIO ppm;
		ASSERT_EQ(host::WritePpm(picture.View(), &ppm, c.name), B_OK);
		for (const BMallocIO* file : {&png, &ppm}) {
			std::string name;
			const bool found = host::FindSourceRecord(static_cast<const uint8*>(file->Buffer()),
				std::min(file->BufferLength(), host::kSourceRecordReach), &name);
			EXPECT_EQ(found, !c.text.empty());
			EXPECT_EQ(name, c.text.empty() ? "" : c.name);
		}
		const auto texts = PngTexts(png);
		if (c.text.empty()) {
			EXPECT_TRUE(texts.empty());
		} else {
			ASSERT_EQ(texts.size(), 1u);
			EXPECT_EQ(texts[0].first, host::kSourceKeyword);
			EXPECT_EQ(texts[0].second, c.text);
		}
		const std::vector<uint8> rgb = ExpectedRgb(picture.View());
		const uint8* bytes = static_cast<const uint8*>(ppm.Buffer());
		const std::string header = c.text.empty() ? "P6\n7 5\n255\n"
			: "P6\n# Source file: " + c.text + "\n7 5\n255\n";
		ASSERT_EQ(ppm.BufferLength(), header.size() + rgb.size());
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), header.size()), header);
		EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), bytes + header.size()));
	}
	// Files without one, or not PNG or PPM at all.
	BMallocIO plain;
	ASSERT_EQ(host::WritePng(picture.View(), &plain), B_OK);
	std::string name;
	EXPECT_FALSE(host::FindSourceRecord(static_cast<const uint8*>(plain.Buffer()),
		plain.BufferLength(), &name));
	const uint8 text[] = "P6\n# Source file: %4\n";  // an escape cut short
	EXPECT_FALSE(host::FindSourceRecord(text, sizeof text - 1, &name));
	EXPECT_FALSE(host::FindSourceRecord(text, 0, &name));
}

struct ScaleCase {
	int32 width, height, size;
	int32 expectedWidth, expectedHeight;
};

class Thumbnail : public testing::TestWithParam<ScaleCase> {};

TEST_P(Thumbnail, FitsTheSizeKeepingTheAspect)
{
	const ScaleCase& c = GetParam();
	TestPicture picture = MakePicture(c.width, c.height, 4);
	host::OwnedPicture scaled;
	ASSERT_EQ(host::ScaleToFit(picture.View(), c.size, &scaled), B_OK);
	EXPECT_EQ(scaled.width, c.expectedWidth);
	EXPECT_EQ(scaled.height, c.expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Thumbnail, testing::Values(
	ScaleCase{320, 200, 128, 128, 80},
	ScaleCase{640, 400, 256, 256, 160},
	ScaleCase{320, 199, 128, 128, 80},
	ScaleCase{200, 320, 64, 40, 64},
	ScaleCase{640, 400, 1, 1, 1},
	ScaleCase{320, 200, 320, 320, 200},    // already fits
	ScaleCase{320, 200, 1024, 320, 200}));  // never enlarged

TEST(Thumbnail, AveragesThePixelsItCovers)
{
	// A 4 × 2 picture of two 2 × 2 blocks: black and white checks on the
	// left, grey on the right.
	TestPicture picture{4, 2, 16, std::vector<uint8>(32, 0)};
	auto set = [&](int x, int y, uint8 v) {
		uint8* px = picture.pixels.data() + y * 16 + x * 4;
		px[0] = px[1] = px[2] = v;
	};
	set(0, 0, 252); set(1, 1, 252);
	set(2, 0, 100); set(3, 0, 100); set(2, 1, 100); set(3, 1, 100);
	host::OwnedPicture scaled;
	ASSERT_EQ(host::ScaleToFit(picture.View(), 2, &scaled), B_OK);
	ASSERT_EQ(scaled.width, 2);
	ASSERT_EQ(scaled.height, 1);
	EXPECT_EQ(scaled.pixels[0], 126);
	EXPECT_EQ(scaled.pixels[4], 100);
	EXPECT_EQ(scaled.pixels[3], 0);
}

struct AreaCase {
	int32 width, height, toWidth, toHeight;
};

class AreaScale : public testing::TestWithParam<AreaCase> {};

// Noise, the hardest picture for rounding: every byte within a level of the
// exact average, nothing written past a row's pixels, and one colour stays
// exactly that colour.
TEST_P(AreaScale, IsTheAreaAverageWithinALevel)
{
	const AreaCase& c = GetParam();
	TestPicture picture{c.width, c.height, size_t(c.width) * 4 + 4, {}};
	picture.pixels.resize(picture.rowBytes * size_t(c.height));
	for (size_t i = 0; i < picture.pixels.size(); i++)
		picture.pixels[i] = uint8(Scramble(int32(i), 7) >> 24);
	const size_t rowstride = size_t(c.toWidth) * 3 + 5;
	std::vector<uint8> out(rowstride * size_t(c.toHeight), 0xA5);
	ASSERT_TRUE(area_scale::ScaleToRgb(picture.View(), c.toWidth, c.toHeight, out.data(),
		rowstride));
	const std::vector<double> exact = AreaAverage(ExpectedRgb(picture.View()), c.width, c.height,
		c.toWidth, c.toHeight);
	for (int32 y = 0; y < c.toHeight; y++) {
		const uint8* row = out.data() + size_t(y) * rowstride;
		for (size_t i = 0; i < size_t(c.toWidth) * 3; i++) {
			ASSERT_LE(std::abs(row[i] - exact[size_t(y) * size_t(c.toWidth) * 3 + i]), 1.0)
				<< "row " << y << " byte " << i;
		}
		for (size_t i = size_t(c.toWidth) * 3; i < rowstride; i++)
			ASSERT_EQ(row[i], 0xA5) << "row " << y << " byte " << i;
	}

	for (size_t i = 0; i < picture.pixels.size(); i += 4) {
		picture.pixels[i] = 17;       // blue
		picture.pixels[i + 1] = 200;  // green
		picture.pixels[i + 2] = 99;   // red
	}
	ASSERT_TRUE(area_scale::ScaleToRgb(picture.View(), c.toWidth, c.toHeight, out.data(),
		rowstride));
	for (int32 y = 0; y < c.toHeight; y++) {
		for (int32 x = 0; x < c.toWidth; x++) {
			const uint8* px = out.data() + size_t(y) * rowstride + size_t(x) * 3;
			ASSERT_EQ(px[0], 99);
			ASSERT_EQ(px[1], 200);
			ASSERT_EQ(px[2], 17);
		}
	}
}

// The thumbnails' sizes of the three screens, sizes that share no factor
// with the picture's, one direction alone, a single pixel, and rows narrower
// than a step of the vector forms.
INSTANTIATE_TEST_SUITE_P(Sizes, AreaScale, testing::Values(
	AreaCase{320, 200, 256, 160}, AreaCase{640, 400, 256, 160},
	AreaCase{320, 199, 256, 159}, AreaCase{320, 200, 128, 80},
	AreaCase{17, 13, 16, 13}, AreaCase{5, 3, 5, 1}, AreaCase{7, 5, 3, 2},
	AreaCase{320, 200, 1, 1}, AreaCase{3, 1, 2, 1}, AreaCase{640, 400, 640, 399}));

// Each buffer it asks for, refused in turn: false, the output untouched, and
// nothing kept.
TEST(AreaScaleMemory, EachRefusedBufferIsFalseAndWritesNothing)
{
	const TestPicture picture = MakePicture(320, 200, 16);
	std::vector<uint8> out(size_t(256) * 160 * 3, 0x5A);
	int refusals = 0;
	for (int nth = 1;; nth++) {
		const long before = LiveAllocations();
		bool made;
		{
			AllocationFailure fail(nth);
			made = area_scale::ScaleToRgb(picture.View(), 256, 160, out.data(), 256 * 3);
			if (AllocationFailure::Refused() == 0) {
				EXPECT_TRUE(made);
				break;
			}
		}
		refusals++;
		EXPECT_FALSE(made) << "allocation " << nth;
		EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8 b) { return b == 0x5A; }))
			<< "allocation " << nth;
		EXPECT_EQ(LiveAllocations(), before) << "allocation " << nth;
	}
	EXPECT_GE(refusals, 1);
}

}  // namespace
