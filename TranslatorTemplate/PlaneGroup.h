// Atari ST bit planes (Screen.h has their layout and bit order).
//
// Rather than walk the bits one by one, a plane byte is spread over eight
// index bytes with one table lookup, and the planes are combined with shifts
// and ors on 64-bit words: eight pixels at a time.
#pragma once

#include <array>
#include <cstring>
#include <span>
#include <type_traits>

#include <SupportDefs.h>

#include "Screen.h"

#if defined(__x86_64__) || defined(__i386__)
#define PLANES_X86 1
#endif

namespace planes {

// kSpread[b] holds, in the memory order of a uint64, eight bytes of 0 or 1:
// byte k is pixel k's bit of b, the leftmost pixel first.
inline constexpr std::array<uint64, 256> kSpread = [] {
	std::array<uint64, 256> table{};
	for (int b = 0; b < 256; b++) {
		uint64 value = 0;
		for (int k = 0; k < st::kPlaneBytePixels; k++) {
			const uint64 bit = (b & st::PixelBit(k)) != 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
			value |= bit << (8 * k);
#else
			value |= bit << (8 * (7 - k));
#endif
		}
		table[b] = value;
	}
	return table;
}();

// Eight pixels' bits of one plane, shifted to the plane's weight, as eight
// index bytes in memory order.
constexpr uint64 Spread(uint8 planeByte, int plane)
{
	return kSpread[planeByte] << plane;
}

// Colour indices of the 16 pixels of an interleaved plane group: `group`
// holds `planeCount` big-endian plane words.
template<int planeCount>
inline void ExpandGroup(const uint8* group, uint8 indices[st::kGroupPixels])
{
	uint64 left = 0;
	uint64 right = 0;
	for (int p = 0; p < planeCount; p++) {
		left |= Spread(group[st::kPlaneWordBytes * p], p);
		right |= Spread(group[st::kPlaneWordBytes * p + 1], p);
	}
	std::memcpy(indices, &left, 8);
	std::memcpy(indices + 8, &right, 8);
}

// Runs go into a cursor whole (RunLength.h): a literal run's bytes as they
// lie in the input, a repeat run's byte as often as it repeats. A cursor
// that holds plane bytes as they are moves them in blocks of kRunBlock
// bytes, the last of which may read and write past the run (see ByteCursor).
constexpr int32 kRunBlock = 16;

// The longest run of either coding: Spectrum 512's repeat of 129 bytes.
constexpr int32 kLongestRun = 129;

// Where the next byte of one plane goes in a run of colour indices (a line,
// or a whole picture): the byte's eight pixels, the leftmost in bit 7, are
// or-ed in at the plane's weight, at a position that starts at 0 and moves
// on by 8. The cursor is full once it reaches `full`; it places bytes up to
// `end` (a multiple of 8, at least `full`), and refuses every byte beyond.
// A pixel gets each plane's bit at most once, so with planes below 8 an
// index never passes 2^planes - 1.
class PlaneCursor {
public:
	PlaneCursor(uint8* indices, int32 plane, int32 full, int32 end)
		:
		fIndices(indices),
		fPlane(plane),
		fFull(full),
		fEnd(end)
	{
	}

	bool Full() const { return fX >= fFull; }

	// How many more bytes it places.
	int32 Room() const { return (fEnd - fX) / 8; }

	// False, and nothing placed, past the end.
	bool Place(uint8 planeByte)
	{
		if (fX >= fEnd)
			return false;
		PlaceAt(fX, planeByte);
		fX += 8;
		return true;
	}

	// The `count` bytes at `bytes`, count <= Room().
	void PlaceRun(const uint8* bytes, int32 count)
	{
		for (int32 n = 0; n < count; n++)
			PlaceAt(fX + 8 * n, bytes[n]);
		fX += 8 * count;
	}

	// `byte`, `count` times; count <= Room().
	void FillRun(uint8 byte, int32 count)
	{
		const uint64 eight = Spread(byte, fPlane);
		for (int32 n = 0; n < count; n++)
			OrAt(fX + 8 * n, eight);
		fX += 8 * count;
	}

private:
	void PlaceAt(int32 x, uint8 planeByte) { OrAt(x, Spread(planeByte, fPlane)); }

