/*
 * Holds a picture as one block of 32-bit pixels, row after row, which fills and text are written
 * into. Clip turns a frame into the inclusive pixel range that limits both.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace BPrivate {

Canvas::Canvas(int32 width, int32 height)
	:
	fPixels(size_t(std::max(width, 0)) * size_t(std::max(height, 0))),
	fBuffer{fPixels.data(), std::max(width, 0), std::max(height, 0), std::max(width, 0)}
{
}


// An area off the canvas comes out with right below left: at width 240, columns 250 to 260 give
// left 250, right 239, and nothing is drawn.
ClipRect
Canvas::Clip(BRect rect) const
{
	// Frames are in whole pixels; a fraction belongs to the pixel it falls in.
	ClipRect clip;
	clip.left = std::max<int32>(0, int32(std::floor(rect.left)));
	clip.top = std::max<int32>(0, int32(std::floor(rect.top)));
	clip.right = std::min<int32>(fBuffer.width - 1, int32(std::floor(rect.right)));
	clip.bottom = std::min<int32>(fBuffer.height - 1, int32(std::floor(rect.bottom)));
	return clip;
}


// Checks no bounds itself: a non-empty area must lie inside the canvas, as Clip ensures.
void
Canvas::Fill(const ClipRect& area, rgb_color color)
{
	const uint32 value = Pack(color);
	for (int32 y = area.top; y <= area.bottom; y++) {
		uint32* row = fPixels.data() + size_t(y) * fBuffer.width;
		for (int32 x = area.left; x <= area.right; x++)
			row[x] = value;
	}
}


void
Canvas::DrawString(const BFont& font, const char* text, float x, float y,
	rgb_color color, const ClipRect& clip)
{
	const InterfaceBackend* backend = Backend();
	if (backend == nullptr || clip.right < clip.left || clip.bottom < clip.top)
		return;
	backend->drawString(font.FontFace(), font.Size(), text, Pack(color), &fBuffer,
		int32(std::floor(x)), int32(std::floor(y)), &clip);
}

}  // namespace BPrivate
