// The toy format, which only the tests build: the least a picture format of
// this build has, so that a test can show a fourth format to be its folder
// and one line of the build. Every file is 22 bytes: 16 × 8 pixels of two
// colours, black and one colour of the file.
//
//   offset   size   content
//        0      4   the mark "TOY!"
//        4      2   colour 1 as an ST colour word (colour 0 is black)
//        6     16   picture: 8 lines of one plane word, bit 15 the leftmost pixel
#pragma once

#include <DataIO.h>
#include <SupportDefs.h>

#include "Screen.h"

namespace toy {

constexpr char kMark[] = "TOY!";
constexpr int32 kMarkSize = sizeof kMark - 1;
constexpr int32 kWidth = st::kGroupPixels;      // one plane group a line
constexpr int32 kHeight = 8;
constexpr int32 kColourOffset = kMarkSize;
constexpr int32 kPictureOffset = kColourOffset + 2;
constexpr int32 kLineBytes = st::kPlaneWordBytes;
constexpr int32 kFileSize = kPictureOffset + kHeight * kLineBytes;
constexpr uint8 kChannelScale = 36;
constexpr type_code kNativeType = MakeTypeCode("-toy");

static_assert(kFileSize == 22);

// The format test: the mark, and exactly kFileSize bytes. B_OK, B_NO_TRANSLATOR,
// or the status of a Read that failed.
status_t IsToy(BPositionIO* source);

// The decoder: the colour word and the lines, whatever the mark.
status_t Decode(BPositionIO* source, BPositionIO* destination);

}  // namespace toy
