// The gdk-pixbuf loader's rows: a bitmap stream's B_RGB32 pixels (blue,
// green, red, and a byte of no colour) as gdk-pixbuf's 8-bit RGB, in the
// stream's own memory. Row y of `height` rows of `width` pixels is read at
// `pixels` + y × `rowBytes` and written at `to` + y × 3 × `width`, where
// `to` is at or before `pixels` and `rowBytes` holds a row: every byte is
// then stored after the bytes it is stored over are read, so the rows close
// up at the start of the buffer as if each pixel were turned alone.
//
// Turned one pixel at a time, a store of two bytes and one of a byte for
// each (GCC makes no vectors of a loop whose rows overlap its pixels), this
// was over a quarter of a NEOchrome picture's load, 1.3 ns a pixel on the
// machine of docs/performance.md. With SSSE3, sixteen pixels are loaded in
// four vectors, each vector's four pixels turned by one byte shuffle, and
// the 48 bytes stored in three: the stores of a group end before the next
// group's loads begin, since `to` never passes `pixels`.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <CpuFeatures.h>
#define PIXBUF_ROWS_SSSE3 1
#endif

namespace pixbuf_rows {

inline void
TurnRowPortable(const uint8_t* from, uint8_t* to, int32_t width)
{
	for (int32_t x = 0; x < width; x++, from += 4, to += 3) {
		const uint8_t blue = from[0], green = from[1], red = from[2];
		to[0] = red;
		to[1] = green;
		to[2] = blue;
	}
}

#ifdef PIXBUF_ROWS_SSSE3
[[gnu::target("ssse3")]] inline void
TurnRowSsse3(const uint8_t* from, uint8_t* to, int32_t width)
{
	// Each 4-byte pixel's red, green and blue into the low 12 bytes, the
	// top four cleared (an index with its high bit set).
	const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
		-1, -1, -1, -1);
	int32_t x = 0;
	for (; x + 16 <= width; x += 16, from += 64, to += 48) {
		const __m128i a = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), order);
		const __m128i b = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)), order);
		const __m128i c = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32)), order);
		const __m128i d = _mm_shuffle_epi8(
			_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48)), order);
		_mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(a, _mm_slli_si128(b, 12)));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
			_mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32),
			_mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
	}
	TurnRowPortable(from, to, width - x);
}
#endif

// The form this processor runs: SSSE3 where it has it.
using row_turner = void (*)(const uint8_t* from, uint8_t* to, int32_t width);

inline row_turner
RowTurner()
{
#ifdef PIXBUF_ROWS_SSSE3
	if (cpu::HasSsse3())
		return TurnRowSsse3;
#endif
	return TurnRowPortable;
}

inline void
TurnRows(const uint8_t* pixels, size_t rowBytes, uint8_t* to, int32_t width, int32_t height,
	row_turner turn = RowTurner())
{
	const size_t rowstride = size_t(width) * 3;
	for (int32_t y = 0; y < height; y++)
		turn(pixels + size_t(y) * rowBytes, to + size_t(y) * rowstride, width);
}

}  // namespace pixbuf_rows
