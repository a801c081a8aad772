// The compressed variant. The four planes arrive one after another and the
// palettes of line 0 come after all of them, so the whole picture of colour
// indices is held: 200 lines, the last a spare one that takes up what a
// plane's last run produces beyond the picture. Every byte of the bitmap and
// colour data must be there: a file that ends early is damaged, not a
// picture with black at the bottom, and nothing is written until all of it
// has been read.
#include <cstring>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "Spectrum512.h"

namespace spectrum512 {

namespace {

constexpr int8 kInvalidControl = -128;
constexpr int32 kRepeatBase = 2;  // a repeat run's byte counts 2 - control times

static_assert(kRepeatBase - (-1) == 3 && kRepeatBase - (-127) == 129);

status_t
ReadFully(BPositionIO* source, uint8* buffer, size_t count)
{
	const ssize_t read = source->Read(buffer, count);
	if (read == ssize_t(count))
		return B_OK;
	return read < 0 ? status_t(read) : B_ERROR;
}


// Reads the runs of one plane into `indices`; `ioUsed` counts the bytes they
// take in the file.
status_t
ReadPlane(BPositionIO* source, int32 plane, uint8* indices, uint32* ioUsed)
{
	// Each plane starts at pixel 0 and only moves forward, so a pixel gets
	// every plane's bit once: or-ing the weights is adding them, and every
	// index stays below 16.
	auto merge = [indices, plane](int32 at, uint8 data) {
		uint64 eight;
		std::memcpy(&eight, indices + at, 8);
		eight |= planes::Spread(data, plane);
		std::memcpy(indices + at, &eight, 8);
	};

	int32 pixel = 0;
	do {
		uint8 control;
		status_t status = ReadFully(source, &control, 1);
		if (status != B_OK)
			return status;
		++*ioUsed;
		const int8 count = int8(control);
		if (count == kInvalidControl)
			return B_ERROR;

		uint8 data;
		if (count >= 0) {
			for (int32 n = 0; n <= count; n++) {
				if ((status = ReadFully(source, &data, 1)) != B_OK)
					return status;
				++*ioUsed;
				if (pixel >= kIndexBufferPixels)
					return B_ERROR;
				merge(pixel, data);
				pixel += kPixelsPerDataByte;
			}
		} else {
			if ((status = ReadFully(source, &data, 1)) != B_OK)
				return status;
			++*ioUsed;
			for (int32 n = 0; n < kRepeatBase - count; n++) {
				if (pixel >= kIndexBufferPixels)
					return B_ERROR;
				merge(pixel, data);
				pixel += kPixelsPerDataByte;
			}
		}
	} while (pixel < kPicturePixels);
	return B_OK;
}


status_t
ReadPalettes(BPositionIO* source, LinePalette* palettes)
{
	for (int32 y = 0; y < kHeight; y++) {
		for (int32 n = 0; n < kPalettesPerLine; n++) {
			uint8 mask[2];
			status_t status = ReadFully(source, mask, sizeof mask);
			if (status != B_OK)
				return status;
			const uint32 present = (uint32(mask[0]) << 8) | mask[1];
			uint32* colour = palettes[y].data() + n * kPaletteColours;
			for (int32 k = 0; k < kStoredColours; k++) {
				colour[k] = 0;
				if ((present & (1u << k)) == 0)
					continue;
				uint8 high, low;
				if ((status = ReadFully(source, &high, 1)) != B_OK
					|| (status = ReadFully(source, &low, 1)) != B_OK)
					return status;
				colour[k] = ExpandSTColor(high, low, kChannelScale).Pixel();
			}
			// Colour 15 is never stored: it is black in every palette.
			colour[kPaletteColours - 1] = 0;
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

	uint32 used = 0;
	for (int32 plane = 0; plane < kPlanes; plane++) {
		const status_t status = ReadPlane(source, plane, indices.get(), &used);
		if (status != B_OK)
			return status;
	}

	// Odd bitmap data are followed by a pad byte when the length field says
	// so; any other value of the field is not trusted.
	if (used % 2 != 0 && bitmapLength == used + 1) {
		uint8 pad;
		const status_t status = ReadFully(source, &pad, 1);
		if (status != B_OK)
			return status;
	}

	status_t status = ReadPalettes(source, palettes);
	if (status != B_OK)
		return status;

	const uint8* index = indices.get();
	for (int32 y = 0; y < kHeight; y++) {
		const LinePalette& palette = palettes[y];
		for (int32 x = 0; x < kWidth; x++, index++) {
			const uint32 pixel = palette[kSlots[x][*index]];
			const ssize_t written = destination->Write(&pixel, sizeof pixel);
			if (written < ssize_t(sizeof pixel))
				return written < 0 ? status_t(written) : B_ERROR;
		}
	}
	return B_OK;
}

}  // namespace spectrum512
