// Prism's format test, the palette selection rule and the
// uncompressed decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ChosenForms.h"
#include "FailingAllocator.h"
#include "ScriptedIO.h"
#include "Spectrum512.h"
#include "SpectrumFixtures.h"
#include "TranslatorTemplate.h"

namespace {

using namespace spectrum_fixtures;
using spectrum512::Verdict;
using testing_pictures::PixelAt;

// Checks how Spectrum 512 files are recognised, how a pixel finds its colour among the 48 of its
// line, and what the decoder writes and returns when input, output or memory fails. Files are
// built by stpictures::WriteSpectrum or laid out byte by byte, fed through ScriptedIO, and the
// output is compared with ExpectedStream or with single pixels. ScriptedIO records its calls and
// can make the nth one fail or come short, so several tests depend on the exact order and size of
// the decoder's reads, writes and seeks. Fixed seeds keep the random pictures the same from run to
// run.
Bytes AnUncompressedFile(uint32 seed = 7)
{
	return stpictures::WriteSpectrum(RandomPalettes(seed), RandomPicture(seed));
}

// The compressed form cannot hold the random palettes in full (see AsCompressed), so this file
// suits tests of recognition and failure, not a comparison with the palettes passed in.
Bytes ACompressedFile(uint32 seed = 7)
{
	return stpictures::WriteSpectrum(RandomPalettes(seed), RandomPicture(seed),
		{.compressed = true});
}

// ---- The format test.

Bytes ZeroFirstLine(size_t size)
{
	// The 0xEE filler makes everything after the first line non-zero, so a format test that
	// demanded zeros beyond byte 159 would reject these files. The size must be at least 160.
	Bytes file(size, 0xEE);
	std::fill(file.begin(), file.begin() + 160, 0);
	return file;
}

// Each change is an offset and its new value, written over the default header: {{3, 1}} sets byte
// 3 to 1. Offsets must stay below 10, as the index is not checked.
Bytes CompressedHeader(std::initializer_list<std::pair<int, uint8>> changes = {})
{
	// Bytes 4 to 7 are the bitmap length, high byte first, here 0x1234. The ten bytes stop halfway
	// through the colour length, whose upper word is bytes 8 and 9.
	Bytes header = {'S', 'P', 0, 0, 0, 0, 0x12, 0x34, 0, 0};
	for (auto [offset, value] : changes)
		header[offset] = value;
	return header;
}

// Besides the verdict, the loop checks what Classify leaves behind, because the decoder goes on
// from there: the stream position and, for a compressed file, the bitmap length.
TEST(SpectrumFormatTest, ThreeVerdicts)
{
	const Bytes uncompressed = AnUncompressedFile();
	const Bytes compressed = ACompressedFile();
	struct Case {
		const char* what;
		Bytes file;
		Verdict verdict;
	} cases[] = {
		{"an uncompressed picture", uncompressed, Verdict::kUncompressed},
		{"51104 bytes, the first line zero, anything else", ZeroFirstLine(51104),
			Verdict::kUncompressed},
		{"51103 bytes", ZeroFirstLine(51103), Verdict::kRejected},
		{"51105 bytes", ZeroFirstLine(51105), Verdict::kRejected},
		{"first byte of the first line set", [&] { Bytes b = uncompressed; b[0] = 1; return b; }(),
			Verdict::kRejected},
		{"last byte of the first line set", [&] { Bytes b = uncompressed; b[159] = 0x80; return b; }(),
			Verdict::kRejected},
		{"shorter than a line", Bytes(159, 0), Verdict::kRejected},
		{"empty", Bytes(), Verdict::kRejected},
		{"a compressed picture", compressed, Verdict::kCompressed},
		{"ten header bytes", CompressedHeader(), Verdict::kCompressed},
		{"bitmap length's lower word any", CompressedHeader({{6, 0xFF}, {7, 0xFF}}),
			Verdict::kCompressed},
		{"colour length's lower word any", [] {
			// The two bytes pushed here are offsets 10 and 11, the colour length's lower word.
			// They lie behind the ten bytes that decide, so the position expected afterwards is
			// still 10.
			Bytes b = CompressedHeader();
			b.push_back(0xFF);
			b.push_back(0xFF);
			return b;
		}(), Verdict::kCompressed},
		{"an uncompressed size but SP at the start", [] {
			// Size alone would make this file uncompressed. The compressed header has to win,
			// although its ten bytes also spoil the blank first line.
			Bytes b = ZeroFirstLine(51104);
			const Bytes h = CompressedHeader();
			std::copy(h.begin(), h.end(), b.begin());
			return b;
		}(), Verdict::kCompressed},
		{"nine header bytes", [] { Bytes b = CompressedHeader(); b.pop_back(); return b; }(),
			Verdict::kRejected},
		{"'s' in place of 'S'", CompressedHeader({{0, 's'}}), Verdict::kRejected},
		{"'PS'", CompressedHeader({{0, 'P'}, {1, 'S'}}), Verdict::kRejected},
		{"reserved byte 2", CompressedHeader({{2, 1}}), Verdict::kRejected},
		{"reserved byte 3", CompressedHeader({{3, 1}}), Verdict::kRejected},
		{"bitmap length byte 4", CompressedHeader({{4, 1}}), Verdict::kRejected},
		{"bitmap length byte 5", CompressedHeader({{5, 1}}), Verdict::kRejected},
		{"colour length byte 8", CompressedHeader({{8, 1}}), Verdict::kRejected},
		{"colour length byte 9", CompressedHeader({{9, 0x80}}), Verdict::kRejected},
	};
	for (const Case& c : cases) {
		ScriptedIO in(c.file);
		// A marker value, so that the check for rejected files can tell an untouched length from
		// one that was set and then abandoned.
		uint32 bitmapLength = 0xDEAD;
		EXPECT_EQ(spectrum512::Classify(&in, &bitmapLength), c.verdict) << c.what;
		if (c.verdict == Verdict::kUncompressed) {
			// An uncompressed file is handed back rewound, although its last byte and its end were
			// read too.
			EXPECT_EQ(in.Position(), 0) << c.what;
		}
		if (c.verdict == Verdict::kCompressed) {
			// The stream stays just behind the ten bytes looked at, inside the colour length, so
			// whoever reads on must take that field's lower word first.
			EXPECT_EQ(in.Position(), 10) << c.what;
			// The length is the big-endian word at offset 6: 0x12, 0x34 gives 0x1234, and 0xFF,
			// 0xFF gives 65535. The upper word was already required to be zero.
			EXPECT_EQ(bitmapLength, uint32((c.file[6] << 8) | c.file[7])) << c.what;
		}
		if (c.verdict == Verdict::kRejected) {
			EXPECT_EQ(bitmapLength, 0xDEADu) << c.what;
		}
	}
}

// Both variants must report the same type, quality and name, so a caller cannot tell them apart
// from info. Identify also rewinds in both cases, where Classify leaves a compressed file at 10.
TEST(SpectrumFormatTest, IdentifyAcceptsBothVariants)
{
	for (const Bytes& file : {AnUncompressedFile(), ACompressedFile()}) {
		ScriptedIO in(file);
		translator_info info;
		ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_OK);
		EXPECT_EQ(info.type, spectrum512::kNativeType);
		EXPECT_EQ(info.translator, 0);
		EXPECT_EQ(info.group, B_TRANSLATOR_BITMAP);
		EXPECT_FLOAT_EQ(info.quality, 0.8f);
		EXPECT_FLOAT_EQ(info.capability, 0.9f);
		EXPECT_STREQ(info.name, "Spectrum 512");
		EXPECT_STREQ(info.MIME, "image/x-spectrum512");
		EXPECT_EQ(in.Position(), 0);
	}
}

