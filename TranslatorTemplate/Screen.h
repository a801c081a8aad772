// The Atari ST's screen, as all three formats store it: its resolutions and
// the order of the bits of its bit planes. A line is a row of plane groups;
// a plane group holds 16 neighbouring pixels as one big-endian plane word per
// plane, plane 0 first. In a plane byte bit 7 is the leftmost pixel, and a
// pixel takes 2^p from plane p to its colour index.
#pragma once

#include <SupportDefs.h>

namespace st {

constexpr int32 kPlaneWordBytes = 2;
constexpr int32 kGroupPixels = 16;         // a plane word's pixels
constexpr int32 kPlaneBytePixels = 8;

// The bit of a plane byte that holds its pixel `pixel` (0-7, left to right).
constexpr uint8 PixelBit(int32 pixel)
{
	return uint8(0x80 >> pixel);
}

// What plane `plane` adds to a pixel's colour index.
constexpr int32 PlaneWeight(int32 plane)
{
	return 1 << plane;
}

static_assert(PixelBit(0) == 0x80 && PixelBit(kPlaneBytePixels - 1) == 0x01);
static_assert(kPlaneWordBytes * kPlaneBytePixels == kGroupPixels);

// A screen resolution: its size and its planes.
struct Resolution {
	int32 width;
	int32 height;
	int32 planes;

	constexpr int32 Colours() const { return PlaneWeight(planes); }
	constexpr int32 GroupBytes() const { return kPlaneWordBytes * planes; }
	constexpr int32 GroupsPerLine() const { return width / kGroupPixels; }
	constexpr int32 LineBytes() const { return GroupsPerLine() * GroupBytes(); }
	// One plane's bytes of a line, as compressed pictures code them.
	constexpr int32 ShareBytes() const { return width / kPlaneBytePixels; }
	constexpr int32 ScreenBytes() const { return height * LineBytes(); }
};

constexpr Resolution kLow = {320, 200, 4};
constexpr Resolution kMedium = {640, 200, 2};
constexpr Resolution kHigh = {640, 400, 1};

// Every resolution fills the same 32000 bytes of screen memory.
constexpr int32 kScreenBytes = 32000;

static_assert(kLow.GroupBytes() == 8 && kLow.GroupsPerLine() == 20 && kLow.LineBytes() == 160);
static_assert(kMedium.GroupBytes() == 4 && kMedium.GroupsPerLine() == 40);
static_assert(kHigh.GroupBytes() == 2 && kHigh.GroupsPerLine() == 40);
static_assert(kLow.ShareBytes() == 40 && kMedium.ShareBytes() == 80 && kHigh.ShareBytes() == 80);
static_assert(kLow.Colours() == 16 && kMedium.Colours() == 4 && kHigh.Colours() == 2);
static_assert(kLow.ScreenBytes() == kScreenBytes && kMedium.ScreenBytes() == kScreenBytes
	&& kHigh.ScreenBytes() == kScreenBytes);

}  // namespace st
