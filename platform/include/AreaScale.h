// A bitmap stream's B_RGB32 pixels made smaller as 8-bit RGB, for a host
// asked for a picture at a size of its choosing (a thumbnail): each new
// pixel is the average of the area of the picture it covers, every old
// pixel weighed by how much of it lies inside, which is the box filter that
// gdk-pixbuf's own scaling makes when it reduces (there with the weights
// rounded to sixteenths of a pixel). The two directions are taken one after
// the other: the old rows a new row covers summed down into one row of
// every old column, then that row summed across. Kept to a row: no
// picture-sized buffer besides the one written.
//
// Fixed point, the same in every form: a new pixel's weights in one
// direction sum to 2^14; the sums down are (Σ w × byte + 2^6) >> 7, at
// most 32640, and a new byte is (Σ w × sum + 2^20) >> 21 across them. So the sums
// and weights fit the 16-bit lanes of SSE2's multiply-and-add of pairs,
// which every x86-64 has (two old pixels or two rows and their weights a
// step); other processors take the same sums a byte at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <RgbRows.h>
#include <TranslatorRoster.h>

namespace area_scale {

constexpr uint32_t kOneShift = 14;
constexpr int32_t kOne = int32_t(1) << kOneShift;
constexpr int32_t kDownShift = 7;                          // the sums down
constexpr int32_t kAcrossShift = 2 * kOneShift - kDownShift;  // the bytes across

// The old pixels that each new one covers along one direction: new pixel i
// covers Count(i) old ones from First(i), with Weights(i), which are padded
// with 0 to an even number.
class Taps {
public:
	// `to` new pixels over `from` old ones, 1 <= to <= from; false without
	// memory.
	bool Make(int32_t from, int32_t to)
	{
		// In units of 1 / (from × to) of the side: old pixel j spans
		// [j × to, (j + 1) × to), new pixel i spans [i × from, (i + 1) × from).
		fMost = (from + to - 1) / to + 1;
		fStride = (fMost + 1) / 2 * 2;
		fFirst.reset(new (std::nothrow) int32_t[size_t(to)]);
		fCount.reset(new (std::nothrow) int32_t[size_t(to)]);
		fWeights.reset(new (std::nothrow) int16_t[size_t(to) * size_t(fStride)]());
		if (!fFirst || !fCount || !fWeights)
			return false;
		for (int32_t i = 0; i < to; i++) {
			const int64_t begin = int64_t(i) * from, end = begin + from;
			const int32_t first = int32_t(begin / to);
			int16_t* weights = fWeights.get() + size_t(i) * size_t(fStride);
			int32_t total = 0;
			int32_t largest = 0;
			int32_t t = 0;
			for (; t < fMost && first + t < from; t++) {
				const int64_t left = int64_t(first + t) * to;
				const int64_t inside = std::min(end, left + to) - std::max(begin, left);
				if (inside <= 0)
					break;
				weights[t] = int16_t((inside * kOne + from / 2) / from);
				total += weights[t];
				if (weights[t] > weights[largest])
					largest = t;
			}
			// What rounding left over or took too much goes to the largest
			// share, so that a plain area stays exactly its colour.
			weights[largest] = int16_t(weights[largest] + (kOne - total));
			fFirst[size_t(i)] = first;
			fCount[size_t(i)] = t;
		}
		return true;
	}