TEST(SpectrumFormatTest, IdentifyRejectsWithoutRewinding)
{
	ScriptedIO in(CompressedHeader({{1, 'Q'}}));
	translator_info info;
	// A known pattern in info shows whether a rejection writes to it; the first byte stands for
	// the rest.
	std::memset(&info, 0x5A, sizeof info);
	EXPECT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_NO_TRANSLATOR);
	// The ten header bytes have been read and are not given back, so after a rejection the caller
	// has to seek before trying anything else on this stream.
	EXPECT_EQ(in.Position(), 10);
	EXPECT_EQ(reinterpret_cast<uint8*>(&info)[0], 0x5A);
}

// ---- The palette selection rule.

TEST(SpectrumPaletteSelection, StretchBordersOfEveryIndex)
{
	// First x of the second and of the third stretch for each colour index.
	struct Case {
		int index;
		int second;
		// In each row the third stretch begins 160 pixels after the second. The second begins at
		// 10 * index + 1 for an even index and at 10 * index - 5 for an odd one: 21 for index 2,
		// 25 for index 3.
		int third;
	} cases[] = {
		{0, 1, 161}, {1, 5, 165}, {2, 21, 181}, {3, 25, 185}, {4, 41, 201}, {5, 45, 205},
		{6, 61, 221}, {7, 65, 225}, {8, 81, 241}, {9, 85, 245}, {10, 101, 261},
		{11, 105, 265}, {12, 121, 281}, {13, 125, 285}, {14, 141, 301}, {15, 145, 305},
	};
	// Both sides of each border are probed. Index 2 gives slot 2 up to x 20, slot 18 from 21 to
	// 180 and slot 34 from 181 to 319.
	for (const Case& c : cases) {
		SCOPED_TRACE(c.index);
		EXPECT_EQ(spectrum512::PaletteThreshold(c.index), c.second);
		EXPECT_EQ(spectrum512::PaletteSlot(0, c.index), c.index);
		EXPECT_EQ(spectrum512::PaletteSlot(c.second - 1, c.index), c.index);
		EXPECT_EQ(spectrum512::PaletteSlot(c.second, c.index), c.index + 16);
		EXPECT_EQ(spectrum512::PaletteSlot(c.third - 1, c.index), c.index + 16);
		EXPECT_EQ(spectrum512::PaletteSlot(c.third, c.index), c.index + 32);
		EXPECT_EQ(spectrum512::PaletteSlot(319, c.index), c.index + 32);
	}

	// The same borders in decoded pictures: line c is all colour index c and
	// every slot of a line has its own colour. A compressed palette has no
	// colour 15, so index 15 is checked in the uncompressed picture only.
	Indices indices(kPixels, 0);
	for (int c = 0; c < 16; c++)
		std::fill_n(indices.begin() + c * kWidth, kWidth, uint8(c));
	const Palettes palettes = DistinctPalettes();
	for (bool compressed : {false, true}) {
		SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
		ScriptedIO in(stpictures::WriteSpectrum(palettes, indices, {.compressed = compressed}));
		ScriptedIO out;
		ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
		for (const Case& c : cases) {
			if (compressed && c.index == 15)
				continue;
			for (int x = 0; x < kWidth; x++) {
				// Worked out from the table above rather than by calling PaletteSlot, so the
				// decoder is checked independently of it. For index 3, x 24 gives slot 3, x 25
				// slot 19 and x 185 slot 35.
				const int slot = x < c.second ? c.index : x < c.third ? c.index + 16 : c.index + 32;
				uint8 expected[4];
				// Row and colour index are the same number in this picture, hence c.index as the
				// line here and as y below.
				testing_pictures::ExpectedPixel(SlotColour(c.index, slot), 36, expected);
				ASSERT_EQ(std::memcmp(PixelAt(out.Data(), x, c.index, 1280), expected, 4), 0)
					<< "index " << c.index << " at x " << x;
			}
		}
	}
}

