// Prism's decoding of compressed Spectrum 512 pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include <DataIO.h>

#include "ScriptedIO.h"
#include "Spectrum512.h"
#include "SpectrumFixtures.h"

namespace {

using namespace spectrum_fixtures;
using stpictures::SpectrumOptions;

// A compressed file from hand-made runs, one set per plane.
Bytes CompressedFile(const std::array<Bytes, 4>& runs, const Palettes& palettes,
	const SpectrumOptions& options = {})
{
	Bytes bitmap;
	for (const Bytes& plane : runs)
		Append(bitmap, plane);
	return stpictures::AssembleSpectrum(bitmap,
		stpictures::PackSpectrumPalettes(palettes, options), options);
}

std::array<Bytes, 4> Packed(const std::array<Bytes, 4>& planes)
{
	return {Pack(planes[0]), Pack(planes[1]), Pack(planes[2]), Pack(planes[3])};
}

struct Decoded {
	status_t status;
	Bytes stream;
};

Decoded DecodeFile(const Bytes& file)
{
	ScriptedIO in(file), out;
	const status_t status = spectrum512::Decode(&in, &out);
	return {status, out.Data()};
}

TEST(SpectrumCompressed, TwinOfTheUncompressedPicture)
{
	// With colour 15 unused both variants hold the same picture.
	const Palettes palettes = RandomPalettes(11);
	const Indices indices = RandomPicture(11, 15);
	ScriptedIO uncompressed(stpictures::WriteSpectrum(palettes, indices)), twin;
	ASSERT_EQ(spectrum512::Decode(&uncompressed, &twin), B_OK);

	const Bytes file = stpictures::WriteSpectrum(palettes, indices, {.compressed = true});
	ScriptedIO in(file), out;
	ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
	EXPECT_TRUE(SameStream(out.Data(), twin.Data()));
	EXPECT_TRUE(SameStream(out.Data(), ExpectedStream(palettes, indices)));

	// The format test's two reads, then single bytes but for the 597
	// presence masks; the header, then one 4-byte write per pixel.
	int ones = 0, twos = 0, others = 0;
	for (const ScriptedIO::Call& call : in.Calls()) {
		if (call.op != ScriptedIO::Op::kRead)
			continue;
		(call.size == 1 ? ones : call.size == 2 ? twos : others)++;
	}
	EXPECT_EQ(twos, 199 * 3);
	EXPECT_EQ(others, 2);
	EXPECT_EQ(size_t(ones + 2 * twos + 12), file.size());
	ASSERT_EQ(out.Writes(), 1 + kPixels);
	for (size_t i = 1; i < out.Calls().size(); i++)
		ASSERT_EQ(out.Calls()[i].size, 4u) << i;
}

// From the platform's own streams the runs and palettes are taken from the
// input's buffer where they lie and the lines made in the output's room:
// the same stream as from a scripted input into a scripted output, read
// and written call by call, for masks of every kind (each palette's own,
// every colour from some colour on, and others), a file cut short
// anywhere, and an output with no room reserved.
TEST(SpectrumCompressed, FromMemoryAsFromAScriptedStream)
{
	Palettes palettes = RandomPalettes(21);
	std::mt19937 random(21);
	for (uint16& colour : palettes) {
		if (random() % 2 == 0)
			colour = 0;  // left out of its palette's own mask
	}
	const Indices indices = RandomPicture(21);
	for (std::optional<uint16> mask : {std::optional<uint16>(), std::optional<uint16>(0x7FFF),
			std::optional<uint16>(stpictures::kSpectrumRealFileMask),
			std::optional<uint16>(0x7F80), std::optional<uint16>(0x7F00),
			std::optional<uint16>(0x4000), std::optional<uint16>(0x0000),
			std::optional<uint16>(0xA5A5)}) {
		SCOPED_TRACE(testing::Message() << std::hex << mask.value_or(0xFFFF) << std::dec);
		const Bytes file = stpictures::WriteSpectrum(palettes, indices,
			{.compressed = true, .presenceMask = mask});
		const Decoded expected = DecodeFile(file);
		ASSERT_EQ(expected.status, B_OK);
		ASSERT_TRUE(SameStream(expected.stream,
			ExpectedStream(AsCompressed(palettes, mask), indices)));
		for (bool reserved : {true, false}) {
			BMemoryIO in(file.data(), file.size());
			BMallocIO out;
			if (reserved) {
				ASSERT_EQ(out.Reserve(expected.stream.size()), B_OK);
			}
			ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK) << reserved;
			EXPECT_EQ(testing_pictures::ToBytes(out), expected.stream) << reserved;
		}
		for (size_t cut = 12; cut < file.size(); cut += 997) {
			BMemoryIO in(file.data(), cut);
			BMallocIO out;
			ASSERT_EQ(out.Reserve(expected.stream.size()), B_OK);
			const Decoded scripted = DecodeFile(Bytes(file.begin(), file.begin() + cut));
			EXPECT_EQ(spectrum512::Decode(&in, &out), scripted.status) << cut;
			EXPECT_EQ(testing_pictures::ToBytes(out), scripted.stream) << cut;
		}
	}
}