	int32_t Count(int32_t i) const { return fCount[size_t(i)]; }
	int32_t First(int32_t i) const { return fFirst[size_t(i)]; }
	const int16_t* Weights(int32_t i) const
		{ return fWeights.get() + size_t(i) * size_t(fStride); }

private:
	int32_t fMost = 0;    // the most old pixels a new one covers
	int32_t fStride = 0;  // fMost, even
	std::unique_ptr<int32_t[]> fFirst;
	std::unique_ptr<int32_t[]> fCount;
	std::unique_ptr<int16_t[]> fWeights;
};


// The old rows of one new row summed down: `count` rows of `bytes` bytes
// and their weights, into (Σ w × byte + 2^6) >> 7 at `sums`.
inline void
SumDown(const translated_picture& in, int32_t first, int32_t count, const int16_t* weights,
	size_t bytes, int16_t* sums)
{
	size_t k = 0;
#ifdef __SSE2__
	const __m128i zero = _mm_setzero_si128();
	const __m128i half = _mm_set1_epi32(1 << (kDownShift - 1));
	for (; k + 16 <= bytes; k += 16) {
		__m128i total[4] = {half, half, half, half};
		for (int32_t t = 0; t < count; t += 2) {
			// Two rows, or the last alone and a row of 0; each byte beside
			// the other row's.
			const __m128i a = _mm_loadu_si128(
				reinterpret_cast<const __m128i*>(in.Row(first + t) + k));
			const __m128i b = t + 1 < count ? _mm_loadu_si128(
				reinterpret_cast<const __m128i*>(in.Row(first + t + 1) + k)) : zero;
			const __m128i low = _mm_unpacklo_epi8(a, zero), lowB = _mm_unpacklo_epi8(b, zero);
			const __m128i high = _mm_unpackhi_epi8(a, zero), highB = _mm_unpackhi_epi8(b, zero);
			const __m128i pair = _mm_set1_epi32(int32_t(uint16_t(weights[t]))
				| int32_t(uint32_t(uint16_t(weights[t + 1])) << 16));
			total[0] = _mm_add_epi32(total[0], _mm_madd_epi16(_mm_unpacklo_epi16(low, lowB), pair));
			total[1] = _mm_add_epi32(total[1], _mm_madd_epi16(_mm_unpackhi_epi16(low, lowB), pair));
			total[2] = _mm_add_epi32(total[2],
				_mm_madd_epi16(_mm_unpacklo_epi16(high, highB), pair));
			total[3] = _mm_add_epi32(total[3],
				_mm_madd_epi16(_mm_unpackhi_epi16(high, highB), pair));
		}
		for (__m128i& t : total)
			t = _mm_srai_epi32(t, kDownShift);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), _mm_packs_epi32(total[0], total[1]));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k + 8),
			_mm_packs_epi32(total[2], total[3]));
	}
#endif
	for (; k < bytes; k++) {
		int32_t total = 1 << (kDownShift - 1);
		for (int32_t t = 0; t < count; t++)
			total += weights[t] * in.Row(first + t)[k];
		sums[k] = int16_t(total >> kDownShift);
	}
}


// A row of sums summed across into `width` stream pixels at `to`: each new
// byte (Σ w × sum + 2^20) >> 21. `sums` has four 0 past its old pixels.
inline void
SumAcross(const int16_t* sums, const Taps& across, int32_t width, uint8_t* to)
{
	for (int32_t x = 0; x < width; x++, to += 4) {
		const int32_t first = across.First(x), count = across.Count(x);
		const int16_t* w = across.Weights(x);
		const int16_t* pixel = sums + size_t(first) * 4;
#ifdef __SSE2__
		__m128i total = _mm_set1_epi32(1 << (kAcrossShift - 1));
		for (int32_t t = 0; t < count; t += 2, pixel += 8) {
			// Two old pixels (the second of the last pair may be one past the
			// row, of weight 0), each channel beside the other's.
			const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
			const __m128i pair = _mm_set1_epi32(int32_t(uint16_t(w[t]))
				| int32_t(uint32_t(uint16_t(w[t + 1])) << 16));
			total = _mm_add_epi32(total,
				_mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)), pair));
		}
		total = _mm_srai_epi32(total, kAcrossShift);
		const __m128i words = _mm_packs_epi32(total, total);
		const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
		std::memcpy(to, &bytes, sizeof bytes);
#else
		for (int32_t c = 0; c < 4; c++) {
			int32_t total = 1 << (kAcrossShift - 1);
			for (int32_t t = 0; t < count; t++)
				total += w[t] * pixel[4 * t + c];
			to[c] = uint8_t(total >> kAcrossShift);
		}
#endif
	}
}


// `in` at `width` × `height`, 1 <= width <= in.width and 1 <= height <=
// in.height, as RGB rows of `rowstride` bytes at `out`. False without
// memory, and `out` then untouched.
inline bool
ScaleToRgb(const translated_picture& in, int32_t width, int32_t height, uint8_t* out,
	size_t rowstride)
{
	Taps across, down;
	if (!across.Make(in.width, width) || !down.Make(in.height, height))
		return false;
	// A new row's sums down, with room for the pair past its last pixel,
	// and the row as stream pixels before it is turned into RGB.
	const size_t bytes = size_t(in.width) * 4;
	std::unique_ptr<int16_t[]> sums(new (std::nothrow) int16_t[bytes + 8]());
	std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(width) * 4]);
	if (!sums || !row)
		return false;
	const rgb_rows::row_turner turn = rgb_rows::RowTurner();
	for (int32_t y = 0; y < height; y++) {
		SumDown(in, down.First(y), down.Count(y), down.Weights(y), bytes, sums.get());
		SumAcross(sums.get(), across, width, row.get());
		turn(row.get(), out + size_t(y) * rowstride, width);
	}
	return true;
}

}  // namespace area_scale
