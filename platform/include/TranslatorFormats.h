// The records of the translation contract: the format table entry, what
// Identify reports, and the header of the bitmap stream.
#pragma once

#include <array>

#include "Rect.h"
#include "SupportDefs.h"

constexpr type_code B_TRANSLATOR_BITMAP = MakeTypeCode("bits");
static_assert(B_TRANSLATOR_BITMAP == 0x62697473u);

constexpr int32 B_MIME_TYPE_LENGTH = 251;

enum color_space : uint32 {
	B_NO_COLOR_SPACE = 0,
	B_RGB32 = 8,  // per pixel: blue, green, red, and a byte that carries no colour
};

// One entry of an add-on's inputFormats or outputFormats table; an entry of
// type 0 ends the table.
struct translation_format {
	uint32 type;
	uint32 group;
	float quality;
	float capability;
	char MIME[251];
	char name[251];
};

// What Identify tells the host about a stream it accepts.
struct translator_info {
	type_code type;
	int32 translator;
	type_code group;
	float quality;
	float capability;
	char name[251];
	char MIME[251];
};

// The 32-byte header at the start of every bitmap stream, in host order.
// PackTranslatorBitmap gives its bytes on the stream, UnpackTranslatorBitmap
// takes them back; TranslatorBitmapSpan counts its rows and columns.
struct TranslatorBitmap {
	uint32 magic;        // B_TRANSLATOR_BITMAP
	BRect bounds;        // right and bottom inclusive
	uint32 rowBytes;     // bytes of one row
	color_space colors;  // B_RGB32 in this family
	uint32 dataSize;     // bytes of pixel data behind the header: rows × rowBytes
};

constexpr size_t kTranslatorBitmapHeaderSize = 32;
static_assert(sizeof(TranslatorBitmap) == kTranslatorBitmapHeaderSize);

// The header as it lies on the stream: magic, bounds.left, bounds.top,
// bounds.right, bounds.bottom, rowBytes, colors and dataSize, four bytes each
// in that order, every one big-endian (the edges as IEEE 754 single
// precision), whatever the host's byte order.
using TranslatorBitmapBytes = std::array<uint8, kTranslatorBitmapHeaderSize>;

// The stream bytes of `header`, every field as it is: nothing is checked.
TranslatorBitmapBytes PackTranslatorBitmap(const TranslatorBitmap& header);

// The header whose stream bytes are the first kTranslatorBitmapHeaderSize
// bytes at `bytes`. Every field comes back as it stands, unchecked: the
// bytes may come from anywhere, and a reader that trusts a field (to size a
// buffer, to count rows) checks it first.
TranslatorBitmap UnpackTranslatorBitmap(const uint8* bytes);

// The one rule for how many rows (or pixels of a row) a bitmap spans, as
// every writer of the stream counts them: from `firstEdge` to `lastEdge`,
// both inclusive, ceil(lastEdge - firstEdge) + 1, the difference taken in
// single precision as BRect's Height() and Width() take it, the count
// truncated to an int32. Rows: (bounds.top, bounds.bottom); pixels of a row:
// (bounds.left, bounds.right). The header's rowBytes is (pixels of a row) × 4
// and its dataSize rows × rowBytes for B_RGB32.
// Returns B_OK with the count in *outCount: 0 or less when the last edge
// lies before the first (no rows), whole-numbered edges giving an exact
// count. Returns B_BAD_VALUE, leaving *outCount alone, when the difference is
// not a finite number or the count does not fit an int32: bounds that give
// no count at all.
status_t TranslatorBitmapSpan(float firstEdge, float lastEdge, int32* outCount);
