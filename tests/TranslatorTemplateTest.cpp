// TranslatorTemplate, as the test-only toy format (formats/toy) carries it:
// identity data, Identify, the dispatch of Translate, the pass-through copy
// and the refused direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "BitmapStreams.h"
#include "FailingAllocator.h"
#include "Identities.h"
#include "ScriptedIO.h"
#include "Toy.h"
#include "TranslatorTemplate.h"

namespace {

using Op = ScriptedIO::Op;
constexpr type_code kNative = toy::kNativeType;
const testing_pictures::AddOnIdentity& kToy = *testing_pictures::IdentityOf("Crayon");

// These 22 bytes are fewer than the 32 that Identify's first read asks for, so the accepting tests
// also show that a short probe is not an error.
std::vector<uint8> AToyFile()
{
	return {'T', 'O', 'Y', '!', 0x07, 0x42, 0x80, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0x12, 0x34,
		0, 0, 0, 0, 0, 0, 0x55, 0xAA};
}

TEST(Identity, DataAreFilledAtLoad)
{
	EXPECT_STREQ(translatorName, kToy.name);
	EXPECT_STREQ(translatorInfo, kToy.info);
	EXPECT_EQ(translatorVersion, 0x100);
}

TEST(Identity, VersionPartsAreNibbles)
{
	EXPECT_EQ(VersionMajor(0x100), 1);
	EXPECT_EQ(VersionMiddle(0x100), 0);
	EXPECT_EQ(VersionMinor(0x100), 0);
	// 0x100 cannot tell the middle part from the minor one, since both are 0; 0x123 gives 1, 2 and
	// 3 and so pins each part.
	EXPECT_EQ(VersionMajor(0x123), 1);
	EXPECT_EQ(VersionMiddle(0x123), 2);
	EXPECT_EQ(VersionMinor(0x123), 3);
}

TEST(Identity, FormatTablesHoldOneEntryEach)
{
	const translation_format& in = inputFormats[0];
	EXPECT_EQ(in.type, kToy.type);
	EXPECT_EQ(in.group, B_TRANSLATOR_BITMAP);
	EXPECT_FLOAT_EQ(in.quality, kToy.quality);
	EXPECT_FLOAT_EQ(in.capability, kToy.capability);
	EXPECT_STREQ(in.MIME, kToy.mimeType);
	EXPECT_STREQ(in.name, kToy.formatName);
	EXPECT_EQ(inputFormats[1].type, 0u);

	const translation_format& out = outputFormats[0];
	EXPECT_EQ(out.type, B_TRANSLATOR_BITMAP);
	EXPECT_EQ(out.group, B_TRANSLATOR_BITMAP);
	EXPECT_FLOAT_EQ(out.quality, 0.5f);
	EXPECT_FLOAT_EQ(out.capability, 0.5f);
	EXPECT_STREQ(out.MIME, "image/x-be-bitmap");
	EXPECT_STREQ(out.name, "Be Bitmap image");
	EXPECT_EQ(outputFormats[1].type, 0u);
	// The unused bytes of an entry are zero, and the end entry is all zero.
	const translation_format zero{};
	EXPECT_EQ(std::memcmp(&inputFormats[1], &zero, sizeof zero), 0);
	EXPECT_EQ(std::memcmp(&outputFormats[1], &zero, sizeof zero), 0);
}

TEST(Identify, AcceptsAndFillsTheInfoFromEntryZero)
{
	// Type 0 leaves the choice to the translator and the bitmap type names the output it offers;
	// both must give the same info.
	for (uint32 outType : {0u, B_TRANSLATOR_BITMAP}) {
		ScriptedIO in(AToyFile());
		translator_info info;
		std::memset(&info, 0x5A, sizeof info);
		ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, outType), B_OK);
		EXPECT_EQ(info.type, kToy.type);
		EXPECT_EQ(info.translator, 0);
		EXPECT_EQ(info.group, B_TRANSLATOR_BITMAP);
		EXPECT_FLOAT_EQ(info.quality, kToy.quality);
		EXPECT_FLOAT_EQ(info.capability, kToy.capability);
		EXPECT_STREQ(info.name, kToy.formatName);
		EXPECT_STREQ(info.MIME, kToy.mimeType);
		// Success puts the stream back at 0. That matters because the copy in Translate starts
		// wherever the stream stands.
		EXPECT_EQ(in.Position(), 0);
	}
}

