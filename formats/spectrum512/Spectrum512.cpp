// Prism's format test and the uncompressed decoding. The palettes lie
// behind the bitmap in the file and any of a line's 48 colours may be
// chosen anywhere on it, so all palettes are read before the first line.
#include "Spectrum512.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

namespace spectrum512 {

namespace {

// B_OK, B_NO_TRANSLATOR, or the status of a Read that failed.
status_t
TestUncompressed(BPositionIO* source)
{
	StreamReader in(source);
	uint8 line[kLineBytes];
	in.Seek(0);
	if (!in.Read(line, sizeof line))
		return in.Refusal();
	if (std::any_of(line, line + kLineBytes, [](uint8 b) { return b != 0; }))
		return B_NO_TRANSLATOR;
	if (!in.LengthWithin(kFileSize, kFileSize))
		return in.Refusal();
	return B_OK;
}


status_t
DecodeUncompressed(BPositionIO* source, BPositionIO* destination, int32 rows,
	uint32 rowBytes)
{
	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[rowBytes]());
	std::unique_ptr<uint8[]> colourWords(new (std::nothrow) uint8[rows * kLinePaletteBytes]);
	if (!row || !colourWords)
		return B_NO_MEMORY;

	// The palette table, one byte per Read. The format test has seen the
	// whole file, so a byte that cannot be read means the input failed or
	// changed under the decoder: B_ERROR, whatever the read said.
	StreamReader in(source);
	if (in.Seek(kPaletteOffset) != kPaletteOffset)
		return B_ERROR;
	if (!in.NextBytes(colourWords.get(), rows * kLinePaletteBytes))
		return B_ERROR;

	in.Seek(kPictureOffset);
	const LineDecoder decodeLine = RunnableLineDecoders().front().run;
	return WriteLineRows<kLineBytes>(in, destination, rows, rowBytes, row.get(),
		[&](const uint8* line, int32 y, uint8* pixels) {
			decodeLine(line, colourWords.get() + y * kLinePaletteBytes, pixels);
		});
}

}  // namespace


namespace {

// The portable form looks each pixel's colour up in a table of the line's
// colours as they stand at its position, indexed by the pixel's plane bits
// as a pair byte holds the right pixel's (PlaneGroup.h): colour index c at
// RightBits(c). The line is one straight run of 320 pixels made at compile
// time, so that where the palette rule moves an index to the next palette
// (32 places in a line, one index at each) its entry is replaced in
// between, and each pixel's byte is a fixed place.
using planes::RightBits;

constexpr uint8 kRightBits = RightBits(kPaletteColours - 1);
constexpr int32 kTableEntries = kRightBits + 1;

// The colour index whose slot changes at x, or -1.
constexpr auto kChangeAt = [] {
	std::array<int8, kWidth> change{};
	for (int32 x = 0; x < kWidth; x++) {
		change[x] = -1;
		for (int32 c = 0; c < kPaletteColours; c++) {
			if (x > 0 && PaletteSlot(x, c) != PaletteSlot(x - 1, c))
				change[x] = int8(c);
		}
	}
	return change;
}();

constexpr bool AtMostOneChangeAtATime()
{
	for (int32 x = 1; x < kWidth; x++) {
		int32 changes = 0;
		for (int32 c = 0; c < kPaletteColours; c++)
			changes += PaletteSlot(x, c) != PaletteSlot(x - 1, c);
		if (changes > 1)
			return false;
	}
	return true;
}
static_assert(AtMostOneChangeAtATime());

// Pixel x's byte among the line's pair bytes.
constexpr int32 PairByteOf(int32 x)
{
	return kGroupBytes * (x / st::kGroupPixels) + planes::GroupPairByte(x % st::kGroupPixels / 2);
}

// Each pixel's plane bits where a pair byte holds the right pixel's: the
// pair bytes of every plane group (byte GroupPairByte(s) of a group's
// eight), moved down a bit in `left`, the other pixel's bits cleared in
// both. Kept out of line: inlined into the run below, GCC keeps the 320
// bytes in vector registers and stores them again for every byte it reads.
[[gnu::noinline]] void
SplitPairs(const uint8* __restrict groups, uint8* __restrict left, uint8* __restrict right)
{
	constexpr uint64 kEveryRight = 0x0101010101010101ull * kRightBits;
	for (int32 g = 0; g < kGroupsPerLine; g++) {
		const uint64 pairs = planes::GroupPairs(planes::GroupWord(groups + g * kGroupBytes));
		planes::StoreLowFirst((pairs >> 1) & kEveryRight, left + g * kGroupBytes);
		planes::StoreLowFirst(pairs & kEveryRight, right + g * kGroupBytes);
	}
}

// A table entry is eight bytes: four zero bytes, then the colour as a
// stream pixel, so that in memory it is a pair of pixels whose second one
// has the colour. A pair is then made with two loads and no shuffle: the
// left pixel's entry moved to the first four bytes, or-ed with the right
// pixel's entry, and stored as one eight-byte word. (Four-byte entries
// assembled four at a time in a vector took two more instructions a pixel,
// most of them on the few ports that shuffle.)
using Entry = uint64;

// Moves an entry's colour from its second pixel to its first.
constexpr Entry ToFirst(Entry entry)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return entry >> 32;
#else
	return entry << 32;
#endif
}