// ---- The uncompressed decoding.

TEST(SpectrumUncompressed, EveryPixelComesFromItsSlot)
{
	const Palettes palettes = RandomPalettes(3);
	const Indices indices = RandomPicture(3);
	ScriptedIO in(stpictures::WriteSpectrum(palettes, indices)), out;
	ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
	EXPECT_TRUE(SameStream(out.Data(), ExpectedStream(palettes, indices)));

	// The format test (a line, the last byte, the end), 1-byte palette
	// reads, one read of a line and one write of a row for each line.
	std::vector<size_t> reads, writes;
	// Seeks are logged among the calls too, so the reads are picked out first.
	for (const ScriptedIO::Call& call : in.Calls())
		if (call.op == ScriptedIO::Op::kRead)
			reads.push_back(call.size);
	// The output's calls are taken unfiltered: the decoder is expected to do nothing there but
	// write, and any other call would lengthen the list.
	for (const ScriptedIO::Call& call : out.Calls())
		writes.push_back(call.size);
	std::vector<size_t> expectedReads = {160, 1, 1};
	// 199 lines of 48 two-byte words make 19104 single-byte reads, which come before the first
	// line of pixels is read.
	expectedReads.resize(expectedReads.size() + 199 * 48 * 2, 1);
	expectedReads.resize(expectedReads.size() + 199, 160);
	EXPECT_EQ(reads, expectedReads);
	std::vector<size_t> expectedWrites = {32};
	expectedWrites.resize(1 + 199, 1280);
	EXPECT_EQ(writes, expectedWrites);
}

