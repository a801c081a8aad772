// The road for pictures held in memory: gathering a source to its bound,
// identifying and translating bytes with a hint, and the colour table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <PictureRoad.h>

#include "BuildDir.h"
#include "FailingAllocator.h"
#include "Kinds.h"
#include "ScriptedIO.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

const BTranslatorRoster& Roster()
{
	static const BTranslatorRoster* const roster = [] {
		BTranslatorRoster* made = new BTranslatorRoster;
		made->AddTranslators(AddOnFolder().c_str());
		return made;
	}();
	return *roster;
}

// Reads `stream` for a gathering: the bytes, or its scripted failure.
ssize_t ReadScripted(void* cookie, void* buffer, size_t size)
{
	return static_cast<ScriptedIO*>(cookie)->Read(buffer, size);
}

TEST(GatheredSource, TakesUpToTheLargestSourceAndNotOneByteMore)
{
	const size_t largest = size_t(BTranslatorRoster::LargestSource());
	struct Case {
		const char* what;
		size_t length;
		off_t known;     // what the host says of its length, or -1
		status_t status;
	} cases[] = {
		{"empty", 0, -1, B_OK},
		{"exactly the largest", largest, -1, B_OK},
		{"one byte more", largest + 1, -1, B_NO_TRANSLATOR},
		{"exactly the largest, known", largest, off_t(largest), B_OK},
		{"one byte more, known", largest + 1, off_t(largest + 1), B_NO_TRANSLATOR},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Bytes data(c.length);
		for (size_t i = 0; i < data.size(); i++)
			data[i] = uint8(i * 13);
		ScriptedIO in(data);
		BGatheredSource source;
		std::string reason;
		EXPECT_EQ(source.ReadAll(ReadScripted, &in, &reason, c.known), c.status);
		if (c.status == B_OK) {
			EXPECT_EQ(Bytes(source.Bytes().begin(), source.Bytes().end()), data);
		} else {
			EXPECT_EQ(reason, "not a picture any add-on reads: longer than "
				+ std::to_string(largest) + " bytes");
			EXPECT_LE(source.Bytes().size(), largest);
		}
		if (c.known >= 0 && c.status != B_OK) {
			EXPECT_EQ(in.Reads(), 0) << "a source known to be too long is not read";
		}
	}

	// Chunk by chunk, as a toolkit feeds them: the one that overflows is
	// refused whole, and what came before stays.
	BGatheredSource pieces;
	std::string reason;
	const Bytes half(largest / 2 + 1, 7);
	EXPECT_EQ(pieces.Add(half.data(), half.size(), &reason), B_OK);
	EXPECT_EQ(pieces.Add(half.data(), half.size() - 2, &reason), B_OK);
	EXPECT_EQ(pieces.Bytes().size(), largest);
	EXPECT_EQ(pieces.Add(half.data(), 1, &reason), B_NO_TRANSLATOR);
	EXPECT_EQ(pieces.Bytes().size(), largest);
	EXPECT_EQ(pieces.Add(half.data(), 0, &reason), B_OK);
}

