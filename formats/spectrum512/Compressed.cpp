// The compressed variant. The four planes arrive one after another and the
// palettes of line 0 come after all of them, so the whole picture of colour
// indices is held: 200 lines, the last a spare one that takes up what a
// plane's last run produces beyond the picture. Every byte of the bitmap and
// colour data must be there: a file that ends early is damaged, not a
// picture with black at the bottom, and nothing is written until all of it
// has been read.
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "RunLength.h"
#include "Spectrum512.h"
#include "Streams.h"

namespace spectrum512 {

namespace {

// A repeat run counts 2 - control (3 to 129 bytes); 0x80 is not a control
// byte at all, and a run that passes the spare line is damage.
constexpr planes::RunCoding kRuns = {.repeatBase = 2, .minus128IsNoOp = false,
	.dropsOverrun = false};

static_assert(kRuns.repeatBase - (-1) == 3 && kRuns.repeatBase - (-127) == 129);


// The runs of the four planes, then the pad byte if there is one; a failing
// read ends the conversion with its status.
status_t
ReadPlanes(StreamReader& in, uint32 bitmapLength, uint8* indices)
{
	// Each plane starts at pixel 0 and only moves forward, so a pixel gets
	// every plane's bit once: or-ing the weights is adding them, and every
	// index stays below 16.
	for (int32 plane = 0; plane < kPlanes; plane++) {
		planes::PlaneCursor cursor(indices, plane, kPicturePixels, kIndexBufferPixels);
		const status_t status = planes::ExpandRuns(in, kRuns, cursor);
		if (status != B_OK)
			return status;
	}

	// Odd bitmap data are followed by a pad byte when the length field says
	// so; any other value of the field is not trusted.
	const uint64 used = in.Taken();
	uint8 pad;
	if (used % 2 != 0 && bitmapLength == used + 1 && !in.Next(pad))
		return in.Status();
	return B_OK;
}


status_t
ReadPalettes(StreamReader& in, LinePalette* palettes)
{
	for (int32 y = 0; y < kHeight; y++) {
		for (int32 n = 0; n < kPalettesPerLine; n++) {
			uint8 mask[2];
			if (!in.Read(mask, sizeof mask))
				return in.Status();
			const uint32 present = (uint32(mask[0]) << 8) | mask[1];
			uint32* colour = palettes[y].data() + n * kPaletteColours;
			for (int32 k = 0; k < kStoredColours; k++) {
				colour[k] = 0;
				if ((present & (1u << k)) == 0)
					continue;
				uint8 word[2];  // high byte, low byte: a read each
				if (!in.NextBytes(word, sizeof word))
					return in.Status();
				colour[k] = ExpandSTColor(word[0], word[1], kChannelScale).Pixel();
			}
			// Colour 15 is never stored: it is black in every palette.
			colour[kPaletteColours - 1] = 0;
		}
	}
	return B_OK;
}


// One 4-byte write a pixel; the pixels whose writes the stream's buffer is
// sure to take are stored there directly. Kept out of the reading above, so
// that the loop has the registers to itself.
[[gnu::noinline]] status_t
WritePixels(BPositionIO* destination, const uint8* index, const LinePalette* palettes)
{
	StreamWriter out(destination);
	for (int32 y = 0; y < kHeight; y++) {
		const LinePalette& palette = palettes[y];
		int32 x = 0;
		while (x < kWidth) {
			const int32 fit = int32(std::min(size_t(kWidth - x), out.Room() / 4));
			for (const int32 end = x + fit; x < end; x++, index++)
				out.Put(&palette[kSlots[x][*index]], 4);
			if (x == kWidth)
				break;
			const status_t status = out.Write(&palette[kSlots[x][*index]], 4);
			if (status != B_OK)
				return status;
			x++;
			index++;
		}
	}
	return B_OK;
}

}  // namespace


status_t
DecodeCompressed(BPositionIO* source, BPositionIO* destination, uint32 bitmapLength,
	LinePalette* palettes)
{
	std::unique_ptr<uint8[]> indices(new (std::nothrow) uint8[kIndexBufferPixels]());
	if (!indices)
		return B_NO_MEMORY;

	{
		StreamReader in(source);
		status_t status = ReadPlanes(in, bitmapLength, indices.get());
		if (status == B_OK)
			status = ReadPalettes(in, palettes);
		if (status != B_OK)
			return status;
	}
	return WritePixels(destination, indices.get(), palettes);
}

}  // namespace spectrum512
