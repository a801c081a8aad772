// A bitmap stream's B_RGB32 pixels (blue, green, red, and a byte of no
// colour) as 8-bit RGB, for the hosts whose images are RGB: a PPM file, a
// gdk-pixbuf, a PNG's rows. Row y of `height` rows of `width` pixels is read
// at `pixels` + y × `rowBytes` and written at `to` + y × 3 × `width`; `to`
// may be `pixels` itself or before it, and then the rows close up in place,
// in the stream's own memory, as if each pixel were turned alone: every
// byte is stored after the bytes it is stored over are read.
//
// A pixel at a time, a store of two bytes and one of a byte for each (GCC
// makes no vectors of a loop whose rows may overlap its pixels), this took
// 1.3 ns a pixel on the machine of docs/performance.md. Where the processor
// shuffles bytes by a table (SSSE3, NEON, AltiVec, and s390x's vector
// facility where the build may assume it: Debian's s390x baseline lacks
// it), sixteen pixels are loaded in four vectors and each 16 bytes out is
// one shuffle of two of them: a fifth of the time. The 48 bytes stored end
// before the next sixteen pixels begin, since `to` never passes `pixels`.
// Elements are in memory order whatever the byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include "CpuFeatures.h"
#define RGB_ROWS_VECTORS 1
#define RGB_ROWS_VECTOR_TARGET [[gnu::target("ssse3")]]
#elif defined(__aarch64__) || defined(__ARM_NEON) || defined(__VX__) || defined(__ALTIVEC__)
#define RGB_ROWS_VECTORS 1
#define RGB_ROWS_VECTOR_TARGET
#endif

namespace rgb_rows {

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

#ifdef RGB_ROWS_VECTORS
RGB_ROWS_VECTOR_TARGET inline void
TurnRowVectors(const uint8_t* from, uint8_t* to, int32_t width)
{
	typedef uint8_t Bytes __attribute__((vector_size(16)));
	int32_t x = 0;
	for (; x + 16 <= width; x += 16, from += 64, to += 48) {
		Bytes in[4];
		std::memcpy(in, from, sizeof in);
		const Bytes out[3] = {
			__builtin_shufflevector(in[0], in[1],
				2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 18, 17, 16, 22),
			__builtin_shufflevector(in[1], in[2],
				5, 4, 10, 9, 8, 14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25),
			__builtin_shufflevector(in[2], in[3],
				8, 14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30, 29, 28),
		};
		std::memcpy(to, out, sizeof out);
	}
	TurnRowPortable(from, to, width - x);
}

// Whether this processor runs TurnRowVectors: on x86 the C library's
// answer (CpuFeatures.h), which GLIBC_TUNABLES's masks change as they do
// the add-ons' forms.
inline bool
VectorsRun()
{
#if defined(__x86_64__) || defined(__i386__)
	return cpu::HasSsse3();
#else
	return true;
#endif
}
#endif

// The form this processor runs.
using row_turner = void (*)(const uint8_t* from, uint8_t* to, int32_t width);

inline row_turner
RowTurner()
{
#ifdef RGB_ROWS_VECTORS
	static const row_turner turner = VectorsRun() ? TurnRowVectors : TurnRowPortable;
	return turner;
#else
	return TurnRowPortable;
#endif
}

inline void
TurnRows(const uint8_t* pixels, size_t rowBytes, uint8_t* to, int32_t width, int32_t height,
	row_turner turn = RowTurner())
{
	const size_t rowstride = size_t(width) * 3;
	for (int32_t y = 0; y < height; y++)
		turn(pixels + size_t(y) * rowBytes, to + size_t(y) * rowstride, width);
}

}  // namespace rgb_rows
