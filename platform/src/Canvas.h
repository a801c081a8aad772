// The off-screen picture of a window's content that its thread draws the
// view tree into; the main loop puts finished ones on the screen.
#pragma once

#include <vector>

#include "Font.h"
#include "InterfaceBackend.h"
#include "InterfaceDefs.h"
#include "Rect.h"

namespace BPrivate {

class Canvas {
public:
	Canvas(int32 width, int32 height);

	int32 Width() const { return fBuffer.width; }
	int32 Height() const { return fBuffer.height; }
	const PixelBuffer& Buffer() const { return fBuffer; }
	uint32 PixelAt(int32 x, int32 y) const { return fPixels[size_t(y) * fBuffer.width + x]; }

	// The pixels of `rect` (window coordinates, inclusive) inside the
	// canvas, or an empty ClipRect (right < left).
	ClipRect Clip(BRect rect) const;

	void Fill(const ClipRect& area, rgb_color color);
	void DrawString(const BFont& font, const char* text, float x, float y,
		rgb_color color, const ClipRect& clip);

	static uint32 Pack(rgb_color color)
	{
		return uint32(color.alpha) << 24 | uint32(color.red) << 16
			| uint32(color.green) << 8 | color.blue;
	}

private:
	std::vector<uint32> fPixels;
	PixelBuffer fBuffer;
};

}  // namespace BPrivate
