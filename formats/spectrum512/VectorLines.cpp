// The vector forms of the uncompressed line decoding, chosen when the
// processor has their instructions. Each channel of a line's 48 colours
// becomes a small byte table, so that one shuffle or permutation looks up a
// channel of many pixels at once; the palette rule is a table per plane
// group.
#include "Spectrum512.h"

#include "CpuFeatures.h"
#include "PlaneGroup.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SPECTRUM_X86 1
#endif

namespace spectrum512 {

namespace {

#ifdef SPECTRUM_X86

// The palette rule for a plane group: a colour index switches palettes at
// most once within 16 pixels (its two switches lie 160 pixels apart), so for
// group g and index c two positions say it all: the first pixel of the group
// that takes palette 1 or 2, and the first that takes palette 2; 16 when no
// pixel of the group does.
struct GroupSwitches {
	int8 second[kGroupsPerLine][kPaletteColours];
	int8 third[kGroupsPerLine][kPaletteColours];
};

constexpr int8 FirstFrom(int32 group, int32 c, int32 palette)
{
	for (int32 j = 0; j < 16; j++)
		if (PaletteSlot(16 * group + j, c) >= c + palette * kPaletteColours)
			return int8(j);
	return 16;
}

inline constexpr GroupSwitches kGroupSwitches = [] {
	GroupSwitches table{};
	for (int32 g = 0; g < kGroupsPerLine; g++)
		for (int32 c = 0; c < kPaletteColours; c++) {
			table.second[g][c] = FirstFrom(g, c, 1);
			table.third[g][c] = FirstFrom(g, c, 2);
		}
	return table;
}();

// The table stands for the rule only if a palette never falls back within a
// group: every pixel before a position takes the lower palettes, every pixel
// from it on the higher one.
constexpr bool SwitchesHoldTheRule()
{
	for (int32 g = 0; g < kGroupsPerLine; g++)
		for (int32 c = 0; c < kPaletteColours; c++)
			for (int32 j = 0; j < 16; j++) {
				const int32 palette = (j >= kGroupSwitches.second[g][c])
					+ (j >= kGroupSwitches.third[g][c]);
				if (PaletteSlot(16 * g + j, c) != c + palette * kPaletteColours)
					return false;
			}
	return true;
}
static_assert(SwitchesHoldTheRule());
static_assert(kGroupsPerLine % 2 == 0);


#define SPECTRUM_VECTOR [[gnu::target("avx2"), gnu::always_inline]] inline

SPECTRUM_VECTOR __m256i
Load(const void* from)
{
	return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// The colour indices of two plane groups (16 bytes), the first group's in the
// low lane. Each lane gathers a plane's two bytes eight times each and keeps
// pixel j's bit, which becomes the plane's weight.
SPECTRUM_VECTOR __m256i
ExpandTwoGroups(const uint8* groups)
{
	const __m256i both = _mm256_broadcastsi128_si256(
		_mm_loadu_si128(reinterpret_cast<const __m128i*>(groups)));
	const __m256i bit = _mm256_set1_epi64x(int64(0x0102040810204080ull));
	__m256i index = _mm256_setzero_si256();
	for (int p = 0; p < kPlanes; p++) {
		const char left = char(2 * p), right = char(2 * p + 1);
		const char nextLeft = char(8 + 2 * p), nextRight = char(8 + 2 * p + 1);
		const __m256i gather = _mm256_setr_epi8(
			left, left, left, left, left, left, left, left,
			right, right, right, right, right, right, right, right,
			nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft,
			nextRight, nextRight, nextRight, nextRight, nextRight, nextRight, nextRight, nextRight);
		const __m256i set = _mm256_cmpeq_epi8(
			_mm256_and_si256(_mm256_shuffle_epi8(both, gather), bit), bit);
		index = _mm256_or_si256(index, _mm256_and_si256(set, _mm256_set1_epi8(char(1 << p))));
	}
	return index;
}

// One channel of 32 pixels. A shuffle gives 0 where the index has its top bit
// set, so each palette's table is asked with the indices of the pixels that
// do not take it marked so, and the three answers are or-ed.
SPECTRUM_VECTOR __m256i
LookUpChannel(const __m256i table[kPalettesPerLine], const __m256i index[kPalettesPerLine])
{
	return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(table[0], index[0]),
		_mm256_shuffle_epi8(table[1], index[1])), _mm256_shuffle_epi8(table[2], index[2]));
}


// The line's colours as nine 16-byte tables, one per palette and channel, so
// that one byte shuffle looks up a channel of 16 pixels (of 32 in both lanes
// of a vector); two plane groups at a time.
[[gnu::target("avx2")]] void
DecodeLineAvx2(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	// A palette's 16 words split into their high bytes (red in bits 0-2)
	// and low bytes (green in bits 4-6, blue in bits 0-2); a shuffle then
	// scales each 3-bit level.
	const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
	const __m128i level = _mm_set1_epi8(7);
	const __m128i scale = _mm_setr_epi8(0, char(kChannelScale), char(2 * kChannelScale),
		char(3 * kChannelScale), char(4 * kChannelScale), char(5 * kChannelScale),
		char(6 * kChannelScale), char(7 * kChannelScale), 0, 0, 0, 0, 0, 0, 0, 0);
	__m256i blue[kPalettesPerLine], green[kPalettesPerLine], red[kPalettesPerLine];
	for (int32 p = 0; p < kPalettesPerLine; p++) {
		const uint8* words = colourWords + p * 2 * kPaletteColours;
		const __m128i first = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), split);
		const __m128i second = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16)), split);
		const __m128i high = _mm_unpacklo_epi64(first, second);
		const __m128i low = _mm_unpackhi_epi64(first, second);
		red[p] = _mm256_broadcastsi128_si256(
			_mm_shuffle_epi8(scale, _mm_and_si128(high, level)));
		green[p] = _mm256_broadcastsi128_si256(
			_mm_shuffle_epi8(scale, _mm_and_si128(_mm_srli_epi16(low, 4), level)));
		blue[p] = _mm256_broadcastsi128_si256(
			_mm_shuffle_epi8(scale, _mm_and_si128(low, level)));
	}

	const __m256i position = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
		15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	const __m256i ones = _mm256_set1_epi8(-1);
	const __m256i zero = _mm256_setzero_si256();
	for (int32 g = 0; g < kGroupsPerLine; g += 2, groups += 2 * kGroupBytes, pixels += 128) {
		const __m256i index = ExpandTwoGroups(groups);
		const __m256i first = _mm256_cmpgt_epi8(
			_mm256_shuffle_epi8(Load(kGroupSwitches.second[g]), index), position);
		const __m256i notThird = _mm256_cmpgt_epi8(
			_mm256_shuffle_epi8(Load(kGroupSwitches.third[g]), index), position);
		const __m256i asked[kPalettesPerLine] = {
			_mm256_or_si256(index, _mm256_xor_si256(first, ones)),
			_mm256_or_si256(_mm256_or_si256(index, first), _mm256_xor_si256(notThird, ones)),
			_mm256_or_si256(index, notThird),
		};
		const __m256i b = LookUpChannel(blue, asked);
		const __m256i gr = LookUpChannel(green, asked);
		const __m256i r = LookUpChannel(red, asked);

		// Within each lane: pixels 0-3, 4-7, 8-11 and 12-15 of its group.
		const __m256i blueGreenLow = _mm256_unpacklo_epi8(b, gr);
		const __m256i blueGreenHigh = _mm256_unpackhi_epi8(b, gr);
		const __m256i redLow = _mm256_unpacklo_epi8(r, zero);
		const __m256i redHigh = _mm256_unpackhi_epi8(r, zero);
		const __m256i p0 = _mm256_unpacklo_epi16(blueGreenLow, redLow);
		const __m256i p1 = _mm256_unpackhi_epi16(blueGreenLow, redLow);
		const __m256i p2 = _mm256_unpacklo_epi16(blueGreenHigh, redHigh);
		const __m256i p3 = _mm256_unpackhi_epi16(blueGreenHigh, redHigh);
		__m256i* out = reinterpret_cast<__m256i*>(pixels);
		_mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
		_mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
		_mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
		_mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
	}
}

