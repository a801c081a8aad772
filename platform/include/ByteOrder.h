// Byte-order conversion. Every multi-byte field of the bitmap stream is
// big-endian; these turn host values into that order and back.
#pragma once

#include <cstring>

#include "SupportDefs.h"

// Reverses the bytes of 16-bit, 32-bit and float values, and lets the host's byte order decide
// whether the conversion macros swap or pass the value through. A swap undoes itself, so both
// directions share one function.
inline uint32 __swap_int32(uint32 value)
{
	return __builtin_bswap32(value);
}

inline uint16 __swap_int16(uint16 value)
{
	return __builtin_bswap16(value);
}

inline float __swap_float(float value)
{
	// The bits are swapped as an integer, since converting the float would change its value: 1.0f,
	// 0x3F800000, becomes 0x0000803F.
	uint32 bits;
	std::memcpy(&bits, &value, sizeof bits);
	bits = __builtin_bswap32(bits);
	std::memcpy(&value, &bits, sizeof bits);
	return value;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define B_HOST_IS_LENDIAN 1
#define B_HOST_TO_BENDIAN_INT32(v) __swap_int32(v)
#define B_BENDIAN_TO_HOST_INT32(v) __swap_int32(v)
#define B_HOST_TO_BENDIAN_INT16(v) __swap_int16(v)
#define B_BENDIAN_TO_HOST_INT16(v) __swap_int16(v)
#define B_HOST_TO_BENDIAN_FLOAT(v) __swap_float(v)
#define B_BENDIAN_TO_HOST_FLOAT(v) __swap_float(v)
#else
#define B_HOST_IS_LENDIAN 0
#define B_HOST_TO_BENDIAN_INT32(v) (v)
#define B_BENDIAN_TO_HOST_INT32(v) (v)
#define B_HOST_TO_BENDIAN_INT16(v) (v)
#define B_BENDIAN_TO_HOST_INT16(v) (v)
#define B_HOST_TO_BENDIAN_FLOAT(v) (v)
#define B_BENDIAN_TO_HOST_FLOAT(v) (v)
#endif