TEST(Identify, ChecksInOrderProbeRewindTestRewind)
{
	ScriptedIO in(AToyFile());
	translator_info info;
	ASSERT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_OK);
	const auto& calls = in.Calls();
	// The indexed checks need at least read, seek, read, seek. The format test may read more than
	// once, so the final rewind is looked up from the back.
	ASSERT_GE(calls.size(), 4u);
	EXPECT_EQ(calls.front().op, Op::kRead);
	EXPECT_EQ(calls.front().size, 32u);
	EXPECT_EQ(calls[1].op, Op::kSeek);
	EXPECT_EQ(calls[1].position, 0);
	EXPECT_EQ(calls[2].op, Op::kRead);  // the format test starts at 0
	EXPECT_EQ(calls[2].position, 0);
	EXPECT_EQ(calls.back().op, Op::kSeek);
	EXPECT_EQ(calls.back().position, 0);
}

TEST(Identify, RefusesOtherOutputTypesWithoutTouchingTheStream)
{
	for (uint32 outType : {kNative, MakeTypeCode("JPEG"), 1u}) {
		ScriptedIO in(AToyFile());
		translator_info info;
		std::memset(&info, 0x5A, sizeof info);
		EXPECT_EQ(Identify(&in, nullptr, nullptr, &info, outType), B_NO_TRANSLATOR);
		EXPECT_TRUE(in.Calls().empty());
		EXPECT_EQ(reinterpret_cast<uint8*>(&info)[0], 0x5A);
	}
}

TEST(Identify, FailingProbeReadReturnsItsStatus)
{
	ScriptedIO in(AToyFile());
	in.FailRead(1, B_IO_ERROR);
	translator_info info;
	EXPECT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_IO_ERROR);
	// One call in the log means no rewind and no format test after a failed probe; the read's own
	// status goes back unchanged.
	EXPECT_EQ(in.Calls().size(), 1u);
}

TEST(Identify, RejectionLeavesStreamWhereTheTestStopped)
{
	std::vector<uint8> file = AToyFile();
	file[3] = '?';
	ScriptedIO in(file);
	translator_info info;
	std::memset(&info, 0x5A, sizeof info);
	EXPECT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_NO_TRANSLATOR);
	// A rejection does not rewind: after the probe and its rewind, the format test read the mark
	// and stopped. A caller that goes on with the same stream has to seek to 0 itself.
	EXPECT_EQ(in.Position(), toy::kMarkSize);
	EXPECT_EQ(reinterpret_cast<uint8*>(&info)[0], 0x5A);
}

TEST(Identify, EmptyStreamGoesToTheFormatTest)
{
	ScriptedIO in;
	translator_info info;
	// A probe that reads 0 bytes is not a failure; the refusal comes from the format test.
	EXPECT_EQ(Identify(&in, nullptr, nullptr, &info, 0), B_NO_TRANSLATOR);
	ASSERT_GE(in.Calls().size(), 3u);  // probe, rewind, the test's own read
	EXPECT_EQ(in.Calls()[2].size, size_t(toy::kMarkSize));
}

translator_info InfoOfType(type_code type)
{
	translator_info info{};
	info.type = type;
	return info;
}

// Equal types copy, even unknown ones such as ABCD, and a bitmap with output type 0 counts as
// bitmap to bitmap. With native input, output type 0 means decoding to a bitmap instead. Bitmap to
// native reaches the refused direction, and the remaining pairs have no route.
TEST(Translate, DispatchTable)
{
	const std::vector<uint8> picture = AToyFile();
	struct Case {
		type_code in;
		uint32 out;
		enum { kCopy, kRefused, kDecode, kNone } route;
	} cases[] = {
		{MakeTypeCode("ABCD"), MakeTypeCode("ABCD"), Case::kCopy},
		{B_TRANSLATOR_BITMAP, 0, Case::kCopy},
		{B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, Case::kCopy},
		{kNative, kNative, Case::kCopy},
		{B_TRANSLATOR_BITMAP, kNative, Case::kRefused},
		{kNative, 0, Case::kDecode},
		{kNative, B_TRANSLATOR_BITMAP, Case::kDecode},
		{MakeTypeCode("ABCD"), 0, Case::kNone},
		{kNative, MakeTypeCode("ABCD"), Case::kNone},
		{B_TRANSLATOR_BITMAP, MakeTypeCode("-sp?"), Case::kNone},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.in << " -> " << c.out);
		// The same toy bytes go in whatever c.in claims, so the route is shown to follow the
		// declared type and not the content.
		ScriptedIO in(picture), out;
		const translator_info info = InfoOfType(c.in);
		const status_t status = Translate(&in, &info, nullptr, c.out, &out);
		switch (c.route) {
			case Case::kCopy:
				EXPECT_EQ(status, B_OK);
				EXPECT_EQ(out.Data(), picture);
				break;
			case Case::kRefused:
				EXPECT_EQ(status, B_ERROR);
				EXPECT_TRUE(out.Data().empty());
				break;
			case Case::kDecode:
				EXPECT_EQ(status, B_OK);
				// 32 bytes of stream header, then 16 × 8 pixels of 4 bytes: 32 + 512 = 544.
				EXPECT_EQ(out.Data().size(), 32u + 16 * 8 * 4);
				break;
			case Case::kNone:
				EXPECT_EQ(status, B_NO_TRANSLATOR);
				EXPECT_TRUE(in.Calls().empty());
				EXPECT_TRUE(out.Calls().empty());
				break;
		}
	}
}