// The line's 48 colours as entries.
using LineEntries = std::array<Entry, kLineColours>;

// Where the palette rule moves an index on at x, its entry's new colour.
template<int32 x>
[[gnu::always_inline]] inline void
ChangeAt(const LineEntries& colours, Entry* table)
{
	if constexpr (kChangeAt[x] >= 0) {
		constexpr int32 c = kChangeAt[x];
		table[RightBits(c)] = colours[PaletteSlot(x, c)];
	}
}

// A group's eight right pixel bytes (SplitPairs), loaded as one word and
// taken apart in registers, while each left pixel's byte is loaded on its
// own: a load a pixel made the load ports the busiest, bytes taken apart
// for both pixels the ALUs, and half of each measured faster than either.
// On x86 each 16 bits are shifted down from the last, so that both of
// their bytes come out with one instruction each (the low and the high
// byte register); left to itself GCC shifts the whole word down for every
// byte.
class GroupBytes {
public:
	explicit GroupBytes(const uint8* bytes)
	{
		uint64 word = planes::LowFirst<uint64>(bytes);
		for (int32 k = 0; k < 4; k++) {
			fWords[k] = word;
			word >>= 16;
#ifdef PLANES_X86
			asm("" : "+r"(word));
#endif
		}
	}

	template<int32 byte>
	uint8 Byte() const { return uint8(fWords[byte / 2] >> (8 * (byte % 2))); }

private:
	uint64 fWords[4];
};

// Pixels x and x + 1 (x even), looked up in order and stored as one word.
template<int32 x>
[[gnu::always_inline]] inline void
StorePair(const LineEntries& colours, const uint8* left, const GroupBytes& right,
	Entry* table, uint8* pixels)
{
	ChangeAt<x>(colours, table);
	const Entry first = ToFirst(table[left[PairByteOf(x)]]);
	ChangeAt<x + 1>(colours, table);
	constexpr int32 byte = planes::GroupPairByte(x % st::kGroupPixels / 2);
	const Entry pair = first | table[right.Byte<byte>()];
	std::memcpy(pixels + 4 * x, &pair, sizeof pair);
}

// The 16 pixels of group g.
template<int32 g>
[[gnu::always_inline]] inline void
StoreGroup(const LineEntries& colours, const uint8* left, const uint8* right,
	Entry* table, uint8* pixels)
{
	const GroupBytes rightBytes(right + g * kGroupBytes);
	[&]<int32... q>(std::integer_sequence<int32, q...>) __attribute__((always_inline)) {
		(StorePair<g * st::kGroupPixels + 2 * q>(colours, left, rightBytes, table, pixels),
			...);
	}(std::make_integer_sequence<int32, st::kGroupPixels / 2>{});
}

