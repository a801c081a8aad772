// Pictures in the host's memory. The add-ons hand over a bitmap stream (a
// 32-byte big-endian header, then rows of B_RGB32 pixels: blue, green, red
// and a byte without colour); the host checks that stream before it trusts a
// single field of it, and writes files from a view of its pixels.
#pragma once

#include <memory>

#include <SupportDefs.h>

namespace host {

// Pictures larger than this on either side are not believed: the largest
// ST picture is 640 × 400.
constexpr int32 kMaxDimension = 16384;

// Rows of B_RGB32 pixels, top row first; rowBytes may exceed width × 4.
struct PixelView {
	int32 width = 0;
	int32 height = 0;
	size_t rowBytes = 0;
	const uint8* pixels = nullptr;

	const uint8* Row(int32 y) const { return pixels + size_t(y) * rowBytes; }
};

// Checks a whole bitmap stream of `length` bytes and points `out` at its
// pixels: the magic, finite bounds of at most kMaxDimension pixels a side,
// B_RGB32, a rowBytes that holds a row, a dataSize of height × rowBytes and
// exactly that many bytes behind the header. Returns B_OK, or B_BAD_VALUE
// with `reason` saying in a few words what is wrong.
status_t ParseBitmapStream(const uint8* data, size_t length, PixelView* out,
	const char** reason);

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