	void OrAt(int32 x, uint64 spread)
	{
		uint64 eight;
		std::memcpy(&eight, fIndices + x, sizeof eight);
		eight |= spread;
		std::memcpy(fIndices + x, &eight, sizeof eight);
	}

	uint8* fIndices;
	int32 fPlane;
	int32 fFull;
	int32 fEnd;
	int32 fX = 0;
};


// Where the next bytes of one plane go, as they are: a plane's share of a
// line, or a whole plane. The cursor is full at `full` bytes; it places
// bytes up to `end` (at least `full`), and refuses every byte beyond.
//
// A run goes in by whole blocks of kRunBlock bytes, so its last block may
// write up to kRunBlock - 1 bytes past the run, and read as far past its
// bytes: `bytes` must have that many bytes to spare past `end`, and a run's
// bytes must lie in memory that goes on for a block. What lands past the
// bytes placed is never the picture's: the runs that follow write over it
// (a cursor for the next share or plane in the same buffer is made after
// this one), or it lies past `full`, where nothing is read.
class ByteCursor {
public:
	ByteCursor(uint8* bytes, int32 full, int32 end)
		:
		fBytes(bytes),
		fFull(full),
		fEnd(end)
	{
	}

	bool Full() const { return fAt >= fFull; }

	// How many more bytes it places.
	int32 Room() const { return fEnd - fAt; }

	// False, and nothing placed, past the end.
	bool Place(uint8 byte)
	{
		if (fAt >= fEnd)
			return false;
		fBytes[fAt++] = byte;
		return true;
	}

	// The `count` bytes at `bytes`, count <= Room().
	void PlaceRun(const uint8* bytes, int32 count)
	{
		CopyBlocks(fBytes + fAt, bytes, count);
		fAt += count;
	}

	// `byte`, `count` times; count <= Room().
	void FillRun(uint8 byte, int32 count)
	{
		FillBlocks(fBytes + fAt, Block{} + byte, count);
		fAt += count;
	}

private:
	typedef uint8 Block __attribute__((vector_size(kRunBlock)));

	// The blocks at n = 0, 16, ... below `count` (a run's length), as a
	// chain of tests rather than a loop: GCC makes a loop of block copies
	// one memcpy of their length (here `rep movsq`), whose start costs more
	// than the one or two blocks of most runs.
	template<int32 n = 0>
	[[gnu::always_inline]] static void CopyBlocks(uint8* to, const uint8* from, int32 count)
	{
		if constexpr (n < kLongestRun) {
			if (count > n) {
				Block block;
				std::memcpy(&block, from + n, sizeof block);
				std::memcpy(to + n, &block, sizeof block);
				CopyBlocks<n + kRunBlock>(to, from, count);
			}
		}
	}

	template<int32 n = 0>
	[[gnu::always_inline]] static void FillBlocks(uint8* to, Block block, int32 count)
	{
		if constexpr (n < kLongestRun) {
			if (count > n) {
				std::memcpy(to + n, &block, sizeof block);
				FillBlocks<n + kRunBlock>(to, block, count);
			}
		}
	}

