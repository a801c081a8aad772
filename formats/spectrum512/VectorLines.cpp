// The vector forms of the uncompressed line decoding, chosen when the
// processor has their instructions. Each channel of a line's 48 colours
// becomes a small byte table, so that one shuffle or permutation looks up a
// channel of many pixels at once; the palette rule is a table per plane
// group.
#include "Spectrum512.h"

#include "CpuFeatures.h"
#include "PlaneVectors.h"

namespace spectrum512 {

namespace {

#ifdef PLANES_X86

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
	for (int32 j = 0; j < st::kGroupPixels; j++)
		if (PaletteSlot(st::kGroupPixels * group + j, c) >= c + palette * kPaletteColours)
			return int8(j);
	return st::kGroupPixels;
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
			for (int32 j = 0; j < st::kGroupPixels; j++) {
				const int32 palette = (j >= kGroupSwitches.second[g][c])
					+ (j >= kGroupSwitches.third[g][c]);
				if (PaletteSlot(st::kGroupPixels * g + j, c) != c + palette * kPaletteColours)
					return false;
			}
	return true;
}
static_assert(SwitchesHoldTheRule());
static_assert(kGroupsPerLine % 4 == 0);
static_assert(kPlanes == 4);


// The three palettes' 16 words split into their high bytes (red in bits
// 0-2) and low bytes (green in bits 4-6, blue in bits 0-2); a shuffle then
// scales each 3-bit level.
inline constexpr uint8 kScaledLevels[16] = {0, kChannelScale, 2 * kChannelScale,
	3 * kChannelScale, 4 * kChannelScale, 5 * kChannelScale, 6 * kChannelScale,
	7 * kChannelScale};


// One channel of 32 pixels from its three tables and the indices each table
// is asked with.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
LookUpChannel(const __m256i table[kPalettesPerLine], const __m256i asked[kPalettesPerLine])
{
	return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(table[0], asked[0]),
		_mm256_shuffle_epi8(table[1], asked[1])), _mm256_shuffle_epi8(table[2], asked[2]));
}


// AVX2: the line's colours as nine 16-byte tables, one per palette and
// channel, so that a byte shuffle looks up a channel of 16 pixels (of 32 in
// both lanes of a vector). A shuffle gives 0 where the index has its top bit
// set, so each palette's table is asked with the indices of the pixels that
// do not take it marked so, and the three answers are or-ed.
[[gnu::target("avx2")]] void
DecodeLineAvx2(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	using namespace planes::avx2;
	const __m128i split = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
	const __m128i level = _mm_set1_epi8(7);
	const __m128i scale = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kScaledLevels));
	__m256i blue[kPalettesPerLine], green[kPalettesPerLine], red[kPalettesPerLine];
	for (int32 p = 0; p < kPalettesPerLine; p++) {
		const uint8* words = colourWords + p * 2 * kPaletteColours;
		const __m128i first = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), split);
		const __m128i second = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16)), split);
		const __m128i high = _mm_unpacklo_epi64(first, second);
		const __m128i low = _mm_unpackhi_epi64(first, second);
		red[p] = BothLanes(_mm_shuffle_epi8(scale, _mm_and_si128(high, level)));
		green[p] = BothLanes(
			_mm_shuffle_epi8(scale, _mm_and_si128(_mm_srli_epi16(low, 4), level)));
		blue[p] = BothLanes(_mm_shuffle_epi8(scale, _mm_and_si128(low, level)));
	}

	const __m256i position = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
		15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	const __m256i ones = _mm256_set1_epi8(-1);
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
		StorePixels(LookUpChannel(blue, asked), LookUpChannel(green, asked),
			LookUpChannel(red, asked), pixels);
	}
}


// AVX-512 VBMI: a byte permutation looks up all 48 colours of a channel at
// once, so each pixel's slot (index + 16 × palette) is made first.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void
DecodeLineAvx512(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	using namespace planes::avx512;
	// The 48 words' high and low bytes in slot order; the second load stops
	// at the line's last word.
	alignas(64) static constexpr auto kHighLow = [] {
		struct {
			uint8 high[64];
			uint8 low[64];
		} bytes{};
		for (int x = 0; x < kLineColours; x++) {
			bytes.high[x] = uint8(2 * x);
			bytes.low[x] = uint8(2 * x + 1);
		}
		return bytes;
	}();
	const __m512i first = Load(colourWords);
	const __m512i rest = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, colourWords + 64);
	const __m512i level = _mm512_set1_epi8(7);
	const __m512i scale = AllLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kScaledLevels)));
	const __m512i high = _mm512_permutex2var_epi8(first, Load(kHighLow.high), rest);
	const __m512i low = _mm512_permutex2var_epi8(first, Load(kHighLow.low), rest);
	const __m512i red = _mm512_shuffle_epi8(scale, _mm512_and_si512(high, level));
	const __m512i green = _mm512_shuffle_epi8(scale,
		_mm512_and_si512(_mm512_srli_epi16(low, 4), level));
	const __m512i blue = _mm512_shuffle_epi8(scale, _mm512_and_si512(low, level));

	const __m512i position = Load(kTables.position);
	const __m512i sixteen = _mm512_set1_epi8(kPaletteColours);
	for (int32 g = 0; g < kGroupsPerLine; g += 4, groups += 4 * kGroupBytes, pixels += 256) {
		const __m512i index = ExpandFourGroups(groups);
		const __mmask64 second = _mm512_cmple_epi8_mask(_mm512_shuffle_epi8(
			Load(kGroupSwitches.second[g]), index), position);
		const __mmask64 third = _mm512_cmple_epi8_mask(_mm512_shuffle_epi8(
			Load(kGroupSwitches.third[g]), index), position);
		__m512i slot = _mm512_mask_add_epi8(index, second, index, sixteen);
		slot = _mm512_mask_add_epi8(slot, third, slot, sixteen);
		StorePixels(Permute(slot, blue), Permute(slot, green), Permute(slot, red), pixels);
	}
}

#endif  // PLANES_X86

}  // namespace


std::span<const LineDecoderForm>
RunnableLineDecoders()
{
	static const planes::Forms<LineDecoder> forms = [] {
		planes::Forms<LineDecoder> runnable;
#ifdef PLANES_X86
		runnable.Add("AVX-512 VBMI", DecodeLineAvx512, cpu::HasAvx512Vbmi());
		runnable.Add("AVX2", DecodeLineAvx2, cpu::HasAvx2());
#endif
		runnable.Add("portable", DecodeLinePortable, true);
		return runnable;
	}();
	return forms.Runnable();
}

}  // namespace spectrum512
