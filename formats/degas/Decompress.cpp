// Compressed Degas image data: every decoded line is coded plane by plane,
// plane 0 first, and each plane's share of the line (width / 8 bytes, the
// leftmost pixel in bit 7) is a series of PackBits runs that stops once the
// share is full. A run may pass the end of its share: it is still read to its
// end, so that the next plane starts at the right byte, but what lies beyond
// the share is dropped. Placing it on the last pixels again would give a
// pixel the same plane twice and a colour index past the palette.
#include <cstring>

#include "DegasDecoding.h"
#include "PlaneGroup.h"

namespace degas {

namespace {

// Where the next expanded byte of one plane goes: 8 pixels a byte.
class PlaneCursor {
public:
	PlaneCursor(uint8* indexLine, int32 width, int32 plane)
		:
		fLine(indexLine),
		fWidth(width),
		fPlane(plane)
	{
	}

	bool Full() const { return fX >= fWidth; }

	void Place(uint8 planeByte)
	{
		if (Full())
			return;
		uint64 indices;
		std::memcpy(&indices, fLine + fX, 8);
		indices |= planes::Spread(planeByte, fPlane);
		std::memcpy(fLine + fX, &indices, 8);
		fX += 8;
	}

private:
	uint8* fLine;
	int32 fWidth;
	int32 fPlane;
	int32 fX = 0;
};


bool
ExpandPlane(ByteSource& in, PlaneCursor& cursor)
{
	// Checked between runs only: a run is always read to its end. Every
	// control byte is a read, so an exhausted input ends the loop even
	// where it would deliver nothing but no-op controls.
	while (!cursor.Full()) {
		uint8 control;
		if (!in.Next(control))
			return false;
		const int8 c = int8(control);
		if (c == kNoOpControl)
			continue;
		if (c >= 0) {
			for (int32 n = 0; n <= c; n++) {
				uint8 literal;
				if (!in.Next(literal))
					return false;
				cursor.Place(literal);
			}
		} else {
			uint8 repeated;
			if (!in.Next(repeated))
				return false;
			for (int32 n = 0; n < 1 - c; n++)
				cursor.Place(repeated);
		}
	}
	return true;
}

}  // namespace


bool
ExpandRuns(ByteSource& in, const Geometry& g, const Palette& palette, uint8* image)
{
	const size_t rowBytes = size_t(g.width) * kBufferPixelBytes;
	// Each pixel gets each plane's bit at most once, so an entry stays below
	// 2^planes, inside the palette.
	uint8 indexLine[kMaxWidth];
	uint8* row = image;
	for (int32 y = 0; y < g.lines; y++) {
		std::memset(indexLine, 0, sizeof indexLine);
		for (int32 p = 0; p < g.planes; p++) {
			PlaneCursor cursor(indexLine, g.width, p);
			if (!ExpandPlane(in, cursor))
				return false;
		}
		uint8* pixel = row;
		for (int32 x = 0; x < g.width; x++, pixel += kBufferPixelBytes)
			StorePixel(pixel, palette[indexLine[x]]);
		row = RepeatRow(row, rowBytes, g.LineDoubling());
	}
	return true;
}

}  // namespace degas