	uint8* fBytes;
	int32 fFull;
	int32 fEnd;
	int32 fAt = 0;
};


// Pixel pairs. Most of a four-plane decoder's work is the colour lookup of
// each pixel and the store of its four bytes; a table of the stream pixels of
// every pair of colour indices (256 of 8 bytes) halves both. The plane bits
// of two neighbouring pixels come together in one byte by two exchanges of
// bit fields within a word, which needs no byte shuffle (the x86-64 baseline,
// SSE2, has none): the same few shifts and masks on every processor.

// A pair byte holds plane p of the left pixel in bit 2p + 1 and plane p of
// the right one in bit 2p.
constexpr int32 LeftIndex(uint8 pair)
{
	int32 index = 0;
	for (int32 p = 0; p < 4; p++)
		index |= ((pair >> (2 * p + 1)) & 1) * st::PlaneWeight(p);
	return index;
}

constexpr int32 RightIndex(uint8 pair)
{
	return LeftIndex(uint8(pair << 1));
}

// Where a colour index's plane bits lie in a pair byte, for the right pixel
// and for the left one: the pair byte with the other pixel's bits cleared.
constexpr uint8 RightBits(int32 index)
{
	uint8 bits = 0;
	for (int32 p = 0; p < 4; p++)
		bits |= uint8(((index & st::PlaneWeight(p)) != 0) << (2 * p));
	return bits;
}

constexpr uint8 LeftBits(int32 index)
{
	return uint8(RightBits(index) << 1);
}

static_assert(LeftIndex(LeftBits(9)) == 9 && RightIndex(RightBits(6)) == 6
	&& LeftIndex(RightBits(15)) == 0);

// `word` with its bit fields under `mask` and those `shift` bits above them
// exchanged.
template<typename Word>
constexpr Word ExchangeFields(Word word, int shift, Word mask)
{
	const Word change = ((word >> shift) ^ word) & mask;
	return word ^ change ^ (change << shift);
}

// The bytes of a Word at `bytes` as a number, the first in its lowest bits,
// whatever the processor's byte order: one load where it can be.
template<typename Word>
constexpr Word LowFirst(const uint8* bytes)
{
	if (std::is_constant_evaluated()) {
		Word word = 0;
		for (size_t i = 0; i < sizeof(Word); i++)
			word |= Word(bytes[i]) << (8 * i);
		return word;
	}
	Word word;
	std::memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	if constexpr (sizeof(Word) == 8)
		word = __builtin_bswap64(word);
	else
		word = __builtin_bswap16(word);
#endif
	return word;
}

// The other way: `word` as bytes at `bytes`, its lowest bits first.
inline void StoreLowFirst(uint64 word, uint8* bytes)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	word = __builtin_bswap64(word);
#endif
	std::memcpy(bytes, &word, sizeof word);
}

// An interleaved four-plane group of 16 pixels as one word: byte 2p + h of
// the group (h: which byte of plane p's word) in bits 8(2p + h) to
// 8(2p + h) + 7.
constexpr uint64 GroupWord(const uint8* group)
{
	return LowFirst<uint64>(group);
}

// A line given as four plane shares, `stride` bytes apart, as the
// interleaved four-plane groups of an uncompressed line: `groups` groups,
// plane word n of each share in group n.
// Word by word: GCC makes those copies the unpacking of 16-bit lanes.
constexpr void InterleaveShares(const uint8* shares, int32 stride, int32 groups, uint8* line)
{
	for (int32 n = 0; n < groups; n++) {
		for (int32 p = 0; p < 4; p++) {
			uint8* const to = line + 8 * n + st::kPlaneWordBytes * p;
			const uint8* const from = shares + p * stride + st::kPlaneWordBytes * n;
			if (std::is_constant_evaluated()) {
				to[0] = from[0];
				to[1] = from[1];
			} else {
				std::memcpy(to, from, st::kPlaneWordBytes);
			}
		}
	}
}

// The pairs of a group word: two exchanges, of planes 0-1 with 2-3 and of
// even planes with odd, bring each pair's eight plane bits into one byte,
// pair s into byte GroupPairByte(s).
constexpr uint64 GroupPairs(uint64 word)
{
	word = ExchangeFields<uint64>(word, 28, 0x00000000F0F0F0F0ull);
	return ExchangeFields<uint64>(word, 14, 0x0000CCCC0000CCCCull);
}

constexpr int32 GroupPairByte(int32 pair)
{
	return 2 * (3 - pair % 4) + pair / 4;
}

constexpr uint8 ByteOf(uint64 word, int32 byte)
{
	return uint8(word >> (8 * byte));
}