TEST(GatheredSource, AFailingReaderOrNoRoomIsTheSourcesStatus)
{
	const Bytes data(20000, 3);
	struct Case {
		const char* what;
		int failingRead;
		status_t failure;
		int failingAllocation;
		status_t status;
		const char* reason;
	} cases[] = {
		{"the first read fails", 1, B_IO_ERROR, 0, B_IO_ERROR, "cannot read: input/output error"},
		{"a later read fails", 3, B_PERMISSION_DENIED, 0, B_PERMISSION_DENIED,
			"cannot read: permission denied"},
		{"no room", 0, B_OK, 1, B_NO_MEMORY, "out of memory"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ScriptedIO in(data);
		if (c.failingRead > 0)
			in.FailRead(c.failingRead, c.failure);
		BGatheredSource source;
		std::string reason;
		status_t status;
		{
			AllocationFailure fail(c.failingAllocation > 0 ? c.failingAllocation : 1000000);
			status = source.ReadAll([&in](void* buffer, size_t size) {
				return in.Read(buffer, size);
			}, &reason);
		}
		EXPECT_EQ(status, c.status);
		EXPECT_EQ(reason, c.reason);
	}
}

TEST(Road, TellsTheKindOfEveryPictureAndTranslatesIt)
{
	for (const auto& kind : AllKinds()) {
		SCOPED_TRACE(kind.name);
		translator_choice choice;
		const translator_format_kind* found = nullptr;
		std::string reason;
		ASSERT_EQ(IdentifySource(Roster(), kind.file, translator_hint(), &choice, &found,
			&reason), B_OK) << reason;
		ASSERT_NE(found, nullptr);
		EXPECT_EQ(found->extension, kind.extension);
		EXPECT_EQ(BTranslatorRoster::ShortName(*choice.translator), kind.addOn);

		translated_source picture;
		ASSERT_EQ(TranslateSource(Roster(), kind.file, translator_hint(), &picture, &reason),
			B_OK) << reason;
		EXPECT_EQ(picture.stream.BufferLength(), kind.streamSize);
		EXPECT_EQ(picture.picture.pixels, static_cast<const uint8*>(picture.stream.Buffer()) + 32);
		ASSERT_NE(picture.kind, nullptr);
		EXPECT_EQ(picture.kind->extension, kind.extension);
		EXPECT_EQ(picture.facts, BTranslatorRoster::FactsFor(choice.info.type));

		translated_picture size;
		ASSERT_EQ(MeasureSource(Roster(), kind.file, translator_hint(), &size, &reason), B_OK);
		EXPECT_EQ(size.width, picture.picture.width);
		EXPECT_EQ(size.height, picture.picture.height);
		EXPECT_EQ(size.pixels, nullptr);
	}
}

TEST(Road, HintsNameTheFormatForTheNameRuleOnly)
{
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	const Bytes neochrome = stpictures::MakeTestCard(stpictures::Kind::kNeochrome, nameless);
	Bytes cut = stpictures::MakeTestCard(stpictures::Kind::kNeochrome);
	cut.resize(30000);
	Bytes spectrum = stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed);
	spectrum.resize(600);
	Bytes degas = stpictures::MakeTestCard(stpictures::Kind::kDegasLow);
	degas.resize(30000);
	struct Case {
		const char* what;
		const Bytes& bytes;
		translator_hint hint;
		status_t identified;  // by IdentifySource
		status_t translated;  // by TranslateSource
		const char* reason;   // on failure
	} cases[] = {
		{"nameless NEOchrome, no hint", neochrome, translator_hint(), B_NO_TRANSLATOR,
			B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"by extension", neochrome, translator_hint::Extension("NEO"), B_OK, B_OK, ""},
		{"by MIME type", neochrome, translator_hint::MimeType("image/x-neochrome"), B_OK, B_OK,
			""},
		{"by file name", neochrome, translator_hint::FileName("/pics/sammy.neo"), B_OK, B_OK, ""},
		{"another format's extension", neochrome, translator_hint::Extension("pi1"),
			B_NO_TRANSLATOR, B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"another format's MIME type", neochrome, translator_hint::MimeType("image/x-degas"),
			B_NO_TRANSLATOR, B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"an unknown MIME type", neochrome, translator_hint::MimeType("image/png"),
			B_NO_TRANSLATOR, B_NO_TRANSLATOR, "not a picture any add-on reads"},
		// A format's certain mark tells a damaged picture from a foreign file;
		// a Degas picture has none, and its name does not make it one.
		{"truncated NEOchrome", cut, translator_hint(), B_ERROR, B_ERROR,
			"damaged or truncated NEOchrome picture"},
		{"truncated compressed Spectrum", spectrum, translator_hint(), B_OK, B_ERROR,
			"damaged or truncated Spectrum 512 picture"},
		{"truncated Degas named so", degas, translator_hint::Extension("pi1"), B_NO_TRANSLATOR,
			B_NO_TRANSLATOR, "not a picture any add-on reads"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		translator_choice choice;
		std::string reason;
		EXPECT_EQ(IdentifySource(Roster(), c.bytes, c.hint, &choice, nullptr, &reason),
			c.identified);
		if (c.identified != B_OK) {
			EXPECT_EQ(reason, c.reason);
		}
		translated_source picture;
		EXPECT_EQ(TranslateSource(Roster(), c.bytes, c.hint, &picture, &reason), c.translated);
		if (c.translated == B_OK) {
			EXPECT_EQ(picture.choice.basis, B_IDENTIFIED_BY_NAME);
			EXPECT_EQ(BTranslatorRoster::ShortName(*picture.choice.translator), "Gesso");
		} else {
			EXPECT_EQ(reason, c.reason);
		}
	}
}

// A picture of `colours` colours, each pixel one of them in turn, past its
// first `twoColoured` pixels, which take the first two in turn; with
// `fourth` the fourth byte of every pixel, else each its own.
struct Picture {
	std::vector<uint8> pixels;
	translated_picture view;
};

int ColourOf(int n, int colours, int twoColoured)
{
	return n < twoColoured ? n % 2 : n % colours;
}

Picture ColouredPicture(int32 width, int32 height, size_t rowBytes, int colours,
	int twoColoured = 0, int fourth = -1)
{
	Picture p;
	p.pixels.assign(rowBytes * size_t(height), 0xEE);
	int n = 0;
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++, n++) {
			uint8* pixel = p.pixels.data() + size_t(y) * rowBytes + size_t(x) * 4;
			const int c = ColourOf(n, colours, twoColoured);
			pixel[0] = uint8(c);          // blue
			pixel[1] = uint8(c >> 8);     // green
			pixel[2] = uint8(255 - c);    // red
			pixel[3] = uint8(fourth < 0 ? n : fourth);  // no colour
		}
	}
	p.view = translated_picture{width, height, rowBytes, p.pixels.data()};
	return p;
}

struct ColourCase {
	int32 width, height;
	size_t rowBytes;
	int colours;
	size_t indexRowBytes;
	int twoColoured;
};