TEST(Translate, CopyStartsAtTheCurrentPosition)
{
	ScriptedIO in(std::vector<uint8>{1, 2, 3, 4, 5}), out;
	in.Seek(2, SEEK_SET);
	const translator_info info = InfoOfType(kNative);
	EXPECT_EQ(Translate(&in, &info, nullptr, kNative, &out), B_OK);
	EXPECT_EQ(out.Data(), (std::vector<uint8>{3, 4, 5}));
}

TEST(CopyInToOut, MovesSixtyFourKiBChunks)
{
	// 150000 bytes split into 65536 + 65536 + 18928, hence three writes.
	std::vector<uint8> data(150000);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = uint8(i * 7);
	ScriptedIO in(data), out;
	EXPECT_EQ(CopyInToOut(&in, &out), B_OK);
	EXPECT_EQ(out.Data(), data);
	ASSERT_EQ(out.Writes(), 3);
	EXPECT_EQ(out.Calls()[0].size, 65536u);
	EXPECT_EQ(out.Calls()[2].size, 150000u - 2 * 65536u);
	EXPECT_EQ(in.Reads(), 4);  // the last one finds the end
}

TEST(CopyInToOut, FallsBackToStackChunksWithoutHeap)
{
	std::vector<uint8> data(3000, 9);
	ScriptedIO in(data), out;
	{
		// Refusing just the first allocation hits the large copy buffer. The copy then goes on in
		// pieces of 1024 bytes: 3000 = 1024 + 1024 + 952, again three writes.
		AllocationFailure fail(1);
		EXPECT_EQ(CopyInToOut(&in, &out), B_OK);
		EXPECT_EQ(AllocationFailure::Refused(), 1);
	}
	EXPECT_EQ(out.Data(), data);
	ASSERT_EQ(out.Writes(), 3);
	EXPECT_EQ(out.Calls()[0].size, 1024u);
}

TEST(CopyInToOut, EmptyInputWritesNothing)
{
	ScriptedIO in, out;
	EXPECT_EQ(CopyInToOut(&in, &out), B_OK);
	EXPECT_EQ(out.Writes(), 0);
}

TEST(CopyInToOut, Failures)
{
	// 100000 bytes make two chunks, 65536 and 34464, so a failure in the second read or write
	// leaves exactly 65536 bytes in the output.
	const std::vector<uint8> data(100000, 3);
	struct Case {
		const char* what;
		void (*script)(ScriptedIO& in, ScriptedIO& out);
		status_t expected;
		// What the output had accepted before the failure; it stays there. A short write is not
		// retried for its remainder but ends the copy with B_DEVICE_FULL, so an output that takes
		// 0 bytes cannot make the loop spin.
		size_t copied;
	} cases[] = {
		// B_ERROR from the input is a failure like any other, not the end.
		{"input fails with B_ERROR", [](ScriptedIO& in, ScriptedIO&) { in.FailRead(2, B_ERROR); },
			B_ERROR, 65536},
		{"input fails with its own status", [](ScriptedIO& in, ScriptedIO&) { in.FailRead(1, -99); },
			-99, 0},
		{"output fails", [](ScriptedIO&, ScriptedIO& out) { out.FailWrite(2, B_IO_ERROR); },
			B_IO_ERROR, 65536},
		{"output takes part of a chunk", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 100); },
			B_DEVICE_FULL, 100},
		{"output takes nothing", [](ScriptedIO&, ScriptedIO& out) { out.ShortWrite(1, 0); },
			B_DEVICE_FULL, 0},
	};
	for (const Case& c : cases) {
		ScriptedIO in(data), out;
		c.script(in, out);
		EXPECT_EQ(CopyInToOut(&in, &out), c.expected) << c.what;
		EXPECT_EQ(out.BytesWritten(), c.copied) << c.what;
	}
}

