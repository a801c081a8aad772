// Spectrum 512 pictures: 320 × 199 pixels of 16 colour indices in four bit
// planes, where every line carries three palettes of 16 colours and a
// pixel's palette depends on its x position and its colour index (Spectrum
// 512 reloads the palette registers while the line is drawn). Two variants:
//
// Uncompressed, always 51104 bytes:
//   offset   size   content
//        0    160   blank first line, all zero (no palette change is possible
//                   before the first line is shown, so the line is unusable)
//      160  31840   199 lines of 20 plane groups of 4 plane words
//    32000  19104   199 palette sets of 48 ST colour words, one per line
//
// Compressed:
//   offset   size   content
//        0      2   "SP"
//        2      2   reserved, 0
//        4      4   length of the bitmap data (upper word 0)
//        8      4   length of the colour data (upper word 0)
//       12      -   bitmap data: planes 0-3, each 7960 bytes (40 a line, one
//                   bit per pixel) as literal and repeat runs; a run may cross
//                   lines, and a plane's last run may overshoot the picture
//        -      -   colour data: 199 × 3 palettes, each a 16-bit presence mask
//                   and one ST colour word per set bit 0-14; colour 15 is
//                   always black
//
// Files whose bitmap data have an odd length carry one pad byte after the
// last run so that the colour data start on an even offset, and the bitmap
// length field counts it. The length fields are not trusted otherwise.
#pragma once

#include <array>
#include <span>

#include <DataIO.h>
#include <SupportDefs.h>

#include "PlaneGroup.h"
#include "Screen.h"

namespace spectrum512 {

// A low-resolution screen less its first line.
constexpr st::Resolution kScreen = st::kLow;
constexpr int32 kWidth = kScreen.width;
constexpr int32 kHeight = kScreen.height - 1;
constexpr int32 kPlanes = kScreen.planes;
constexpr int32 kGroupBytes = kScreen.GroupBytes();
constexpr int32 kGroupsPerLine = kScreen.GroupsPerLine();
constexpr int32 kLineBytes = kScreen.LineBytes();
constexpr int32 kPictureOffset = kLineBytes;  // after the blank first line
constexpr int32 kPaletteOffset = kPictureOffset + kHeight * kLineBytes;
constexpr int32 kPalettesPerLine = 3;
constexpr int32 kPaletteColours = kScreen.Colours();
constexpr int32 kLineColours = kPalettesPerLine * kPaletteColours;
constexpr int32 kLinePaletteBytes = 2 * kLineColours;
constexpr int32 kFileSize = kPaletteOffset + kHeight * kLinePaletteBytes;

static_assert(kWidth == 320 && kHeight == 199 && kLineBytes == 160);
static_assert(kPaletteOffset == st::kScreenBytes);
static_assert(kLineColours == 48);
static_assert(kLinePaletteBytes == 96);
static_assert(kFileSize == 51104);

// The compressed variant.
constexpr uint8 kMagic0 = 'S';
constexpr uint8 kMagic1 = 'P';
constexpr int32 kCompressedProbeSize = 10;  // magic, reserved word, both upper words
constexpr int32 kBitmapLengthOffset = 4;
constexpr int32 kColourLengthOffset = 8;
constexpr int32 kCompressedDataOffset = 12;
constexpr int32 kPixelsPerDataByte = st::kPlaneBytePixels;
constexpr int32 kPicturePixels = kWidth * kHeight;
// The pixels a plane is held for: one line more than the picture, since a
// plane's last run may overshoot it by up to 320 pixels, and the spare line
// takes that up.
constexpr int32 kIndexBufferPixels = kPicturePixels + kWidth;
constexpr int32 kStoredColours = 15;  // a presence mask's bits 0-14; bit 15 stores nothing

static_assert(kCompressedProbeSize == kColourLengthOffset + 2);
static_assert(kCompressedDataOffset == kColourLengthOffset + 4);
static_assert(kPicturePixels == 63680);
static_assert(kPicturePixels / kPixelsPerDataByte == 7960);
static_assert(kIndexBufferPixels == 64000);
static_assert(kIndexBufferPixels % kPixelsPerDataByte == 0);

constexpr uint8 kChannelScale = 36;
constexpr type_code kNativeType = MakeTypeCode("-sp?");

// The palette selection rule. Colour index c switches from palette 0 to
// palette 1 at its threshold x and to palette 2 160 pixels later; indices
// 2m and 2m + 1 switch at 20m + 1 and 20m + 5, so pixel 0 always takes
// palette 0.
constexpr int32 kSecondSwitchDistance = 160;

constexpr int32 PaletteThreshold(int32 c)
{
	return c % 2 == 0 ? 10 * c + 1 : 10 * c - 5;
}

static_assert(PaletteThreshold(0) == 1);
static_assert(PaletteThreshold(1) == 5);
static_assert(PaletteThreshold(15) == 145);

// The colour slot (0-47 in a line's palette set) of a pixel at x with colour
// index c.
constexpr int32 PaletteSlot(int32 x, int32 c)
{
	const int32 threshold = PaletteThreshold(c);
	if (x < threshold)
		return c;
	if (x < threshold + kSecondSwitchDistance)
		return c + kPaletteColours;
	return c + 2 * kPaletteColours;
}

// One line of the uncompressed variant: its 20 plane groups (160 bytes) and
// its 48 colour words as stored (96 bytes) to 320 pixels (1280 bytes). Every
// form gives the same pixels: a portable one, and on x86 processors with the
// instructions for them, forms that look up 32 (AVX2) or 64 (AVX-512 VBMI)
// pixels at a time.
using LineDecoder = void (*)(const uint8* groups, const uint8* colourWords, uint8* pixels);
void DecodeLinePortable(const uint8* groups, const uint8* colourWords, uint8* pixels);

using LineDecoderForm = planes::Form<LineDecoder>;

// The forms this processor runs, the fastest first; the portable form is
// always the last.
std::span<const LineDecoderForm> RunnableLineDecoders();

// The three verdicts of the format test, and a fourth for a stream that
// cannot be told: one of the test's Reads failed.
enum class Verdict { kUncompressed, kCompressed, kRejected, kUnreadable };

// The format test. Uncompressed: exactly 51104 bytes whose first line is
// zero, nothing else examined; the stream is left at 0. Compressed: "SP", a
// zero reserved word and zero upper words in both length fields; the stream
// is left behind those 10 bytes, and their bitmap length field comes back
// through `outBitmapLength` when it is given. Unreadable: the failed Read's
// status comes back through `outReadStatus` when it is given.
Verdict Classify(BPositionIO* source, uint32* outBitmapLength = nullptr,
	status_t* outReadStatus = nullptr);

// The decoder: writes the header of a 320 × 199 bitmap stream, runs the
// format test and decodes either variant. B_OK; B_ERROR for a stream that is
// not a Spectrum 512 picture or whose data are short or damaged;
// B_NO_MEMORY; or the negative status of a failed read or write.
status_t Decode(BPositionIO* source, BPositionIO* destination);

// The compressed variant, entered with the header written and `source` at
// the start of the bitmap data; fills `colourWords` (199 lines of 48 colour
// words, as the uncompressed variant stores them) and writes the pixels.
status_t DecodeCompressed(BPositionIO* source, BPositionIO* destination,
	uint32 bitmapLength, uint8* colourWords);

}  // namespace spectrum512