// Every form of the line decoding this processor runs (the vector forms
// where it has their instructions, the portable one everywhere) against the
// rule worked out pixel by pixel, on lines whose plane and colour words use
// every bit. The lines lie in buffers of their exact size, so that a form
// reading beyond them shows under AddressSanitizer.
TEST(SpectrumUncompressed, EveryLineDecoderFormFollowsTheRule)
{
	const auto forms = spectrum512::RunnableLineDecoders();
	ASSERT_FALSE(forms.empty());
	EXPECT_STREQ(forms.back().name, "portable");

	std::mt19937 random(11);
	for (int line = 0; line < 40; line++) {
		// One line's input: 160 bytes of interleaved plane words and 96 bytes holding its 48
		// colour words.
		Bytes groups(160), words(96);
		for (uint8& byte : groups)
			byte = uint8(line == 0 ? 0xFF : line == 1 ? 0 : random());
		for (uint8& byte : words)
			byte = uint8(random());
		Bytes expected(1280);
		for (int x = 0; x < 320; x++) {
			const int index = testing_pictures::FourPlaneIndex(groups.data(), x);
			const int slot = stpictures::SpectrumSlot(x, index);
			// Colour words are stored high byte first: 0x07 followed by 0x23 is 0x0723. The
			// decoder forms get the raw bytes and have to do this swap themselves.
			testing_pictures::ExpectedPixel(uint16(words[2 * slot] << 8 | words[2 * slot + 1]),
				36, expected.data() + 4 * x);
		}
		for (const spectrum512::LineDecoderForm& form : forms) {
			// The 0xAA filling exposes bytes a form fails to write, above all the fourth byte of
			// each pixel, which must be zero.
			Bytes pixels(1280, 0xAA);
			form.run(groups.data(), words.data(), pixels.data());
			ASSERT_EQ(pixels, expected) << form.name << ", line " << line;
		}
	}
}

// The forms that run are those the processor allows, the widest first: the
// decoder takes the first.
TEST(SpectrumUncompressed, RunsTheWidestFormTheProcessorAllows)
{
	// The names stand widest first. A new form must be entered at its place by width, or the
	// comparison fails on processors that run it.
	const std::vector<std::string> built = {
#if defined(__x86_64__) || defined(__i386__)
		"AVX-512 VBMI", "AVX2",
#endif
		"portable"};
	EXPECT_EQ(testing_forms::Names(spectrum512::RunnableLineDecoders()),
		testing_forms::ExpectedRunnable(built));
}

TEST(SpectrumUncompressed, HeaderAndSize)
{
	ScriptedIO in(AnUncompressedFile()), out;
	ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
	// 32 header bytes and 199 rows of 1280 bytes.
	ASSERT_EQ(out.Data().size(), 254752u);
	EXPECT_EQ(Bytes(out.Data().begin(), out.Data().begin() + 32), kHeader);
	// Offset 35 is the fourth byte of the first pixel, the one that carries no colour.
	for (size_t i = 32 + 3; i < out.Data().size(); i += 4)
		ASSERT_EQ(out.Data()[i], 0) << i;
}

TEST(SpectrumUncompressed, BlankFirstLineIsNeverOutput)
{
	// File line 1 (offset 160) is output row 0 with the palettes at 32000;
	// the last file line is row 198 with the last palette set.
	Bytes file = ZeroFirstLine(51104);
	// Clears the 0xEE filler, so that apart from the four bytes set next each pixel has index 0
	// and each colour is black.
	std::fill(file.begin() + 160, file.end(), 0);
	file[160] = 0x80;                  // row 0, pixel 0: colour index 1
	// Rows are 160 bytes and start behind the blank line. The 2 added at the end skips the first
	// plane's word, so the bit lands in the second plane and counts 2.
	file[160 + 198 * 160 + 2] = 0x80;  // row 198, pixel 0: colour index 2
	file[32000 + 2] = 0x07;            // line 0, slot 1: red 7
	// A line's palettes take 96 bytes, so the last set starts at 32000 + 19008. Byte 5 is the low
	// byte of its third word, making that word 0x0070.
	file[32000 + 198 * 96 + 5] = 0x70;  // line 198, slot 2: green 7
	ScriptedIO in(file), out;
	ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
	ASSERT_EQ(out.Data().size(), 254752u);
	// Pixels are blue, green, red and a zero byte; level 7 becomes 7 * 36 = 252.
	const uint8 red[4] = {0, 0, 252, 0}, green[4] = {0, 252, 0, 0}, black[4] = {};
	EXPECT_EQ(std::memcmp(PixelAt(out.Data(), 0, 0, 1280), red, 4), 0);
	EXPECT_EQ(std::memcmp(PixelAt(out.Data(), 0, 198, 1280), green, 4), 0);
	for (int y = 1; y < 198; y++)
		ASSERT_EQ(std::memcmp(PixelAt(out.Data(), 0, y, 1280), black, 4), 0) << y;
}