// Every pixel's bit of every plane lands where the pair layout says, from a
// group and from shares alike.
constexpr bool PairsHoldTheBitOrder()
{
	for (int32 p = 0; p < 4; p++)
		for (int32 x = 0; x < st::kGroupPixels; x++) {
			uint8 group[8] = {};
			const int32 byte = x / st::kPlaneBytePixels;
			group[st::kPlaneWordBytes * p + byte] = st::PixelBit(x % st::kPlaneBytePixels);
			const uint8 pair = ByteOf(GroupPairs(GroupWord(group)), GroupPairByte(x / 2));
			if (pair != uint8(1 << (2 * p + (x % 2 == 0))))
				return false;
			uint8 shares[4 * 4] = {};
			shares[4 * p + st::kPlaneWordBytes + byte] = group[st::kPlaneWordBytes * p + byte];
			uint8 line[2 * 8] = {};
			InterleaveShares(shares, 4, 2, line);
			if (GroupWord(line + 8) != GroupWord(group))
				return false;
		}
	return true;
}
static_assert(PairsHoldTheBitOrder());

// The stream pixels of every pair of colour indices of a 16-colour palette.
class PixelPairs {
public:
	// `pixels`: the palette's colours as stream pixels in memory order.
	explicit PixelPairs(const std::array<uint32, 16>& pixels)
	{
		for (int32 pair = 0; pair < 256; pair++) {
			uint8 bytes[8];
			std::memcpy(bytes, &pixels[LeftIndex(uint8(pair))], 4);
			std::memcpy(bytes + 4, &pixels[RightIndex(uint8(pair))], 4);
			std::memcpy(&fPairs[pair], bytes, sizeof bytes);
		}
	}

	// Two pairs' 16 bytes of pixels, in one vector store where there is one.
	void StoreTwo(uint8 first, uint8 second, uint8* pixels) const
	{
		const Pair two = {fPairs[first], fPairs[second]};
		std::memcpy(pixels, &two, sizeof two);
	}

	// The 16 pixels (64 bytes) of a group word, the byte of each pair a
	// constant shift (written out: GCC's -O2 keeps a loop here).
	void StoreGroup(uint64 word, uint8* pixels) const
	{
		const uint64 pairs = GroupPairs(word);
		StoreTwo(ByteOf(pairs, GroupPairByte(0)), ByteOf(pairs, GroupPairByte(1)), pixels);
		StoreTwo(ByteOf(pairs, GroupPairByte(2)), ByteOf(pairs, GroupPairByte(3)), pixels + 16);
		StoreTwo(ByteOf(pairs, GroupPairByte(4)), ByteOf(pairs, GroupPairByte(5)), pixels + 32);
		StoreTwo(ByteOf(pairs, GroupPairByte(6)), ByteOf(pairs, GroupPairByte(7)), pixels + 48);
	}

	// The pixels of `count` interleaved four-plane groups.
	void StoreGroups(const uint8* groups, int32 count, uint8* pixels) const
	{
		for (int32 g = 0; g < count; g++)
			StoreGroup(GroupWord(groups + 8 * g), pixels + 4 * st::kGroupPixels * g);
	}

private:
	typedef uint64 Pair __attribute__((vector_size(16)));

	uint64 fPairs[256];
};


// A decoding step may come in forms for wider vector instructions (see
// PlaneVectors.h), chosen at first use by what the processor has
// (CpuFeatures.h).

// One form of a decoding step, and its name for tests and benchmarks.
template<typename Function>
struct Form {
	const char* name;
	Function run;
};

// The forms of a step that this processor runs, in the order added (the
// fastest first); the portable form, added last, always runs. Made without
// taking memory, so that a decoder short of it never finds the list half
// made.
template<typename Function>
class Forms {
public:
	// Keeps the form when the processor runs it.
	void Add(const char* name, Function run, bool runnable)
	{
		if (runnable && fCount < kMostForms)
			fForm[fCount++] = {name, run};
	}

	std::span<const Form<Function>> Runnable() const { return {fForm, fCount}; }

private:
	static constexpr size_t kMostForms = 5;
	Form<Function> fForm[kMostForms] = {};
	size_t fCount = 0;
};

}  // namespace planes
