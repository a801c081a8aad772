// Pictures in the host's memory: the pixels of a bitmap stream as the roster
// checked them, and the host's own scaled copies.
#pragma once

#include <memory>

#include <TranslatorRoster.h>

namespace host {

constexpr int32 kMaxDimension = B_MAX_PICTURE_DIMENSION;

// Rows of B_RGB32 pixels, top row first, as the roster checked them.
using PixelView = translated_picture;

// A picture the host made itself (a thumbnail), rows without padding.
struct OwnedPicture {
	int32 width = 0;
	int32 height = 0;
	std::unique_ptr<uint8[]> pixels;

	PixelView View() const
		{ return PixelView{width, height, size_t(width) * 4, pixels.get()}; }
};

// The picture scaled down to fit `size` × `size`, keeping its aspect; each
// new pixel is the average of the pixels it covers. A picture that already
// fits keeps its size. B_BAD_VALUE for a size below 1, B_NO_MEMORY.
status_t ScaleToFit(const PixelView& in, int32 size, OwnedPicture* out);

}  // namespace host