TEST(SpectrumCompressed, ColourFifteenIsAlwaysBlack)
{
	const Palettes palettes = DistinctPalettes();
	const Indices indices = RandomPicture(12);
	for (std::optional<uint16> mask : {std::optional<uint16>(), std::optional<uint16>(0xFFFF)}) {
		const Decoded d = DecodeFile(stpictures::WriteSpectrum(palettes, indices,
			{.compressed = true, .presenceMask = mask}));
		ASSERT_EQ(d.status, B_OK);
		EXPECT_TRUE(SameStream(d.stream, ExpectedStream(AsCompressed(palettes), indices)));
	}
	// The uncompressed file has its own colours 15, 31 and 47.
	const Decoded u = DecodeFile(stpictures::WriteSpectrum(palettes, indices));
	EXPECT_TRUE(SameStream(u.stream, ExpectedStream(palettes, indices)));
}

TEST(SpectrumCompressed, PresenceMasks)
{
	// Bit k stores colour k (0-14); bit 15 stores nothing; every colour not
	// stored is black. A mask that announced more or fewer words than
	// follow would shift all later palettes.
	Palettes palettes = DistinctPalettes();
	const Indices indices = RandomPicture(13);
	for (uint16 mask : {uint16(0x0000), uint16(0x7FFF), uint16(0xFFFF), uint16(0x8000),
			stpictures::kSpectrumRealFileMask, uint16(0x0001), uint16(0x4000),
			uint16(0xA5A5)}) {
		SCOPED_TRACE(testing::Message() << std::hex << mask);
		const Bytes file = stpictures::WriteSpectrum(palettes, indices,
			{.compressed = true, .presenceMask = mask});
		const Decoded d = DecodeFile(file);
		ASSERT_EQ(d.status, B_OK);
		EXPECT_TRUE(SameStream(d.stream, ExpectedStream(AsCompressed(palettes, mask), indices)));
	}
}

TEST(SpectrumCompressed, RealFileMasksAgainstTheUncompressedTwin)
{
	// 0xFFFE stores colours 1-14: the twin has colour 0 black and no 15.
	Palettes palettes = RandomPalettes(14);
	for (size_t i = 0; i < palettes.size(); i += 16)
		palettes[i] = 0;
	const Indices indices = RandomPicture(14, 15);
	const Decoded twin = DecodeFile(stpictures::WriteSpectrum(palettes, indices));
	const Decoded d = DecodeFile(stpictures::WriteSpectrum(palettes, indices,
		{.compressed = true, .presenceMask = stpictures::kSpectrumRealFileMask}));
	ASSERT_EQ(d.status, B_OK);
	EXPECT_TRUE(SameStream(d.stream, twin.stream));
}

TEST(SpectrumCompressed, ControlBytes)
{
	// The first run of plane 2, then the rest of the plane packed; the
	// picture only comes out right if the run produced exactly its bytes.
	struct Case {
		uint8 control;
		size_t dataBytes;  // in the file
		size_t produced;   // plane bytes, 8 pixels each
	} cases[] = {
		{0x00, 1, 1}, {0x01, 2, 2}, {0x7F, 128, 128}, {0xFF, 1, 3}, {0xFE, 1, 4},
		{0x81, 1, 129},
	};
	const Palettes palettes = RandomPalettes(15);
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << int(c.control));
		std::array<Bytes, 4> planes = PlanesOf(RandomPicture(15));
		Bytes& plane = planes[2];
		if (c.dataBytes == 1 && c.produced > 1)
			std::fill_n(plane.begin(), c.produced, uint8(0xA5));
		std::array<Bytes, 4> runs = Packed(planes);
		runs[2] = {c.control};
		runs[2].insert(runs[2].end(), plane.begin(), plane.begin() + c.dataBytes);
		Append(runs[2], Pack(plane, c.produced));

		const Decoded d = DecodeFile(CompressedFile(runs, palettes));
		ASSERT_EQ(d.status, B_OK);
		EXPECT_TRUE(SameStream(d.stream,
			ExpectedStream(AsCompressed(palettes), IndicesOf(planes))));
	}
}