#undef SPECTRUM_VECTOR


// AVX-512 VBMI: 64 pixels, four plane groups, a vector. A byte permutation
// looks up all 48 colours of a channel at once, so each pixel's slot (index
// + 16 × palette) is made first.
#define SPECTRUM_VECTOR [[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline

// The byte permutations and masks of the AVX-512 form, made once.
struct Avx512Tables {
	// Per plane: the byte of four plane groups (32 bytes) that holds each
	// pixel's bit.
	alignas(64) uint8 planeByte[kPlanes][64];
	// The 48 colour words' high and low bytes, in slot order.
	alignas(64) uint8 highByte[64];
	alignas(64) uint8 lowByte[64];
	// A 3-bit level, scaled, in each 16-byte lane.
	alignas(64) uint8 scale[64];
	// A pixel's position in its plane group.
	alignas(64) uint8 position[64];
	// For the output vector q, pixels 16q to 16q + 15: where its blue and
	// green bytes come from (blue from the first table, green from the
	// second) and where its red bytes do.
	alignas(64) uint8 blueGreen[4][64];
	alignas(64) uint8 red[4][64];
};

inline constexpr Avx512Tables kAvx512 = [] {
	Avx512Tables t{};
	for (int x = 0; x < 64; x++) {
		for (int p = 0; p < kPlanes; p++)
			t.planeByte[p][x] = uint8(kGroupBytes * (x / 16) + 2 * p + (x % 16) / 8);
		t.highByte[x] = uint8(x < kLineColours ? 2 * x : 0);
		t.lowByte[x] = uint8(x < kLineColours ? 2 * x + 1 : 0);
		t.scale[x] = uint8((x % 16) < 8 ? (x % 16) * kChannelScale : 0);
		t.position[x] = uint8(x % 16);
	}
	for (int q = 0; q < 4; q++)
		for (int i = 0; i < 16; i++) {
			t.blueGreen[q][4 * i] = uint8(16 * q + i);
			t.blueGreen[q][4 * i + 1] = uint8(64 + 16 * q + i);
			t.red[q][4 * i + 2] = uint8(16 * q + i);
		}
	return t;
}();

