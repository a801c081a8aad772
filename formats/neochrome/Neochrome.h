// NEOchrome pictures: 320 × 200 pixels in 16 colours, always 32128 bytes.
//
//   offset   size   content
//        0      4   four zero bytes (flags and resolution word, both 0)
//        4     32   palette: 16 ST colour words, colour 0 first
//       36     12   file name, "        .   " when empty: its dot at offset 44
//       48     80   not used here (colour cycling, image offsets, reserved)
//      128  32000   picture: 200 lines of 20 plane groups of 4 plane words
#pragma once

#include <optional>
#include <span>

#include <DataIO.h>
#include <SupportDefs.h>

#include "PlaneGroup.h"
#include "Screen.h"

namespace neochrome {

// A low-resolution screen.
constexpr st::Resolution kScreen = st::kLow;
constexpr int32 kWidth = kScreen.width;
constexpr int32 kHeight = kScreen.height;
constexpr int32 kPlanes = kScreen.planes;
constexpr int32 kGroupBytes = kScreen.GroupBytes();
constexpr int32 kGroupsPerLine = kScreen.GroupsPerLine();
constexpr int32 kLineBytes = kScreen.LineBytes();
constexpr int32 kPaletteOffset = 4;
constexpr int32 kPaletteColours = kScreen.Colours();
constexpr int32 kFileNameDotOffset = 44;
constexpr int32 kPictureOffset = 128;
constexpr int32 kFileSize = kPictureOffset + kScreen.ScreenBytes();
constexpr int32 kProbeSize = 50;  // what the format test reads first
constexpr uint8 kChannelScale = 36;
constexpr type_code kNativeType = MakeTypeCode("-neo");

static_assert(kWidth == 320 && kHeight == 200 && kPlanes == 4 && kLineBytes == 160);
static_assert(kPaletteOffset + 2 * kPaletteColours == 36);
static_assert(kFileSize == 32128);

// The format test: accepts a stream of exactly 32128 bytes that begins with
// four zero bytes and has '.' at offset 44. Nothing else is examined.
// Returns B_OK for a stream it accepts, B_NO_TRANSLATOR for one it refuses,
// or the status of a Read that failed: nothing can be told then.
status_t IsNeochrome(BPositionIO* source);

// A palette's blue, green and red as byte tables of 16, for lookups of many
// pixels at once.
struct ChannelTables {
	alignas(16) uint8 blue[kPaletteColours];
	alignas(16) uint8 green[kPaletteColours];
	alignas(16) uint8 red[kPaletteColours];
};

// The palette in the shapes the row forms look colours up in: the channel
// tables for the vector forms' byte shuffles, and the stream pixels of every
// pair of colour indices for the portable form, which only it reads (2 KB,
// left out where another form runs). Made from the channel tables, also
// where a caller holds only those.
struct PaletteTables {
	PaletteTables(const ChannelTables& channelTables, bool withPairs = true);

	ChannelTables channels;
	std::optional<planes::PixelPairs> pairs;
};

// One picture line: its 20 plane groups (160 bytes) to 320 pixels (1280
// bytes). Every form gives the same pixels: a portable one that looks up two
// pixels at a time, and on x86 processors with the instructions for them,
// forms that look up 16 (SSSE3), 32 (AVX2) or 64 (AVX-512 VBMI).
using RowFiller = void (*)(const uint8* line, const PaletteTables& tables, uint8* row);

using RowFillerForm = planes::Form<RowFiller>;

// The forms this processor runs, the fastest first; the portable form is
// always the last.
std::span<const RowFillerForm> RunnableRowFillers();

// The decoder: writes the bitmap stream of the picture at offsets 4-35 and
// 128-32127 of `source`, whatever the rest holds.
status_t Decode(BPositionIO* source, BPositionIO* destination);

}  // namespace neochrome
