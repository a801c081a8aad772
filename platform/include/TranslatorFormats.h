// The records of the translation contract: the format table entry, what
// Identify reports, and the header of the bitmap stream.
#pragma once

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

// The 32-byte header at the start of every bitmap stream. On the stream every
// field is big-endian; this struct holds host-order values.
struct TranslatorBitmap {
	uint32 magic;
	BRect bounds;
	uint32 rowBytes;
	color_space colors;
	uint32 dataSize;
};

constexpr size_t kTranslatorBitmapHeaderSize = 32;