// Each case with the fourth bytes each the pixel's own and all the same, as
// in ST pictures, whose repeated groups of pixels are then found whole.
const ColourCase kColourCases[] = {
	{16, 1, 64, 1, 16, 0},
	{16, 16, 64, 256, 16, 0},
	{17, 16, 80, 256, 20, 0},      // padded rows on both sides
	{17, 16, 68, 257, 17, 0},      // one colour too many
	{320, 200, 1280, 512, 320, 0},
	{640, 40, 2560, 2, 640, 0},    // groups of eight like the one before
	{640, 40, 2560, 4, 640, 0},
	{33, 9, 132, 5, 33, 0},        // a fifth colour in the first group
	{640, 40, 2560, 16, 640, 6400},  // two colours for ten rows, then 16
	{19, 5, 76, 3, 19, 40},        // two colours past the first row, in groups and not
	{640, 40, 2560, 300, 640, 12807},  // the 257th colour after 13063 pixels
	{1, 7, 4, 3, 1, 0},            // rows without a whole group
};

void ExpectTable(const ColourCase& c, const translated_colours& table)
{
	ASSERT_EQ(table.count, c.colours);
	for (int i = 0; i < c.colours; i++) {
		EXPECT_EQ(table.rgb[3 * i], uint8(255 - i));
		EXPECT_EQ(table.rgb[3 * i + 1], uint8(i >> 8));
		EXPECT_EQ(table.rgb[3 * i + 2], uint8(i));
	}
}

// The fourth bytes each the pixel's own, or all the same as in ST pictures,
// whose repeated groups of pixels are then found whole.
TEST(ColourTable, InTheOrderTheColoursFirstAppearUpTo256)
{
	for (const ColourCase& c : kColourCases) {
		for (const int fourth : {-1, 0}) {
			SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.colours
				<< ", fourth byte " << fourth);
			const Picture p = ColouredPicture(c.width, c.height, c.rowBytes, c.colours,
				c.twoColoured, fourth);
			std::vector<uint8> indices(c.indexRowBytes * size_t(c.height), 0x77);
			translated_colours table;
			CollectColours(p.view, &table, indices.data(), c.indexRowBytes);
			if (c.colours > B_MAX_TABLE_COLOURS) {
				EXPECT_EQ(table.count, 0);
				continue;
			}
			ExpectTable(c, table);
			int n = 0;
			for (int32 y = 0; y < c.height; y++) {
				for (int32 x = 0; x < c.width; x++, n++)
					ASSERT_EQ(indices[size_t(y) * c.indexRowBytes + size_t(x)],
						ColourOf(n, c.colours, c.twoColoured));
				for (size_t x = size_t(c.width); x < c.indexRowBytes; x++)
					ASSERT_EQ(indices[size_t(y) * c.indexRowBytes + x], 0x77) << "past the row";
			}
		}
	}
}

// Over the pixels themselves: the same table, the indices from the memory's
// start a row `width` bytes after the one before, and with too many colours
// every pixel back as it was, however far the indices had come.
TEST(ColourTable, InPlaceTheSameOrThePixelsAsTheyWere)
{
	for (const ColourCase& c : kColourCases) {
		for (const int fourth : {0, 0xFF}) {
			SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.colours
				<< ", fourth byte " << fourth);
			Picture p = ColouredPicture(c.width, c.height, c.rowBytes, c.colours,
				c.twoColoured, fourth);
			const std::vector<uint8> before = p.pixels;
			translated_colours table;
			ASSERT_TRUE(CollectColoursInPlace(p.view, p.pixels.data(), &table));
			if (c.colours > B_MAX_TABLE_COLOURS) {
				EXPECT_EQ(table.count, 0);
				EXPECT_EQ(p.pixels, before);
				continue;
			}
			ExpectTable(c, table);
			for (int n = 0; n < c.width * c.height; n++)
				ASSERT_EQ(p.pixels[size_t(n)], ColourOf(n, c.colours, c.twoColoured)) << n;
		}
	}
}

// A fourth byte unlike the first pixel's, in a group or a row's last pixels,
// early or once indices lie over many pixels: nothing could put the pixels
// back with theirs, so none is changed.
TEST(ColourTable, InPlaceRefusesPixelsWithDifferentFourthBytes)
{
	struct Case {
		int32 width, height;
		int colours;
		int32 odd;  // the pixel with the other fourth byte
	} cases[] = {
		{640, 40, 2, 1},
		{640, 40, 2, 20000},
		{640, 40, 16, 25599},
		{19, 5, 3, 18},
		{19, 5, 3, 94},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", pixel " << c.odd);
		Picture p = ColouredPicture(c.width, c.height, size_t(c.width) * 4, c.colours, 0, 0);
		p.pixels[size_t(c.odd) * 4 + 3] = 1;
		const std::vector<uint8> before = p.pixels;
		translated_colours table;
		EXPECT_FALSE(CollectColoursInPlace(p.view, p.pixels.data(), &table));
		EXPECT_EQ(p.pixels, before);
	}
}

}  // namespace