SPECTRUM_VECTOR __m512i
Load64(const void* from)
{
	return _mm512_loadu_si512(from);
}

// A byte permutation of `table` by `index`. (The masked form: the plain
// one's intrinsic starts from an undefined vector, which GCC 12 reports as
// used uninitialized.)
SPECTRUM_VECTOR __m512i
Permute(__m512i index, __m512i table)
{
	return _mm512_maskz_permutexvar_epi8(~__mmask64(0), index, table);
}

// The colour indices of four plane groups (32 bytes) in pixel order.
SPECTRUM_VECTOR __m512i
ExpandFourGroups(const uint8* groups)
{
	const __m512i data = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, groups);
	const __m512i bit = _mm512_set1_epi64(int64(0x0102040810204080ull));
	__m512i index = _mm512_setzero_si512();
	for (int p = 0; p < kPlanes; p++) {
		const __mmask64 set = _mm512_test_epi8_mask(
			Permute(Load64(kAvx512.planeByte[p]), data), bit);
		index = _mm512_mask_add_epi8(index, set, index, _mm512_set1_epi8(char(1 << p)));
	}
	return index;
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void
DecodeLineAvx512(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	// The 48 words' high bytes (red in bits 0-2) and low bytes (green in
	// bits 4-6, blue in bits 0-2) in slot order; a shuffle scales each
	// 3-bit level. The second load stops at the line's last word.
	const __m512i first = _mm512_loadu_si512(colourWords);
	const __m512i rest = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, colourWords + 64);
	const __m512i level = _mm512_set1_epi8(7);
	const __m512i scale = Load64(kAvx512.scale);
	const __m512i high = _mm512_permutex2var_epi8(first, Load64(kAvx512.highByte), rest);
	const __m512i low = _mm512_permutex2var_epi8(first, Load64(kAvx512.lowByte), rest);
	const __m512i red = _mm512_shuffle_epi8(scale, _mm512_and_si512(high, level));
	const __m512i green = _mm512_shuffle_epi8(scale,
		_mm512_and_si512(_mm512_srli_epi16(low, 4), level));
	const __m512i blue = _mm512_shuffle_epi8(scale, _mm512_and_si512(low, level));

	// Blue and green are gathered from both tables with the other bytes
	// zero, then red is put in its place.
	const __mmask64 blueGreenBytes = 0x3333333333333333ull;
	const __mmask64 redBytes = 0x4444444444444444ull;
	const __m512i position = Load64(kAvx512.position);
	const __m512i sixteen = _mm512_set1_epi8(kPaletteColours);
	for (int32 g = 0; g < kGroupsPerLine; g += 4, groups += 4 * kGroupBytes, pixels += 256) {
		const __m512i index = ExpandFourGroups(groups);
		const __mmask64 second = _mm512_cmple_epi8_mask(_mm512_shuffle_epi8(
			Load64(kGroupSwitches.second[g]), index), position);
		const __mmask64 third = _mm512_cmple_epi8_mask(_mm512_shuffle_epi8(
			Load64(kGroupSwitches.third[g]), index), position);
		__m512i slot = _mm512_mask_add_epi8(index, second, index, sixteen);
		slot = _mm512_mask_add_epi8(slot, third, slot, sixteen);
		const __m512i b = Permute(slot, blue);
		const __m512i gr = Permute(slot, green);
		const __m512i r = Permute(slot, red);
		for (int q = 0; q < 4; q++) {
			const __m512i blueGreen = _mm512_maskz_permutex2var_epi8(blueGreenBytes, b,
				Load64(kAvx512.blueGreen[q]), gr);
			_mm512_storeu_si512(pixels + 64 * q, _mm512_mask_permutexvar_epi8(blueGreen,
				redBytes, Load64(kAvx512.red[q]), r));
		}
	}
}

#undef SPECTRUM_VECTOR

#endif  // SPECTRUM_X86

}  // namespace


std::span<const LineDecoderForm>
RunnableLineDecoders()
{
	// Filled once, without taking memory: a decoder that runs out of it
	// must not find the list half made.
	struct Forms {
		LineDecoderForm form[3];
		size_t count = 0;
	};
	static const Forms forms = [] {
		Forms runnable;
#ifdef SPECTRUM_X86
		if (cpu::HasAvx512Vbmi())
			runnable.form[runnable.count++] = {"AVX-512 VBMI", DecodeLineAvx512};
		if (cpu::HasAvx2())
			runnable.form[runnable.count++] = {"AVX2", DecodeLineAvx2};
#endif
		runnable.form[runnable.count++] = {"portable", DecodeLinePortable};
		return runnable;
	}();
	return {forms.form, forms.count};
}

}  // namespace spectrum512
