// Writing the bitmap stream: a 32-byte big-endian header, then rows of
// B_RGB32 pixels (blue, green, red, 0), top row first, with no padding.
#pragma once

#include <DataIO.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <TranslatorFormats.h>

#include "Streams.h"

// One palette entry in output order: exactly the first three bytes of a
// B_RGB32 pixel.
struct PaletteEntry {
	uint8 blue;
	uint8 green;
	uint8 red;

	// The whole pixel as it lies in memory, fourth byte 0.
	uint32 Pixel() const
	{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		return uint32(blue) | (uint32(green) << 8) | (uint32(red) << 16);
#else
		return (uint32(blue) << 24) | (uint32(green) << 16) | (uint32(red) << 8);
#endif
	}
	bool operator==(const PaletteEntry&) const = default;
};

// Writes the header for `bounds` (whole-numbered edges) in one 32-byte
// Write. Returns B_OK, the Write's own status when it is negative, or
// B_ERROR when it took another count. The row count and row length derived
// from the bounds (TranslatorFormats.h) come back through `outHeight` and
// `outRowBytes` when they are given.
status_t WriteBitmapHeader(BPositionIO* out, const BRect& bounds,
	int32* outHeight = nullptr, uint32* outRowBytes = nullptr);
// The header's bytes alone, as WriteBitmapHeader writes them.
TranslatorBitmapBytes MakeBitmapHeader(const BRect& bounds, int32* outHeight = nullptr,
	uint32* outRowBytes = nullptr);

// The rows of a picture stored as one line of `lineBytes` bytes a row (the
// uncompressed plane layouts): `rows` lines are read from `in`, one Read
// each (taken where the input's buffer holds them, StreamReader::ReadIn),
// and each row made by `make(line, y, pixels)` and written in one Write
// (made in the output's buffer when it has the room, else in `row`,
// `rowBytes` long). B_ERROR for a line that cannot be read, or the status of
// a failed Write.
template<size_t lineBytes, typename Make>
status_t WriteLineRows(StreamReader& in, BPositionIO* destination, int32 rows,
	uint32 rowBytes, uint8* row, Make&& make)
{
	StreamWriter out(destination);
	uint8 scratch[lineBytes];
	for (int32 y = 0; y < rows; y++) {
		const uint8* line = in.ReadIn(scratch, sizeof scratch);
		if (line == nullptr)
			return B_ERROR;
		const status_t status = out.WriteMade(rowBytes, row,
			[&](uint8* pixels) { make(line, y, pixels); });
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

// An ST colour word (high byte: red in bits 0-2; low byte: green in bits
// 4-6, blue in bits 0-2; all other bits ignored) as a palette entry, each
// 3-bit channel multiplied by the deliverable's scale (at most 7 × 36 = 252).
constexpr PaletteEntry ExpandSTColor(uint8 high, uint8 low, uint8 scale)
{
	return PaletteEntry{uint8((low & 7) * scale), uint8(((low >> 4) & 7) * scale),
		uint8((high & 7) * scale)};
}