TEST(SpectrumUncompressed, ColourWords)
{
	// Only bits 0-2, 4-6 and 8-10 count; 7 becomes 252.
	struct Case {
		// Red is in bits 8-10, green in 4-6 and blue in 0-2, each level worth 36. So 0x0123 is red
		// 36, green 72, blue 108, while 0xF888 has nothing but ignored bits and gives black.
		uint16 word;
		uint8 blue, green, red;
	} cases[] = {
		{0x0777, 252, 252, 252}, {0x0FFF, 252, 252, 252}, {0xF888, 0, 0, 0},
		{0x0000, 0, 0, 0}, {0x0700, 0, 0, 252}, {0x0070, 0, 252, 0}, {0x0007, 252, 0, 0},
		{0x0123, 108, 72, 36},
	};
	Palettes palettes(199 * 48, 0);
	Indices indices(kPixels, 0);
	for (size_t n = 0; n < std::size(cases); n++) {
		palettes[n] = cases[n].word;  // line 0, palette 0
		indices[n] = uint8(n);
	}
	ScriptedIO in(stpictures::WriteSpectrum(palettes, indices)), out;
	ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
	for (size_t n = 0; n < std::size(cases); n++) {
		const uint8 expected[4] = {cases[n].blue, cases[n].green, cases[n].red, 0};
		// Pixel n lies before the threshold of index n.
		EXPECT_EQ(std::memcmp(PixelAt(out.Data(), int(n), 0, 1280), expected, 4), 0)
			<< std::hex << cases[n].word;
	}
}

TEST(SpectrumUncompressed, PlaneGroups)
{
	// The first plane group of row 0, and the index it gives pixel 0 or 15.
	struct Case {
		// Eight bytes are four big-endian words, one per plane, covering 16 pixels with the top
		// bit leftmost. A 1 in byte 3 is the last bit of the second plane: pixel 15, index 2. 0x80
		// in bytes 2 and 4 gives pixel 0 the index 2 + 4 = 6.
		Bytes group;
		int pixel;
		int index;
	} cases[] = {
		{{0x80, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
		{{0, 0, 0, 0, 0, 0, 0, 1}, 15, 8},
		{{0, 0, 0, 1, 0, 0, 0, 0}, 15, 2},
		{{0, 0, 0x80, 0, 0x80, 0, 0, 0}, 0, 6},
		{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 15, 15},
	};
	for (const Case& c : cases) {
		Bytes file = stpictures::WriteSpectrum(DistinctPalettes(), Indices(kPixels, 0));
		// Offset 160 is the first group of row 0, right after the blank line.
		std::copy(c.group.begin(), c.group.end(), file.begin() + 160);
		ScriptedIO in(file), out;
		ASSERT_EQ(spectrum512::Decode(&in, &out), B_OK);
		uint8 expected[4];
		testing_pictures::ExpectedPixel(
			SlotColour(0, stpictures::SpectrumSlot(c.pixel, c.index)), 36, expected);
		EXPECT_EQ(std::memcmp(PixelAt(out.Data(), c.pixel, 0, 1280), expected, 4), 0)
			<< "index " << c.index;
	}
}

// The header is written before the input is examined, so a rejected file still leaves 32 bytes in
// the output. The status alone tells that there is no picture.
TEST(SpectrumDecoder, WhatIsNotSpectrumLeavesTheHeaderAlone)
{
	for (const Bytes& file : {ZeroFirstLine(51105), ZeroFirstLine(51103), Bytes(32128, 0),
			CompressedHeader({{3, 1}}), Bytes()}) {
		ScriptedIO in(file), out;
		EXPECT_EQ(spectrum512::Decode(&in, &out), B_ERROR);
		EXPECT_EQ(out.Data(), kHeader);
	}
}

TEST(SpectrumUncompressed, FailureTable)
{
	const Bytes file = AnUncompressedFile();
	// Reads: 1-3 the format test, 4-19107 the palette bytes, then a line
	// each. Writes: 1 the header, then a row each. Seeks: 1-3 the format
	// test, 4 to the palettes.
	constexpr int kFirstPaletteRead = 4;
	// 4 + 19104 = 19108, the read that fetches row 0; row n is read 19108 + n. Output row n is
	// write n + 2, because the header is write 1.
	constexpr int kFirstLineRead = kFirstPaletteRead + 199 * 96;
	struct Case {
		const char* what;
		void (*script)(ScriptedIO& in, ScriptedIO& out);
		// A failing write hands its own code through, as with -77 and -1234. Short writes and any
		// trouble on the input come back as B_ERROR.
		status_t expected;
		// Bytes the output holds after the failure, the part of a row that a short write took
		// included.
		size_t written;
	} cases[] = {
		{"header write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(1, -77); },
			-77, 0},
		{"header write takes 31", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 31); },
			B_ERROR, 31},
		{"header write takes nothing", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 0); },
			B_ERROR, 0},
		{"seek to the palettes refused", [](ScriptedIO& in, ScriptedIO&) {
			in.FailSeek(4, B_IO_ERROR);
		}, B_ERROR, 32},
		{"first palette byte fails", [](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(kFirstPaletteRead, B_IO_ERROR);
		}, B_ERROR, 32},
		{"a low palette byte delivers nothing", [](ScriptedIO& in, ScriptedIO&) {
			// An odd distance from the first palette byte means the low half of a word. The
			// palettes are read in full before any row goes out, so the output holds just the
			// header.
			in.ShortRead(kFirstPaletteRead + 5001, 0);
		}, B_ERROR, 32},
		{"last palette byte fails", [](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(kFirstLineRead - 1, -5);
		}, B_ERROR, 32},
		{"line 0 read comes short", [](ScriptedIO& in, ScriptedIO&) {
			in.ShortRead(kFirstLineRead, 159);
		}, B_ERROR, 32},
		{"line 5 read fails", [](ScriptedIO& in, ScriptedIO&) {
			in.FailRead(kFirstLineRead + 5, B_IO_ERROR);
		}, B_ERROR, 32 + 5 * 1280},
		{"row 3 write takes 1279", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(5, 1279); },
			B_ERROR, 32 + 3 * 1280 + 1279},
		{"row 10 write fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(12, -1234); },
			-1234, 32 + 10 * 1280},
		{"last row write takes nothing", [](ScriptedIO&, ScriptedIO& out) {
			out.ShortWrite(200, 0);
		}, B_ERROR, 32 + 198 * 1280},
	};
	for (const Case& c : cases) {
		ScriptedIO in(file), out;
		c.script(in, out);
		EXPECT_EQ(spectrum512::Decode(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.BytesWritten(), c.written) << c.what;
	}
}