// pixelBytes is independent of what the header claims, which lets a test build a truncated stream.
// Both edges count as rows: top 0 and bottom 4 make 5 rows, so 5 × 40 = 200 bytes is a full
// picture.
std::vector<uint8> BitmapStream(float top, float bottom, uint32 rowBytes, size_t pixelBytes)
{
	testing_pictures::StreamHeader header;
	header.right = 9;
	header.top = top;
	header.bottom = bottom;
	header.rowBytes = rowBytes;
	return testing_pictures::MakeBitmapStream(header, pixelBytes);
}

TEST(BitmapToNative, ReadsTheWholeStreamAndRefuses)
{
	ScriptedIO in(BitmapStream(0, 4, 40, 5 * 40)), out;
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&in, &out), B_ERROR);
	EXPECT_EQ(in.Position(), 32 + 5 * 40);
	EXPECT_TRUE(out.Calls().empty());
}

TEST(BitmapToNative, ShortAndFailingInput)
{
	// One output serves the five inputs; its empty call log at the end therefore covers them all.
	ScriptedIO tiny(std::vector<uint8>(10, 0)), out;
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&tiny, &out), B_ERROR);

	ScriptedIO failingHeader(BitmapStream(0, 4, 40, 200));
	failingHeader.FailRead(1, -5);
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&failingHeader, &out), -5);

	ScriptedIO failingRow(BitmapStream(0, 4, 40, 200));
	// Read 1 is the header and each row is one read, so the third read is the second row.
	failingRow.FailRead(3, -6);
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&failingRow, &out), -6);

	ScriptedIO truncated(BitmapStream(0, 4, 40, 100));
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&truncated, &out), B_ERROR);
	// 100 bytes hold two rows and half of a third: the header, two full rows and the short one
	// make four reads, and reading stops there.
	EXPECT_EQ(truncated.Reads(), 4);

	// A bottom above the top gives 0 - 5 + 1 = -4 rows, so nothing after the header is read.
	ScriptedIO noRows(BitmapStream(5, 0, 40, 0));
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&noRows, &out), B_ERROR);
	EXPECT_EQ(noRows.Reads(), 1);
	EXPECT_TRUE(out.Calls().empty());
}

TEST(BitmapToNative, NoRowBuffer)
{
	ScriptedIO in(BitmapStream(0, 4, 40, 200)), out;
	AllocationFailure fail(1);
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&in, &out), B_NO_MEMORY);
	EXPECT_EQ(in.Position(), 32);
}

TEST(BitmapToNative, HostileHeadersAreRefusedAtOnce)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// A NaN makes ordinary comparisons false, and 3e9 is beyond the int32 maximum of 2147483647,
	// where converting the float to int32 would be undefined. The bounds therefore have to be
	// checked as floats before a row count is made of them.
	struct Case {
		float top, bottom;
		uint32 rowBytes;
	} cases[] = {
		{0, nan, 40}, {nan, 0, 40}, {0, inf, 40}, {-inf, 0, 40},
		{0, 3e9f, 40}, {-3e9f, 0, 40},
		{0, 2e9f, 0},  // empty rows: billions of reads that consume nothing
		{0, 4, 0},
		// rows longer than 1 MiB: no buffer is sized by the header alone
		{0, 4, (1u << 20) + 1}, {0, 0, 0xFFFFFFFF},
	};
	for (const Case& c : cases) {
		ScriptedIO in(BitmapStream(c.top, c.bottom, c.rowBytes, 0)), out;
		// Refused before anything is allocated: an allocation would fail.
		AllocationFailure fail(1);
		EXPECT_EQ(TranslatorBitmapToNativeBitmap(&in, &out), B_ERROR)
			<< c.top << " " << c.bottom << " " << c.rowBytes;
		EXPECT_EQ(in.Reads(), 1);
		EXPECT_EQ(AllocationFailure::Refused(), 0);
	}
}

TEST(BitmapToNative, ARowOfOneMebibyteIsStillRead)
{
	constexpr uint32 kRow = 1u << 20;
	ScriptedIO in(BitmapStream(0, 1, kRow, 2 * kRow)), out;
	// The limit is inclusive: rows of 1048576 bytes pass, while one byte more is refused in the
	// test above. Both return B_ERROR, so the position and the three reads, a header and two rows,
	// are what tells them apart.
	EXPECT_EQ(TranslatorBitmapToNativeBitmap(&in, &out), B_ERROR);
	EXPECT_EQ(in.Position(), 32 + 2 * kRow);
	EXPECT_EQ(in.Reads(), 3);
}

}  // namespace