TEST(SpectrumCompressed, ControlByte80AnywhereEndsTheConversion)
{
	const Palettes palettes = RandomPalettes(16);
	const std::array<Bytes, 4> planes = PlanesOf(RandomPicture(16));
	for (int plane : {0, 1, 3}) {
		for (size_t at : {size_t(0), size_t(4000), kPlaneBytes - 1}) {
			SCOPED_TRACE(testing::Message() << "plane " << plane << " at " << at);
			std::array<Bytes, 4> runs = Packed(planes);
			runs[plane] = Pack(planes[plane], 0, at);
			runs[plane].push_back(0x80);
			Append(runs[plane], Pack(planes[plane], at));
			const Decoded d = DecodeFile(CompressedFile(runs, palettes));
			EXPECT_EQ(d.status, B_ERROR);
			EXPECT_EQ(d.stream, kHeader);
		}
	}
}

TEST(SpectrumCompressed, RunsCrossLinesAndAPlaneEndsExactlyAtThePicture)
{
	// Literal runs of 128 bytes cross lines (40 bytes a line); their last,
	// of 24, ends at pixel 63680, and the next byte is the next plane's first
	// control byte. Runs of 40 end with each line.
	const Palettes palettes = RandomPalettes(17);
	const std::array<Bytes, 4> planes = PlanesOf(RandomPicture(17));
	for (size_t runBytes : {size_t(128), size_t(40), size_t(1), size_t(7)}) {
		SCOPED_TRACE(runBytes);
		std::array<Bytes, 4> runs;
		for (int p = 0; p < 4; p++)
			runs[p] = LiteralRuns(planes[p], runBytes);
		const Decoded d = DecodeFile(CompressedFile(runs, palettes));
		ASSERT_EQ(d.status, B_OK);
		EXPECT_TRUE(SameStream(d.stream,
			ExpectedStream(AsCompressed(palettes), IndicesOf(planes))));
	}
}

TEST(SpectrumCompressed, LastRunOvershootingIntoTheSpareLine)
{
	// A plane's last run may run on to pixel 64000, the end of the spare
	// line; what it puts there is never output, and the next plane starts
	// again at pixel 0. One data byte more ends the conversion.
	struct Case {
		const char* what;
		size_t start;      // plane byte where the last run starts
		bool literal;
		size_t produced;   // data bytes the run produces
		bool accepted;
	} cases[] = {
		{"literal run at pixel 63672, 41 bytes", 7959, true, 41, true},
		{"repeat run at pixel 63672, 41 times", 7959, false, 41, true},
		{"literal run at pixel 63672, a 42nd byte", 7959, true, 42, false},
		{"repeat run at pixel 63672, 42 times", 7959, false, 42, false},
		{"repeat run of 129 ending at pixel 64000", 7871, false, 129, true},
		{"repeat run of 129 one byte further", 7872, false, 129, false},
		{"literal run of 128 ending at pixel 64000", 7872, true, 128, true},
		{"literal run of 128 one byte further", 7873, true, 128, false},
	};
	const Palettes palettes = RandomPalettes(18);
	for (int plane : {0, 3}) {
		for (const Case& c : cases) {
			SCOPED_TRACE(testing::Message() << "plane " << plane << ": " << c.what);
			std::array<Bytes, 4> planes = PlanesOf(RandomPicture(18));
			Bytes& bytes = planes[plane];
			if (!c.literal)
				std::fill(bytes.begin() + c.start, bytes.end(), uint8(0x3C));
			std::array<Bytes, 4> runs = Packed(planes);
			runs[plane] = Pack(bytes, 0, c.start);
			if (c.literal) {
				runs[plane].push_back(uint8(c.produced - 1));
				runs[plane].insert(runs[plane].end(), bytes.begin() + c.start, bytes.end());
				runs[plane].resize(runs[plane].size() + c.produced - (kPlaneBytes - c.start), 0xFF);
			} else {
				runs[plane].push_back(uint8(int8(2 - int(c.produced))));
				runs[plane].push_back(0x3C);
			}
			const Decoded d = DecodeFile(CompressedFile(runs, palettes));
			if (c.accepted) {
				ASSERT_EQ(d.status, B_OK);
				EXPECT_TRUE(SameStream(d.stream,
					ExpectedStream(AsCompressed(palettes), IndicesOf(planes))));
			} else {
				EXPECT_EQ(d.status, B_ERROR);
				EXPECT_EQ(d.stream, kHeader);
			}
		}
	}
}

