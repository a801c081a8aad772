// Basic types and status codes of the platform, as the translator add-ons and
// their hosts use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

// A status travels as a 32-bit signed value; every failure is negative.
typedef int32 status_t;

// A type code: four characters, the first in the most significant byte.
typedef uint32 type_code;

constexpr type_code MakeTypeCode(const char (&code)[5])
{
	return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16)
		| (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

// The general status codes. Their values are fixed: hosts and add-ons built
// apart from each other must agree on them.
constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_GENERAL_ERROR_BASE = INT32_MIN;
constexpr status_t B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0;           // 0x80000000
constexpr status_t B_IO_ERROR = B_GENERAL_ERROR_BASE + 1;            // 0x80000001
constexpr status_t B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5;           // 0x80000005
constexpr status_t B_TRANSLATION_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x4800;
constexpr status_t B_NO_TRANSLATOR = B_TRANSLATION_ERROR_BASE + 0;  // 0x80004800
constexpr status_t B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000;
constexpr status_t B_DEVICE_FULL = B_STORAGE_ERROR_BASE + 7;         // 0x80006007

static_assert(uint32(B_NO_MEMORY) == 0x80000000u);
static_assert(uint32(B_NO_TRANSLATOR) == 0x80004800u);
static_assert(uint32(B_DEVICE_FULL) == 0x80006007u);