// Decode must give up on the header before touching the input at all: not even a seek may be
// logged.
TEST(SpectrumUncompressed, ShortHeaderWriteReadsNothing)
{
	ScriptedIO in(AnUncompressedFile()), out;
	out.ShortWrite(1, 12);
	EXPECT_EQ(spectrum512::Decode(&in, &out), B_ERROR);
	EXPECT_TRUE(in.Calls().empty());
}

TEST(SpectrumDecoder, NoBufferLeavesTheHeaderAlone)
{
	// Either buffer of either variant: the row and the colour words, or the
	// colour words and the planes.
	for (const Bytes& file : {AnUncompressedFile(), ACompressedFile()}) {
		for (int nth : {1, 2}) {
			ScriptedIO in(file), out;
			AllocationFailure fail(nth);
			EXPECT_EQ(spectrum512::Decode(&in, &out), B_NO_MEMORY) << nth;
			// Shows that the nth allocation was really reached, so B_NO_MEMORY is the answer to
			// that refusal.
			EXPECT_EQ(AllocationFailure::Refused(), 1);
			EXPECT_EQ(out.Data(), kHeader);
		}
	}
}

// Identify and Translate share one stream, as a host would use them, so this fails if Identify
// does not rewind. Translate is given no output type and must still produce the bitmap that Decode
// writes from a fresh stream.
TEST(SpectrumThroughTheHooks, IdentifyThenTranslate)
{
	for (const Bytes& file : {AnUncompressedFile(), ACompressedFile()}) {
		ScriptedIO in(file), viaHooks, direct;
		translator_info info;
		ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP), B_OK);
		ASSERT_EQ(Translate(&in, &info, nullptr, 0, &viaHooks), B_OK);
		ScriptedIO again(file);
		ASSERT_EQ(spectrum512::Decode(&again, &direct), B_OK);
		EXPECT_EQ(viaHooks.Data().size(), kStreamSize);
		EXPECT_TRUE(SameStream(viaHooks.Data(), direct.Data()));
	}
}

}  // namespace