// A picture coded with nothing but literal runs, so that the parity of its
// bitmap data is known: 128-byte runs take 63 control bytes a plane, 80-byte
// runs 100.
struct KnownLengthPicture {
	Palettes palettes = RandomPalettes(19);
	Indices indices = RandomPicture(19);
	Bytes bitmap;
	Bytes colours = stpictures::PackSpectrumPalettes(palettes);
	Bytes expected = ExpectedStream(AsCompressed(palettes), indices);

	explicit KnownLengthPicture(bool odd)
	{
		const std::array<Bytes, 4> planes = PlanesOf(indices);
		for (int p = 0; p < 4; p++)
			Append(bitmap, LiteralRuns(planes[p], odd && p == 0 ? 80 : 128));
	}
	uint32 Used() const { return uint32(bitmap.size()); }
};

TEST(SpectrumCompressed, PadByteAfterOddBitmapData)
{
	const KnownLengthPicture odd(true), even(false);
	ASSERT_EQ(odd.Used() % 2, 1u);
	ASSERT_EQ(even.Used() % 2, 0u);

	// Only odd bitmap data with a length field of exactly one more than they
	// take skip a byte; any other value of either field changes nothing.
	struct Case {
		const char* what;
		const KnownLengthPicture& picture;
		bool pad;
		int64 bitmapLength;  // -1: the true length, pad byte included
		int64 colourLength;  // -1: the true length
	} cases[] = {
		{"odd, the pad byte announced", odd, true, -1, -1},
		{"odd, no pad byte, the true length", odd, false, odd.Used(), -1},
		{"odd, no pad byte, length 0", odd, false, 0, -1},
		{"odd, no pad byte, length 65535", odd, false, 65535, -1},
		{"odd, no pad byte, two more", odd, false, odd.Used() + 2, -1},
		{"odd, no pad byte, one less", odd, false, odd.Used() - 1, -1},
		{"odd, the pad byte, colour length 0", odd, true, -1, 0},
		{"odd, the pad byte, colour length 65535", odd, true, -1, 65535},
		{"even, one more", even, false, even.Used() + 1, -1},
		{"even, the true length", even, false, -1, -1},
		{"even, length 1", even, false, 1, 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		SpectrumOptions options{.padByte = c.pad};
		if (c.bitmapLength >= 0)
			options.bitmapLength = uint32(c.bitmapLength);
		if (c.colourLength >= 0)
			options.colourLength = uint32(c.colourLength);
		const Bytes file = stpictures::AssembleSpectrum(c.picture.bitmap, c.picture.colours,
			options);
		const Decoded d = DecodeFile(file);
		ASSERT_EQ(d.status, B_OK);
		EXPECT_TRUE(SameStream(d.stream, c.picture.expected));
	}

	// The writer pads as real files do; the pad's value does not matter.
	Bytes file = stpictures::AssembleSpectrum(odd.bitmap, odd.colours);
	ASSERT_EQ(file.size(), 12 + odd.Used() + 1 + odd.colours.size());
	EXPECT_EQ((file[4] << 24) | (file[5] << 16) | (file[6] << 8) | file[7], int(odd.Used() + 1));
	EXPECT_EQ(file[12 + odd.Used()], 0);
	file[12 + odd.Used()] = 0xAA;
	EXPECT_TRUE(SameStream(DecodeFile(file).stream, odd.expected));

	// A pad byte that the length field does not announce is colour data, and
	// the picture is not the one written.
	const Decoded unannounced = DecodeFile(stpictures::AssembleSpectrum(odd.bitmap, odd.colours,
		{.bitmapLength = odd.Used()}));
	EXPECT_FALSE(unannounced.status == B_OK && unannounced.stream == odd.expected);
}

TEST(SpectrumCompressed, BytesAfterTheColourDataAreIgnored)
{
	const KnownLengthPicture picture(true);
	const Decoded d = DecodeFile(stpictures::AssembleSpectrum(picture.bitmap, picture.colours,
		{.extra = Bytes(5000, 0x80)}));
	ASSERT_EQ(d.status, B_OK);
	EXPECT_TRUE(SameStream(d.stream, picture.expected));
}

TEST(SpectrumCompressed, TruncationEndsWithTheHeaderAlone)
{
	const KnownLengthPicture picture(true);
	const Bytes file = stpictures::AssembleSpectrum(picture.bitmap, picture.colours);
	const size_t runsEnd = 12 + picture.Used();
	for (size_t size : {size_t(10), size_t(11), size_t(12), size_t(13), size_t(14),
			size_t(12 + 8023), size_t(12 + 8060), runsEnd / 2, runsEnd - 1, runsEnd,
			runsEnd + 1, runsEnd + 2, runsEnd + 3, file.size() / 2 + runsEnd / 2,
			file.size() - 2, file.size() - 1}) {
		SCOPED_TRACE(size);
		const Decoded d = DecodeFile(Bytes(file.begin(), file.begin() + size));
		EXPECT_EQ(d.status, B_ERROR);
		EXPECT_EQ(d.stream, kHeader);
	}
}

TEST(SpectrumCompressed, FailureTable)
{
	KnownLengthPicture picture(true);
	picture.palettes[0] = 0x0123;  // line 0's colour 0 is stored
	picture.colours = stpictures::PackSpectrumPalettes(picture.palettes);
	const Bytes file = stpictures::AssembleSpectrum(picture.bitmap, picture.colours);
	const int used = int(picture.Used());

	// Reads: 1 and 2 the format test, then one a bitmap byte, the pad byte,
	// the first mask, colour 0's two bytes. Writes: 1 the header, then one a
	// pixel. Seeks: 1 and 2 the format test, 3 to the bitmap data.
	const int kPadRead = 3 + used;
	const int kFirstMaskRead = kPadRead + 1;
	int totalReads;
	{
		ScriptedIO in(file), out;
		ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
		ASSERT_EQ(in.Calls()[kFirstMaskRead + 2].size, 2u);  // three seeks before it
		totalReads = in.Reads();
	}
	struct Case {
		const char* what;
		std::function<void(ScriptedIO& in, ScriptedIO& out)> script;
		status_t expected;
		size_t written;
		int reads;
		int writes;
	} cases[] = {
		{"header write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(1, -77); },
			-77, 0, 0, 1},
		{"seek to the bitmap data refused", [](ScriptedIO& in, ScriptedIO&) {
			in.FailSeek(3, B_IO_ERROR);
		}, B_ERROR, 32, 2, 1},
		{"first control byte fails", [](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(3, B_IO_ERROR);
		}, B_IO_ERROR, 32, 3, 1},
		{"first data byte delivers nothing", [](ScriptedIO& in, ScriptedIO&) {
			in.ShortRead(4, 0);
		}, B_ERROR, 32, 4, 1},
		{"a byte of plane 3 fails", [&](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(2 + used - 5, -9);
		}, -9, 32, 2 + used - 5, 1},
		{"pad byte fails", [&](ScriptedIO& in, ScriptedIO&) { in.FailRead(kPadRead, -10); },
			-10, 32, kPadRead, 1},
		{"first mask fails", [&](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(kFirstMaskRead, B_IO_ERROR);
		}, B_IO_ERROR, 32, kFirstMaskRead, 1},
		{"first mask comes one byte short", [&](ScriptedIO& in, ScriptedIO&) {
			in.ShortRead(kFirstMaskRead, 1);
		}, B_ERROR, 32, kFirstMaskRead, 1},
		{"colour 0's low byte delivers nothing", [&](ScriptedIO& in, ScriptedIO&) {
			in.ShortRead(kFirstMaskRead + 2, 0);
		}, B_ERROR, 32, kFirstMaskRead + 2, 1},
		{"the last colour byte fails", [&](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(totalReads, -11);
		}, -11, 32, totalReads, 1},
		{"first pixel write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(2, -5); },
			-5, 32, -1, 2},
		{"pixel 999 write takes nothing", [](ScriptedIO&, ScriptedIO& out) {
			out.ShortWrite(1001, 0);
		}, B_ERROR, 32 + 999 * 4, -1, 1001},
		{"pixel 1 write takes 3 bytes", [](ScriptedIO&, ScriptedIO& out) {
			out.ShortWrite(3, 3);
		}, B_ERROR, 32 + 4 + 3, -1, 3},
		{"last pixel write fails", [](ScriptedIO&, ScriptedIO& out) {
			out.FailWrite(1 + kPixels, B_DEVICE_FULL);
		}, B_DEVICE_FULL, 32 + (kPixels - 1) * 4, -1, 1 + kPixels},
	};
	for (const Case& c : cases) {
		ScriptedIO in(file), out;
		c.script(in, out);
		EXPECT_EQ(spectrum512::Decode(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.BytesWritten(), c.written) << c.what;
		EXPECT_EQ(in.Reads(), c.reads < 0 ? totalReads : c.reads) << c.what;
		EXPECT_EQ(out.Writes(), c.writes) << c.what;
	}
}

}  // namespace
