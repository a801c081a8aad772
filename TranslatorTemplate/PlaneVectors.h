// The wide forms of the four-plane expansion and of the pixel stores, for the
// decoders' x86 paths: AVX2 takes two plane groups (32 pixels) a vector and
// AVX-512 VBMI four (64 pixels). Each function is compiled for its
// instruction set and inlined into a caller compiled for the same one; a
// decoder calls such a caller only where the processor has the instructions
// (CpuFeatures.h).
//
// A pixel's channels come from byte tables with one lookup per channel, and
// the stores interleave them into the bitmap stream's blue, green, red, 0.
#pragma once

#include <SupportDefs.h>

#include "PlaneGroup.h"

#ifdef PLANES_X86
#include <immintrin.h>

namespace planes {

// Each pixel's bit of its plane byte (Screen.h), for eight pixels in the
// memory order of a uint64 on these little-endian processors: a vector of
// them tests every pixel of a plane byte broadcast to eight lanes.
inline constexpr uint64 kPixelBits = [] {
	uint64 bits = 0;
	for (int32 pixel = 0; pixel < st::kPlaneBytePixels; pixel++)
		bits |= uint64(st::PixelBit(pixel)) << (8 * pixel);
	return bits;
}();
static_assert(kPixelBits == 0x0102040810204080ull);

// The forms take four-plane groups.
constexpr int32 kGroupBytes = st::kLow.GroupBytes();

namespace avx2 {

#define PLANES_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

PLANES_AVX2 __m256i
Load(const void* from)
{
	return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// A 16-byte table in both lanes, for a lookup of 32 pixels.
PLANES_AVX2 __m256i
BothLanes(__m128i table)
{
	return _mm256_broadcastsi128_si256(table);
}

// The colour indices of two plane groups (16 bytes), the first group's in the
// low lane. Each lane gathers a plane's two bytes eight times each and keeps
// pixel j's bit, which becomes the plane's weight.
PLANES_AVX2 __m256i
ExpandTwoGroups(const uint8* groups)
{
	const __m256i both = BothLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(groups)));
	const __m256i bit = _mm256_set1_epi64x(int64(kPixelBits));
	__m256i index = _mm256_setzero_si256();
	for (int p = 0; p < 4; p++) {
		const char left = char(st::kPlaneWordBytes * p), right = char(left + 1);
		const char nextLeft = char(kGroupBytes + left), nextRight = char(nextLeft + 1);
		const __m256i gather = _mm256_setr_epi8(
			left, left, left, left, left, left, left, left,
			right, right, right, right, right, right, right, right,
			nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft, nextLeft,
			nextRight, nextRight, nextRight, nextRight, nextRight, nextRight, nextRight, nextRight);
		const __m256i set = _mm256_cmpeq_epi8(
			_mm256_and_si256(_mm256_shuffle_epi8(both, gather), bit), bit);
		index = _mm256_or_si256(index, _mm256_and_si256(set, _mm256_set1_epi8(char(st::PlaneWeight(p)))));
	}
	return index;
}

// The 32 pixels of two plane groups (lanes as ExpandTwoGroups gives them)
// from their channels: 128 bytes.
PLANES_AVX2 void
StorePixels(__m256i blue, __m256i green, __m256i red, uint8* pixels)
{
	// Within each lane: pixels 0-3, 4-7, 8-11 and 12-15 of its group.
	const __m256i zero = _mm256_setzero_si256();
	const __m256i blueGreenLow = _mm256_unpacklo_epi8(blue, green);
	const __m256i blueGreenHigh = _mm256_unpackhi_epi8(blue, green);
	const __m256i redLow = _mm256_unpacklo_epi8(red, zero);
	const __m256i redHigh = _mm256_unpackhi_epi8(red, zero);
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

#undef PLANES_AVX2

}  // namespace avx2


namespace avx512 {

#define PLANES_AVX512 [[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline

// The byte permutations of the AVX-512 forms, made once.
struct Tables {
	// Per plane: the byte of four plane groups (32 bytes) that holds each
	// pixel's bit.
	alignas(64) uint8 planeByte[4][64];
	// A pixel's position in its plane group.
	alignas(64) uint8 position[64];
	// For the output vector q, pixels 16q to 16q + 15: where its blue and
	// green bytes come from (blue from the first table, green from the
	// second) and where its red bytes do.
	alignas(64) uint8 blueGreen[4][64];
	alignas(64) uint8 red[4][64];
};

inline constexpr Tables kTables = [] {
	Tables t{};
	for (int x = 0; x < 64; x++) {
		for (int p = 0; p < 4; p++)
			t.planeByte[p][x] = uint8(kGroupBytes * (x / st::kGroupPixels)
				+ st::kPlaneWordBytes * p + (x % st::kGroupPixels) / st::kPlaneBytePixels);
		t.position[x] = uint8(x % st::kGroupPixels);
	}
	for (int q = 0; q < 4; q++)
		for (int i = 0; i < 16; i++) {
			t.blueGreen[q][4 * i] = uint8(16 * q + i);
			t.blueGreen[q][4 * i + 1] = uint8(64 + 16 * q + i);
			t.red[q][4 * i + 2] = uint8(16 * q + i);
		}
	return t;
}();

PLANES_AVX512 __m512i
Load(const void* from)
{
	return _mm512_loadu_si512(from);
}

// A byte permutation of `table` by `index`. (The masked form: the plain
// one's intrinsic starts from an undefined vector, which GCC 12 reports as
// used uninitialized.)
PLANES_AVX512 __m512i
Permute(__m512i index, __m512i table)
{
	return _mm512_maskz_permutexvar_epi8(~__mmask64(0), index, table);
}

// A 16-byte table in all four lanes, for an in-lane lookup of 64 pixels
// (masked for the reason above).
PLANES_AVX512 __m512i
AllLanes(__m128i table)
{
	return _mm512_maskz_broadcast_i32x4(__mmask16(0xFFFF), table);
}

// The colour indices of four plane groups (32 bytes) in pixel order.
PLANES_AVX512 __m512i
ExpandFourGroups(const uint8* groups)
{
	const __m512i data = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, groups);
	const __m512i bit = _mm512_set1_epi64(int64(kPixelBits));
	__m512i index = _mm512_setzero_si512();
	for (int p = 0; p < 4; p++) {
		const __mmask64 set = _mm512_test_epi8_mask(
			Permute(Load(kTables.planeByte[p]), data), bit);
		index = _mm512_mask_add_epi8(index, set, index, _mm512_set1_epi8(char(st::PlaneWeight(p))));
	}
	return index;
}

// The 64 pixels of four plane groups from their channels, in pixel order:
// 256 bytes. Blue and green are gathered from both with the other bytes
// zero, then red is put in its place.
PLANES_AVX512 void
StorePixels(__m512i blue, __m512i green, __m512i red, uint8* pixels)
{
	const __mmask64 blueGreenBytes = 0x3333333333333333ull;
	const __mmask64 redBytes = 0x4444444444444444ull;
	for (int q = 0; q < 4; q++) {
		const __m512i blueGreen = _mm512_maskz_permutex2var_epi8(blueGreenBytes, blue,
			Load(kTables.blueGreen[q]), green);
		_mm512_storeu_si512(pixels + 64 * q,
			_mm512_mask_permutexvar_epi8(blueGreen, redBytes, Load(kTables.red[q]), red));
	}
}

#undef PLANES_AVX512

}  // namespace avx512

}  // namespace planes

#endif  // PLANES_X86

