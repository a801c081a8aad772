// Degas and Degas Elite pictures: one ST screen in low (320 × 200, 16
// colours, 4 bit planes), medium (640 × 200, 4 colours, 2 planes) or high
// resolution (640 × 400, 2 colours, 1 plane).
//
//   offset   size   content
//        0      1   flags: bit 7 set when the image data is compressed
//        1      1   resolution: 0 low, 1 medium, 2 high
//        2     32   palette: 16 ST colour words, colour 0 first
//       34  32000   image data: interleaved plane groups, 16 pixels each
//                   (compressed: as long as the coding needs)
//    after     32   colour-animation trailer, often missing
//
// Uncompressed files are therefore 32034 bytes long, or 32066 with the
// trailer. Compressed image data codes every line plane by plane: each
// plane's share of the line (width / 8 bytes, bit 7 the leftmost pixel) is a
// series of PackBits runs. A control byte 0x00-0x7F is followed by that many
// bytes plus one, taken as they are; 0x81-0xFF by one byte repeated
// 257 - control times; 0x80 does nothing. Degas Elite packs every plane of
// every line on its own, and its reader holds one share in a buffer of that
// size: in real files every run ends within its share, and the runs fill the
// image exactly. Real files also come without trailer, or with the leftover
// bytes of an older file after it. Medium pictures are shown with every line
// doubled, so that they keep the screen's proportions.
#pragma once

#include <array>

#include <DataIO.h>
#include <SupportDefs.h>

#include "Screen.h"

namespace degas {

constexpr int32 kFlagsOffset = 0;
constexpr int32 kResolutionOffset = 1;
constexpr int32 kPaletteOffset = 2;
constexpr int32 kPaletteColours = st::kLow.Colours();  // the most any resolution shows
constexpr int32 kImageOffset = kPaletteOffset + 2 * kPaletteColours;
constexpr int32 kImageBytes = st::kScreenBytes;
constexpr int32 kTrailerBytes = 32;
constexpr int32 kUncompressedSize = kImageOffset + kImageBytes;
constexpr int32 kUncompressedSizeWithTrailer = kUncompressedSize + kTrailerBytes;
// What the format test reads first; a compressed picture must be at least
// this long.
constexpr int32 kProbeSize = 50;
constexpr uint8 kCompressedFlag = 0x80;
constexpr uint8 kUnusedFlags = 0x7F;     // 0 in every Degas file
constexpr uint8 kHighestResolution = 2;
constexpr uint8 kResolutionMask = 3;     // the decoder reads 3 as low

constexpr uint8 kChannelScale = 34;
constexpr type_code kNativeType = MakeTypeCode("degE");

static_assert(kImageOffset == 34);
static_assert(kImageBytes == 32000);
static_assert(kUncompressedSize == 32034);
static_assert(kUncompressedSizeWithTrailer == 32066);
static_assert(kProbeSize == 50);

enum Resolution : uint8 { kLow = 0, kMedium = 1, kHigh = 2 };

struct Geometry {
	int32 planes;
	int32 width;          // pixels of a decoded line
	int32 lines;          // decoded lines
	int32 outputHeight;   // medium lines are output twice
	int32 groupBytes;     // one plane word per plane
	int32 groupsPerLine;
	int32 shareBytes;     // one plane's share of a compressed line

	constexpr int32 LineDoubling() const { return outputHeight / lines; }
	constexpr int32 ImageBytes() const { return lines * groupsPerLine * groupBytes; }
	constexpr int32 BufferBytes() const { return outputHeight * width * 3; }
};

// A screen resolution, each of its lines output `doubling` times.
constexpr Geometry MakeGeometry(const st::Resolution& screen, int32 doubling)
{
	return Geometry{screen.planes, screen.width, screen.height, screen.height * doubling,
		screen.GroupBytes(), screen.GroupsPerLine(), screen.ShareBytes()};
}

// Indexed by the resolution byte & kResolutionMask.
constexpr std::array<Geometry, 4> kGeometry = {
	MakeGeometry(st::kLow, 1),
	MakeGeometry(st::kMedium, 2),
	MakeGeometry(st::kHigh, 1),
	MakeGeometry(st::kLow, 1),   // 3: not a Degas resolution, read as low
};

constexpr int32 kMaxWidth = st::kHigh.width;
constexpr int32 kMaxBufferBytes = st::kHigh.width * st::kHigh.height * 3;

static_assert(kGeometry[kLow].BufferBytes() == 192000);
static_assert(kGeometry[kMedium].BufferBytes() == 768000);
static_assert(kGeometry[kHigh].BufferBytes() == kMaxBufferBytes);
static_assert(kGeometry[kMedium].LineDoubling() == 2 && kGeometry[kHigh].LineDoubling() == 1);
constexpr bool EveryGeometryFillsAScreen()
{
	for (const Geometry& g : kGeometry) {
		if (g.ImageBytes() != kImageBytes || g.shareBytes * g.planes * g.lines != kImageBytes
			|| g.width > kMaxWidth || g.BufferBytes() > kMaxBufferBytes)
			return false;
	}
	return true;
}
static_assert(EveryGeometryFillsAScreen());

// The longest compressed image data: all of it in literal runs of at most
// 128 bytes, with every plane line packed on its own. No share is longer than
// 128 bytes, so each plane line costs one control byte beside its bytes: 800
// in low resolution (200 lines of 4 planes), 400 in medium and high.
constexpr int32 MostPlaneLines()
{
	int32 most = 0;
	for (const Geometry& g : kGeometry)
		most = g.lines * g.planes > most ? g.lines * g.planes : most;
	return most;
}
constexpr int32 kLongestCompressedImage = kImageBytes + MostPlaneLines();
// A compressed file is never longer than its header, that image and a full
// trailer (32866 bytes), padded as block transfers pad files: to the next
// 128 bytes. Real files stay well below it (31901 bytes is the longest seen,
// leftover bytes of an older file included).
constexpr int32 kTransferBlock = 128;
constexpr int32 kLongestCompressedFile =
	(kImageOffset + kLongestCompressedImage + kTrailerBytes + kTransferBlock - 1)
	/ kTransferBlock * kTransferBlock;
static_assert(kImageOffset + kLongestCompressedImage + kTrailerBytes == 32866);
static_assert(kLongestCompressedFile == 32896);

// The format test: accepts a stream of at least kProbeSize bytes whose flags
// byte has no bit but the compressed flag and whose resolution is 0-2, and
// that is 32034 to 32066 bytes long when uncompressed; when compressed, one
// of at most kLongestCompressedFile bytes whose runs fill the resolution's
// image, plane line by plane line, with no run that passes the end of its
// share. Returns B_OK for a stream it accepts, B_NO_TRANSLATOR for one it
// refuses, the status of a Read that failed (nothing can be told then), or
// B_NO_MEMORY when a compressed candidate's bytes cannot be held.
status_t IsDegas(BPositionIO* source);

// The decoder: reads the whole picture from position 0 (the resolution byte's
// low two bits choose the geometry; only bit 7 of the flags counts), then
// writes the bitmap stream. Returns B_OK; B_ERROR or the read's own status
// when the image data is cut short, with nothing written; B_NO_MEMORY when
// the image buffer cannot be had; the header's or a pixel write's status
// (B_ERROR for a write that takes nothing) when the output fails.
status_t Decode(BPositionIO* source, BPositionIO* destination);

}  // namespace degas
