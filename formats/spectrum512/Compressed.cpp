// The compressed variant. The four planes arrive one after another and the
// palettes of line 0 come after all of them, so the whole picture is held
// before the first line is made: each plane as it is coded, with a spare
// line that takes up what its last run produces beyond the picture, and the
// palettes as the colour words the uncompressed variant stores. Each line
// is then made as an uncompressed one, by the same forms. Every byte of the
// bitmap and colour data must be there: a file that ends early is damaged,
// not a picture with black at the bottom, and nothing is written until all
// of it has been read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "RunLength.h"
#include "Spectrum512.h"
#include "Streams.h"

namespace spectrum512 {

namespace {

// A repeat run counts 2 - control (3 to 129 bytes); 0x80 is not a control
// byte at all, and a run that passes the spare line is damage.
constexpr planes::RunCoding kRuns = {.repeatBase = 2, .minus128IsNoOp = false,
	.dropsOverrun = false};

static_assert(kRuns.repeatBase - (-1) == 3 && kRuns.repeatBase - (-127) == 129);
static_assert(planes::RunOf(0x81, kRuns).length <= planes::kLongestRun);

// The planes as held, one after another, each with its spare line. A
// plane's runs may write a block past it (ByteCursor): into the next plane,
// made after it, or into the block past the last.
constexpr int32 kPlaneBytes = kPicturePixels / kPixelsPerDataByte;
constexpr int32 kHeldPlaneBytes = kIndexBufferPixels / kPixelsPerDataByte;
constexpr int32 kShareBytes = kScreen.ShareBytes();  // a plane's bytes of a line
constexpr size_t kPlanesBytes = size_t(kPlanes) * kHeldPlaneBytes + planes::kRunBlock;

static_assert(kPlaneBytes == kHeight * kShareBytes);
static_assert(kHeldPlaneBytes == kPlaneBytes + kShareBytes);


// The runs of the four planes, then the pad byte if there is one; a failing
// read ends the conversion with its status.
status_t
ReadPlanes(StreamReader& in, uint32 bitmapLength, uint8* planeBytes)
{
	for (int32 plane = 0; plane < kPlanes; plane++) {
		planes::ByteCursor cursor(planeBytes + plane * kHeldPlaneBytes, kPlaneBytes,
			kHeldPlaneBytes);
		const status_t status = planes::ExpandRuns(in, kRuns, cursor);
		if (status != B_OK)
			return status;
	}

	// Odd bitmap data are followed by a pad byte when the length field says
	// so; any other value of the field is not trusted.
	const uint64 used = in.Taken();
	uint8 pad;
	if (used % 2 != 0 && bitmapLength == used + 1 && !in.Next(pad))
		return in.Status();
	return B_OK;
}


// A palette is read as a Read of its mask and two one-byte Reads for each
// colour the mask holds. While the stream's buffer is sure to hold the
// longest palette, it is taken from there in place: most files store every
// colour from some colour on (all 15, or all but colour 0), and those words
// are copied straight; otherwise each colour is taken or not by its bit
// without a test, since the bits follow no pattern that a branch would learn.
constexpr size_t kLongestPaletteBytes = 2 + 2 * kStoredColours;
constexpr uint32 kEveryStored = (1u << kStoredColours) - 1;

// `stored` colours of a palette, from its mask's bits 0-14, copied from
// `colours` to `words` (all 15, zeroed); returns the bytes taken.
inline size_t
TakeColours(uint32 stored, const uint8* colours, uint8* words)
{
	const uint32 lowest = stored & (0 - stored);
	constexpr int32 kBlock = 16;
	if (stored + lowest == kEveryStored + 1) {
		const int32 first = __builtin_ctz(stored);
		const int32 bytes = 2 * (kStoredColours - first);
		if (bytes >= kBlock) {
			// Two blocks, the second ending with the last word.
			std::memcpy(words + 2 * first, colours, kBlock);
			std::memcpy(words + 2 * first + bytes - kBlock, colours + bytes - kBlock, kBlock);
			return size_t(bytes);
		}
	}
	const uint8* colour = colours;
	for (int32 k = 0; k < kStoredColours; k++, words += 2) {
		// The next stored word, or none: 0 or all ones.
		const uint16 taken = uint16(0 - ((stored >> k) & 1));
		uint16 bytes;
		std::memcpy(&bytes, colour, sizeof bytes);
		bytes &= taken;
		std::memcpy(words, &bytes, sizeof bytes);
		colour += taken & 2;
	}
	return size_t(colour - colours);
}

// Each line's three palettes as the uncompressed variant stores them, 48
// colour words high byte first; a colour that its mask leaves out is black,
// and so is colour 15, which no mask can store.
status_t
ReadPalettes(StreamReader& in, uint8* colourWords)
{
	for (int32 y = 0; y < kHeight; y++) {
		for (int32 n = 0; n < kPalettesPerLine; n++) {
			uint8* word = colourWords + y * kLinePaletteBytes + n * 2 * kPaletteColours;
			std::memset(word, 0, 2 * kPaletteColours);
			if (in.Room() >= kLongestPaletteBytes) {
				const uint8* const palette = in.Peek();
				const uint32 present = (uint32(palette[0]) << 8) | palette[1];
				const uint32 stored = present & kEveryStored;
				// Every colour stored, as most pictures store them, by a
				// branch: it predicts, so the next palette's place is known
				// before this mask has been loaded. (Taken from the mask,
				// the place made each palette wait for the last one's.)
				if (stored == kEveryStored) {
					std::memcpy(word, palette + 2, 2 * kStoredColours);
					in.Skip(kLongestPaletteBytes);
					continue;
				}
				in.Skip(2 + TakeColours(stored, palette + 2, word));
				continue;
			}
			uint8 mask[2];
			if (!in.Read(mask, sizeof mask))
				return in.Status();
			const uint32 present = (uint32(mask[0]) << 8) | mask[1];
			for (int32 k = 0; k < kStoredColours; k++, word += 2) {
				// high byte, low byte: a read each
				if ((present & (1u << k)) != 0 && !in.NextBytes(word, 2))
					return in.Status();
			}
		}
	}
	return B_OK;
}


// Each line made as an uncompressed one, in the output's buffer when it
// has the room, else in a row of its own and written from there with one
// 4-byte write a pixel, the pixels that the stream's buffer is sure to
// take stored there directly. Kept out of the reading above, so that the
// loop has the registers to itself.
[[gnu::noinline]] status_t
WriteLines(BPositionIO* destination, const uint8* planeBytes, const uint8* colourWords)
{
	constexpr size_t kPixelBytes = 4;
	constexpr size_t kRowBytes = kWidth * kPixelBytes;
	const LineDecoder decodeLine = RunnableLineDecoders().front().run;
	StreamWriter out(destination);
	uint8 groups[kLineBytes];
	uint8 row[kRowBytes];
	for (int32 y = 0; y < kHeight; y++) {
		planes::InterleaveShares(planeBytes + y * kShareBytes, kHeldPlaneBytes, kGroupsPerLine,
			groups);
		const uint8* const words = colourWords + y * kLinePaletteBytes;
		if (out.Room() >= kRowBytes) {
			out.WriteMade(kRowBytes, row,
				[&](uint8* pixels) { decodeLine(groups, words, pixels); });
			continue;
		}
		decodeLine(groups, words, row);
		for (size_t at = 0; at < kRowBytes;) {
			const size_t fit = std::min(kRowBytes - at, out.Room() / kPixelBytes * kPixelBytes);
			for (const size_t end = at + fit; at < end; at += kPixelBytes)
				out.Put(row + at, kPixelBytes);
			if (at == kRowBytes)
				break;
			const status_t status = out.Write(row + at, kPixelBytes);
			if (status != B_OK)
				return status;
			at += kPixelBytes;
		}
	}
	return B_OK;
}

}  // namespace


status_t
DecodeCompressed(BPositionIO* source, BPositionIO* destination, uint32 bitmapLength,
	uint8* colourWords)
{
	// Not cleared: a plane is read only once its runs have filled it, and
	// they place every byte up to its end in order.
	std::unique_ptr<uint8[]> planeBytes(new (std::nothrow) uint8[kPlanesBytes]);
	if (!planeBytes)
		return B_NO_MEMORY;

	{
		StreamReader in(source);
		status_t status = ReadPlanes(in, bitmapLength, planeBytes.get());
		if (status == B_OK)
			status = ReadPalettes(in, colourWords);
		if (status != B_OK)
			return status;
	}
	return WriteLines(destination, planeBytes.get(), colourWords);
}

}  // namespace spectrum512