// The line's 48 colours as entries (ExpandSTColor, in the second pixel),
// eight colour words at a time in 16-bit lanes, which both SSE2 and NEON
// multiply.
void
MakeLineEntries(const uint8* colourWords, LineEntries& colours)
{
	typedef uint16 Lanes __attribute__((vector_size(16)));
	constexpr int32 kLanes = sizeof(Lanes) / sizeof(uint16);
	static_assert(kLineColours % kLanes == 0);
	const Lanes zero = {};
	for (int32 k = 0; k < kLineColours; k += kLanes) {
		Lanes words;
		std::memcpy(&words, colourWords + 2 * k, sizeof words);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		const Lanes high = words & 0xFF, low = words >> 8;
#else
		const Lanes high = words >> 8, low = words & 0xFF;
#endif
		const Lanes blue = (low & 7) * kChannelScale;
		const Lanes green = (low >> 4 & 7) * kChannelScale;
		const Lanes red = (high & 7) * kChannelScale;
		// Each pixel as two lanes, in memory order: blue and green, red and 0.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		const Lanes first = blue | green << 8, second = red;
#else
		const Lanes first = blue << 8 | green, second = red << 8;
#endif
		const Lanes lower = __builtin_shufflevector(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
		const Lanes upper = __builtin_shufflevector(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
		// Each entry as four lanes: two of zero, then the pixel's two.
		const Lanes entries[4] = {
			__builtin_shufflevector(zero, lower, 0, 1, 8, 9, 2, 3, 10, 11),
			__builtin_shufflevector(zero, lower, 4, 5, 12, 13, 6, 7, 14, 15),
			__builtin_shufflevector(zero, upper, 0, 1, 8, 9, 2, 3, 10, 11),
			__builtin_shufflevector(zero, upper, 4, 5, 12, 13, 6, 7, 14, 15),
		};
		std::memcpy(&colours[k], entries, sizeof entries);
	}
}

}  // namespace


// GCC's straight-line vectorizer would gather neighbouring pairs into
// vectors again, with the shuffles the entries are laid out to avoid.
[[gnu::optimize("no-tree-slp-vectorize")]] void
DecodeLinePortable(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	LineEntries colours;
	MakeLineEntries(colourWords, colours);
	alignas(8) uint8 left[kLineBytes];
	alignas(8) uint8 right[kLineBytes];
	SplitPairs(groups, left, right);
	Entry table[kTableEntries];
	for (int32 c = 0; c < kPaletteColours; c++)
		table[RightBits(c)] = colours[PaletteSlot(0, c)];
	[&]<int32... g>(std::integer_sequence<int32, g...>) __attribute__((always_inline)) {
		(StoreGroup<g>(colours, left, right, table, pixels), ...);
	}(std::make_integer_sequence<int32, kGroupsPerLine>{});
}


Verdict
Classify(BPositionIO* source, uint32* outBitmapLength, status_t* outReadStatus)
{
	auto unreadable = [outReadStatus](status_t status) {
		if (outReadStatus != nullptr)
			*outReadStatus = status;
		return Verdict::kUnreadable;
	};
	const status_t uncompressed = TestUncompressed(source);
	if (uncompressed != B_OK && uncompressed != B_NO_TRANSLATOR)
		return unreadable(uncompressed);
	source->Seek(0, SEEK_SET);
	if (uncompressed == B_OK)
		return Verdict::kUncompressed;

	StreamReader in(source);
	uint8 header[kCompressedProbeSize];
	if (!in.Read(header, sizeof header)) {
		const status_t refusal = in.Refusal();
		return refusal == B_NO_TRANSLATOR ? Verdict::kRejected : unreadable(refusal);
	}
	if (header[0] != kMagic0 || header[1] != kMagic1)
		return Verdict::kRejected;
	// The reserved word and the upper words of both length fields.
	for (int32 offset : {2, 3, kBitmapLengthOffset, kBitmapLengthOffset + 1,
			kColourLengthOffset, kColourLengthOffset + 1}) {
		if (header[offset] != 0)
			return Verdict::kRejected;
	}
	if (outBitmapLength != nullptr) {
		*outBitmapLength = (uint32(header[kBitmapLengthOffset + 2]) << 8)
			| header[kBitmapLengthOffset + 3];
	}
	return Verdict::kCompressed;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	int32 rows;
	uint32 rowBytes;
	status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, kWidth - 1, kHeight - 1), &rows, &rowBytes);
	if (status != B_OK)
		return status;

	uint32 bitmapLength = 0;
	status_t readStatus = B_ERROR;
	const Verdict verdict = Classify(source, &bitmapLength, &readStatus);
	if (verdict == Verdict::kRejected)
		return B_ERROR;
	if (verdict == Verdict::kUnreadable)
		return readStatus;

	if (verdict == Verdict::kUncompressed)
		return DecodeUncompressed(source, destination, rows, rowBytes);

	std::unique_ptr<uint8[]> colourWords(new (std::nothrow) uint8[rows * kLinePaletteBytes]);
	if (!colourWords)
		return B_NO_MEMORY;

	if (source->Seek(kCompressedDataOffset, SEEK_SET) != kCompressedDataOffset)
		return B_ERROR;
	return DecodeCompressed(source, destination, bitmapLength, colourWords.get());
}

}  // namespace spectrum512


status_t
NativeFormatTest(BPositionIO* source)
{
	status_t readStatus = B_ERROR;
	switch (spectrum512::Classify(source, nullptr, &readStatus)) {
		case spectrum512::Verdict::kRejected:
			return B_NO_TRANSLATOR;
		case spectrum512::Verdict::kUnreadable:
			return readStatus;
		default:
			return B_OK;
	}
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return spectrum512::Decode(inSource, outDestination);
}
