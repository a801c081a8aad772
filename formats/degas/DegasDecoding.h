// What the Degas decoder's two halves share: the one-byte input, the palette
// and the layout of the image buffer.
#pragma once

#include <array>
#include <cstring>

#include <DataIO.h>

#include "BitmapStream.h"
#include "Degas.h"

namespace degas {

using Palette = std::array<PaletteEntry, kPaletteColors>;

// The image buffer holds each pixel as blue, green, red, rows top to bottom
// without gaps.
constexpr size_t kBufferPixelBytes = 3;
static_assert(sizeof(PaletteEntry) == kBufferPixelBytes);

// The input, one byte per Read; the stream's own buffering makes that cheap.
// The first Read that brings no byte ends the input for good: its status is
// kept, B_ERROR for the end of the data.
class ByteSource {
public:
	explicit ByteSource(BPositionIO* source) : fSource(source) {}

	bool Next(uint8& byte)
	{
		if (fStatus != B_OK)
			return false;
		const ssize_t got = fSource->Read(&byte, 1);
		if (got == 1)
			return true;
		fStatus = got < 0 ? status_t(got) : B_ERROR;
		return false;
	}

	status_t Status() const { return fStatus; }

private:
	BPositionIO* fSource;
	status_t fStatus = B_OK;
};

inline void StorePixel(uint8* pixel, const PaletteEntry& entry)
{
	pixel[0] = entry.blue;
	pixel[1] = entry.green;
	pixel[2] = entry.red;
}

// Copies the finished row at `row` into the `times - 1` rows below it and
// returns where the next decoded line goes.
inline uint8* RepeatRow(uint8* row, size_t rowBytes, int32 times)
{
	uint8* next = row + rowBytes;
	for (int32 i = 1; i < times; i++, next += rowBytes)
		std::memcpy(next, row, rowBytes);
	return next;
}

// Expands compressed image data into the image buffer. False when the input
// ends or fails first; the ByteSource holds why.
bool ExpandRuns(ByteSource& in, const Geometry& g, const Palette& palette, uint8* image);

}  // namespace degas
