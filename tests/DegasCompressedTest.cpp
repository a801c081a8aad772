// Easel on compressed Degas pictures: the control bytes, runs that pass the
// end of their plane's share, twins of uncompressed pictures, and the end of
// the input inside the runs. Also the picture writer's coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "DegasFixtures.h"
#include "ScriptedIO.h"

namespace {

using namespace degas_fixtures;

// Braced parts such as {0xD9, 0x00} become Bytes holding exactly those values, so coded runs and
// generated data can be mixed in one list.
Bytes Cat(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// Round brackets pick the constructor for count and value; braces would ask for a vector holding
// the two numbers.
Bytes Same(size_t count, uint8 byte) { return Bytes(count, byte); }

// Bytes with no two neighbours equal.
Bytes Varied(size_t count, uint8 seed)
{
	Bytes bytes(count);
	// From an even to an odd index the value moves by 37 + 90 = 127, from odd to even by 37 - 90 =
	// -53, neither of them 0 modulo 256. Such data gives the packer no repeat run to find.
	for (size_t i = 0; i < count; i++)
		bytes[i] = uint8(seed + 37 * i + (i & 1 ? 0x5A : 0));
	return bytes;
}

// A control byte n below 0x80 is followed by n + 1 literal bytes, one above 0x80 by a single byte
// to be repeated 257 - n times, and 0x80 does nothing. So 0x27 copies 40 bytes and 0xD9 = 217
// repeats 40 times, the 320 / 8 bytes of one plane in low resolution. The surplus of a run that
// passes the end of its share is dropped, and the next plane starts with a new control byte.
TEST(DegasRuns, ControlBytes)
{
	const Bytes v20 = Varied(20, 1), v40 = Varied(40, 2), v64 = Varied(64, 3),
		v80 = Varied(80, 4), v5 = Varied(5, 5), v19 = Varied(19, 6);
	struct Case {
		const char* what;
		DegasResolution resolution;
		Bytes codedLine;
		std::vector<Bytes> shares;  // what each plane's share must hold
	} cases[] = {
		{"low: one repeat run 0xD9 a plane", DegasResolution::kLow,
			{0xD9, 0xAA, 0xD9, 0x55, 0xD9, 0xF0, 0xD9, 0x0F},
			{Same(40, 0xAA), Same(40, 0x55), Same(40, 0xF0), Same(40, 0x0F)}},
		{"low: one literal run 0x27 a plane", DegasResolution::kLow,
			Cat({{0x27}, v40, {0x27}, Varied(40, 9), {0xD9, 0x00}, {0x27}, v40}),
			{v40, Varied(40, 9), Same(40, 0), v40}},
		{"low: literal and repeat runs in one share", DegasResolution::kLow,
			Cat({{0x04}, v5, {0xF1, 0x3C}, {0x12}, v19, {0xD9, 0x01, 0xD9, 0x02, 0xD9, 0x03}}),
			{Cat({v5, Same(16, 0x3C), v19}), Same(40, 1), Same(40, 2), Same(40, 3)}},
		{"low: 0x80 before, between and after runs", DegasResolution::kLow,
			Cat({{0x80, 0xD9, 0xAA, 0x80, 0x80}, {0x80, 0x13}, v20, {0x80, 0xED, 0x66, 0x80},
				{0xD9, 0xF0, 0x80}, {0xD9, 0x0F, 0x80, 0x80, 0x80}}),
			{Same(40, 0xAA), Cat({v20, Same(20, 0x66)}), Same(40, 0xF0), Same(40, 0x0F)}},
		{"low: repeat run 0xD1 of 48 bytes at the start of a share", DegasResolution::kLow,
			{0xD1, 0xFF, 0xD9, 0x0F, 0xD9, 0x00, 0xD9, 0x80},
			{Same(40, 0xFF), Same(40, 0x0F), Same(40, 0), Same(40, 0x80)}},
		{"low: literal run of 48 bytes, surplus 0xFF", DegasResolution::kLow,
			Cat({{0x2F}, v40, Same(8, 0xFF), {0xD9, 0x11, 0xD9, 0x22, 0xD9, 0x44}}),
			{v40, Same(40, 0x11), Same(40, 0x22), Same(40, 0x44)}},
		{"low: a run that starts inside the share and passes its end",
			DegasResolution::kLow,
			Cat({{0x13}, v20, {0xE1, 0x55}, {0xD9, 0xFF, 0xD9, 0xFF, 0xD9, 0xFF}}),
			{Cat({v20, Same(20, 0x55)}), Same(40, 0xFF), Same(40, 0xFF), Same(40, 0xFF)}},
		{"low: 128-byte runs in every plane", DegasResolution::kLow,
			{0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF, 0x81, 0xFF},
			{Same(40, 0xFF), Same(40, 0xFF), Same(40, 0xFF), Same(40, 0xFF)}},
		{"medium: one repeat run 0xB1 a plane", DegasResolution::kMedium,
			{0xB1, 0xAA, 0xB1, 0xC3}, {Same(80, 0xAA), Same(80, 0xC3)}},
		{"medium: the last plane's run passes the end", DegasResolution::kMedium,
			Cat({{0x4F}, v80, {0x81, 0xC3}}), {v80, Same(80, 0xC3)}},
		{"high: one repeat run 0xB1", DegasResolution::kHigh, {0xB1, 0x96}, {Same(80, 0x96)}},
		{"high: literal run 0x4F", DegasResolution::kHigh, Cat({{0x4F}, v80}), {v80}},
		{"high: 0x80 around a literal and a repeat run", DegasResolution::kHigh,
			Cat({{0x80, 0x80, 0x3F}, v64, {0x80, 0xF1, 0x0F, 0x80}}),
			{Cat({v64, Same(16, 0x0F)})}},
	};
	const stpictures::Palette16 palette = TestPalette();
	for (const Case& c : cases) {
		const Shape s = ShapeOf(c.resolution);
		const std::vector<uint8> line = IndicesFromShares(c.shares, s.width);
		std::vector<uint8> indices;
		// The same coded line stands in the file for each decoded line, so no-ops after the last
		// plane of one line are met again before the first run of the next.
		for (int y = 0; y < s.lines; y++)
			indices.insert(indices.end(), line.begin(), line.end());

		const Conversion out = Convert(CompressedFile(c.resolution, palette, c.codedLine));
		ASSERT_EQ(out.status, B_OK) << c.what;
		ASSERT_EQ(out.stream.size(), s.StreamSize()) << c.what;
		EXPECT_EQ(PixelsOf(out.stream), ExpectedPixels(c.resolution, palette, indices))
			<< c.what;
	}
}

TEST(DegasRuns, SurplusBytesOfALongRunAreNotPlaced)
{
	// Placed again on the last 8 pixels, the 8 surplus bytes of plane 0
	// would push their index past 15; here each pixel keeps index 1.
	stpictures::Palette16 palette{};
	// The other 15 entries are black, so among them only index 1 shows 7 * 34 = 238 in blue and
	// red.
	palette[1] = 0x0777;
	const Conversion out = Convert(CompressedFile(DegasResolution::kLow, palette,
		{0xD1, 0xFF, 0x80, 0xD9, 0x00, 0xD9, 0x00, 0xD9, 0x00}));
	ASSERT_EQ(out.status, B_OK);
	for (int x = 0; x < 320; x++) {
		const uint8* pixel = testing_pictures::PixelAt(out.stream, x, 199, 1280);
		ASSERT_EQ(pixel[0], 238) << x;
		ASSERT_EQ(pixel[2], 238) << x;
	}
}

TEST(DegasRuns, CompressedPicturesGiveTheBytesOfTheirUncompressedTwins)
{
	struct Variant {
		const char* what;
		stpictures::DegasOptions options;
	} variants[] = {
		{"as Degas Elite codes it", {.compressed = true}},
		{"without trailer", {.compressed = true, .trailer = false}},
		{"one 0x80 before every run", {.compressed = true, .noOps = 1}},
		{"three 0x80 before every run", {.compressed = true, .noOps = 3}},
		{"every share one byte too long", {.compressed = true, .overlong = 1}},
		{"every share 8 bytes too long", {.compressed = true, .overlong = 8}},
		{"every share 127 literal bytes too long",
			{.compressed = true, .overlong = 127, .overlongLiteral = true}},
		{"long literal runs and no-ops",
			{.compressed = true, .noOps = 1, .overlong = 40, .overlongLiteral = true}},
	};
	for (DegasResolution r : kResolutions) {
		for (uint32 seed : {11u, 12u}) {
			Picture picture(r, seed);
			// The highest colour has a bit in every plane, so these stretches become runs of 0xFF
			// in each share. The minimum keeps the last fill inside the vector: in low resolution
			// it starts at 63000 and has 1000 pixels left, not 1500.
			if (seed == 12)  // long runs of equal bytes beside noise
				for (size_t i = 0; i < picture.indices.size(); i += 3000)
					std::fill_n(picture.indices.begin() + i,
						std::min<size_t>(1500, picture.indices.size() - i),
						uint8(ShapeOf(r).colours - 1));
			const Conversion twin = Convert(picture.File());
			ASSERT_EQ(twin.status, B_OK);
			for (const Variant& v : variants) {
				const Bytes file = picture.File(v.options);
				// Runs that pass the end of their share, and padding with
				// no-ops that pushes a file past the longest that a writer
				// makes: the decoder still reads them, but the format test no
				// longer takes such a file for a Degas picture.
				ScriptedIO probe(file);
				// Without repeats a low resolution file has 34 + 800 * 41 + 32 = 32866 bytes; one
				// no-op per run adds at least 800, which is past the limit of the format test. A
				// picture that packs well can stay below it, so the expectation follows the size.
				const bool fits = v.options.overlong == 0
					&& file.size() <= size_t(degas::kLongestCompressedFile);
				EXPECT_EQ(degas::IsDegas(&probe), fits ? B_OK : B_NO_TRANSLATOR)
					<< v.what << ", " << file.size() << " bytes";
				const Conversion out = Convert(file);
				ASSERT_EQ(out.status, B_OK) << NameOf(r) << ": " << v.what;
				EXPECT_EQ(out.stream, twin.stream) << NameOf(r) << ": " << v.what;
			}
		}
	}
}

TEST(DegasRuns, InputEndingInsideTheRunsIsAnError)
{
	// Line 0 complete, then line 1 cut at telling places.
	const Bytes line0 = {0xD9, 0x01, 0xD9, 0x02, 0xD9, 0x03, 0xD9, 0x04};
	struct Case {
		const char* what;
		Bytes line1;
	} cases[] = {
		{"before the first control byte", {}},
		{"after a repeat control byte, before its data byte", {0xD9}},
		{"inside a literal run", Cat({{0x27}, Varied(17, 3)})},
		{"after a plane's last run", {0xD9, 0x01}},
		{"in a long run of 0x80", Cat({{0xD9, 0x01, 0x13}, Varied(20, 4), Same(5000, 0x80)})},
	};
	for (const Case& c : cases) {
		// An empty coded line and no trailer leave just the 34 bytes of flags, resolution and
		// palette, to which the runs are added by hand.
		Bytes file = CompressedFile(DegasResolution::kLow, TestPalette(), {}, false);
		file.insert(file.end(), line0.begin(), line0.end());
		file.insert(file.end(), c.line1.begin(), c.line1.end());
		ScriptedIO in(file), out;
		EXPECT_EQ(degas::Decode(&in, &out), B_ERROR) << c.what;
		EXPECT_EQ(out.Writes(), 0) << c.what;
		// Nothing is read past the end but the one read that found it.
		EXPECT_EQ(in.Reads(), int(file.size()) + 1) << c.what;
	}
}

TEST(DegasRuns, AnInputOfNothingButNoOpsEnds)
{
	for (DegasResolution r : kResolutions) {
		Bytes file = CompressedFile(r, TestPalette(), {}, false);
		// No-ops fill no share, so decoding must end on the read that finds no more input and not
		// on a count of bytes placed; 70000 is over twice the 32000 bytes of an image.
		file.resize(file.size() + 70000, 0x80);
		ScriptedIO in(file), out;
		EXPECT_EQ(degas::Decode(&in, &out), B_ERROR) << NameOf(r);
		EXPECT_EQ(in.Reads(), int(file.size()) + 1);
		EXPECT_EQ(out.Writes(), 0);
	}
}

// ---- The writer's coding, which the fixtures above rely on.

TEST(DegasWriter, PacksSharesTheWayDegasEliteDoes)
{
	// The coder cuts at 128 bytes, the most one control byte can cover: 129 equal bytes become
	// 0x81 (257 - 129 = 128) and one literal. A pair would cost two bytes as a repeat run as well,
	// so it stays in the literal run 1, 2, 2, while four 3s become 0xFD = 257 - 4.
	struct Case {
		const char* what;
		Bytes share;
		Bytes coded;
	};
	// Held in a variable because the ranges below need their iterators from one and the same
	// vector.
	const Bytes v130 = Varied(130, 1);
	const Case cases[] = {
		{"40 equal bytes", Same(40, 0x5C), {0xD9, 0x5C}},
		{"80 equal bytes", Same(80, 0x00), {0xB1, 0x00}},
		{"40 different bytes", Varied(40, 8), Cat({{0x27}, Varied(40, 8)})},
		{"one byte", {0x12}, {0x00, 0x12}},
		{"128 equal bytes", Same(128, 7), {0x81, 7}},
		{"129 equal bytes", Same(129, 7), {0x81, 7, 0x00, 7}},
		{"130 different bytes", v130,
			Cat({{0x7F}, Bytes(v130.begin(), v130.begin() + 128), {0x01},
				Bytes(v130.begin() + 128, v130.end())})},
		{"a pair inside literal data stays literal", {1, 2, 2, 3, 3, 3, 3, 4},
			{0x02, 1, 2, 2, 0xFD, 3, 0x00, 4}},
	};
	for (const Case& c : cases)
		EXPECT_EQ(stpictures::PackDegasLine(c.share.data(), c.share.size()), c.coded) << c.what;
}

TEST(DegasWriter, OptionsForDamagedCodings)
{
	const stpictures::Palette16 palette{};
	const std::vector<uint8> black(64000, 0);
	// Skips flags, resolution and the 16 palette words, 2 + 32 bytes, and returns the first count
	// bytes of the runs.
	auto firstShare = [&](const stpictures::DegasOptions& options, size_t count) {
		const Bytes file = stpictures::WriteDegas(DegasResolution::kLow, palette, black,
			options);
		return Bytes(file.begin() + 34, file.begin() + 34 + count);
	};
	EXPECT_EQ(firstShare({.compressed = true}, 2), (Bytes{0xD9, 0}));
	// 39 bytes, then the last byte with 8 more.
	EXPECT_EQ(firstShare({.compressed = true, .overlong = 8}, 4), (Bytes{0xDA, 0, 0xF8, 0}));
	// One byte of the share is held back: 0xDA repeats 39 times, then 0x03 announces four
	// literals, the held byte and three surplus 0xFF. The final 0xDA already belongs to the second
	// share.
	EXPECT_EQ(firstShare({.compressed = true, .overlong = 3, .overlongLiteral = true}, 8),
		(Bytes{0xDA, 0, 0x03, 0, 0xFF, 0xFF, 0xFF, 0xDA}));
	EXPECT_EQ(firstShare({.compressed = true, .noOps = 2}, 5),
		(Bytes{0x80, 0x80, 0xD9, 0, 0x80}));
	const Bytes file = stpictures::WriteDegas(DegasResolution::kHigh, palette,
		std::vector<uint8>(256000, 0), {.compressed = true, .trailer = false,
		.extra = {1, 2, 3}});
	// Each black line of 80 bytes is one repeat run of two bytes, so the sum is 34 + 800 + 3 =
	// 837.
	EXPECT_EQ(file.size(), 34u + 400 * 2 + 3);
	EXPECT_EQ(file[0], 0x80);
	EXPECT_EQ(file[1], 2);
}

}  // namespace
