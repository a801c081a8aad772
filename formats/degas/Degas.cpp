// Easel's format test and decoder for Degas pictures (layout in Degas.h).
// The whole picture is decoded into memory before the bitmap stream is
// written, so a picture that turns out to be cut short leaves the output
// empty. Where the output has the room for the whole stream past its end
// (a BMallocIO that reserved it, as hosts do), that memory is the output's
// own room: the pixels are made there as the stream holds them and handed
// over at the end, with no image buffer of their own and no second pass.
#include "Degas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "RunLength.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

namespace degas {

namespace {

using Palette = std::array<PaletteEntry, kPaletteColours>;

// The image buffer holds each pixel as blue, green, red, rows top to bottom
// without gaps; made in the output's room, as blue, green, red, 0, the
// bitmap stream's pixels.
constexpr size_t kBufferPixelBytes = 3;
constexpr size_t kStreamPixelBytes = 4;
static_assert(sizeof(PaletteEntry) == kBufferPixelBytes);

// A share is coded on its own: a repeat run counts 1 - control, and 0x80
// does nothing. A run that passes the end of its share (damage: the format
// test refuses such a file, but the decoder reads what it is given) is
// still read to its end, so that the next plane starts at the right byte,
// but what lies beyond the share is dropped. Placing it on the last pixels
// again would give a pixel the same plane twice and a colour index past the
// palette.
constexpr planes::RunCoding kRuns = {.repeatBase = 1, .minus128IsNoOp = true,
	.dropsOverrun = true};
static_assert(planes::RunOf(0x81, kRuns).length <= planes::kLongestRun);

// The palette as the pixels are stored: three bytes an entry for the image
// buffer; for the output's room, whole stream pixels (one load and one store
// a pixel), and for four planes the stream pixels of every pair of colour
// indices, which halve the lookups and the stores.
struct StreamPalette {
	explicit StreamPalette(const std::array<uint32, kPaletteColours>& colours)
		:
		pixels(colours),
		pairs(colours)
	{
	}

	uint32 operator[](uint8 index) const { return pixels[index]; }

	std::array<uint32, kPaletteColours> pixels;
	planes::PixelPairs pairs;
};

template<size_t pixelBytes>
using PaletteFor = std::conditional_t<pixelBytes == kStreamPixelBytes, StreamPalette, Palette>;

// One plane of stream pixels (high resolution) goes by nibbles: the four
// pixels of each of the 16 nibbles, made of the two colours once, are
// copied whole, two copies a plane byte, where each pixel was spread into a
// colour index and looked up (the 1 MB of pixels in less than half the
// time).
class NibblePixels {
public:
	explicit NibblePixels(const StreamPalette& palette)
	{
		for (size_t nibble = 0; nibble < fPixels.size(); nibble++) {
			for (size_t k = 0; k < 4; k++)
				fPixels[nibble][k] = palette[uint8((nibble >> (3 - k)) & 1)];
		}
	}

	// The eight pixels of a plane byte, the leftmost in bit 7.
	void Store(uint8 byte, uint8* pixels) const
	{
		std::memcpy(pixels, fPixels[byte >> 4].data(), sizeof fPixels[0]);
		std::memcpy(pixels + sizeof fPixels[0], fPixels[byte & 15].data(), sizeof fPixels[0]);
	}

private:
	std::array<std::array<uint32, 4>, 16> fPixels;
};

// Four planes of stream pixels go by pairs.
template<size_t pixelBytes>
constexpr bool ByPairs(int32 planeCount)
{
	return pixelBytes == kStreamPixelBytes && planeCount == st::kLow.planes;
}

// Four planes are low resolution's: its pairs go by its shares and groups.
constexpr bool FourPlanesAreLow()
{
	for (const Geometry& g : kGeometry) {
		if (g.planes == st::kLow.planes && (g.shareBytes != st::kLow.ShareBytes()
				|| g.groupsPerLine != st::kLow.GroupsPerLine()))
			return false;
	}
	return true;
}
static_assert(FourPlanesAreLow());

// One plane is high resolution's: its lines are not doubled, and a line's
// bytes hold its pixels, eight each.
constexpr bool OnePlaneIsHigh()
{
	for (const Geometry& g : kGeometry) {
		if (g.planes == 1 && (g.LineDoubling() != 1
				|| g.width != 8 * g.groupsPerLine * g.groupBytes))
			return false;
	}
	return true;
}
static_assert(OnePlaneIsHigh());

// The longest line of image data, as plane groups or as plane shares.
constexpr int32 kMostLineBytes = st::kLow.LineBytes();
static_assert(st::kMedium.LineBytes() <= kMostLineBytes && st::kHigh.LineBytes() <= kMostLineBytes);

inline void
StorePixel(uint8* pixel, uint32 value)
{
	std::memcpy(pixel, &value, kStreamPixelBytes);
}

inline void
StorePixel(uint8* pixel, const PaletteEntry& entry)
{
	pixel[0] = entry.blue;
	pixel[1] = entry.green;
	pixel[2] = entry.red;
}


// Copies the finished row at `row` into the `times - 1` rows below it and
// returns where the next decoded line goes.
inline uint8*
RepeatRow(uint8* row, size_t rowBytes, int32 times)
{
	uint8* next = row + rowBytes;
	for (int32 i = 1; i < times; i++, next += rowBytes)
		std::memcpy(next, row, rowBytes);
	return next;
}


// Turns a line of colour indices into pixels, medium lines twice; returns
// where the next line goes.
template<size_t pixelBytes>
inline uint8*
StoreLine(const uint8* indices, const Geometry& g, const PaletteFor<pixelBytes>& palette,
	uint8* row)
{
	uint8* pixel = row;
	for (int32 x = 0; x < g.width; x++, pixel += pixelBytes)
		StorePixel(pixel, palette[indices[x]]);
	return RepeatRow(row, size_t(g.width) * pixelBytes, g.LineDoubling());
}


// Uncompressed image data: interleaved plane groups, left to right and top
// to bottom.
template<int32 planeCount, size_t pixelBytes>
[[gnu::always_inline]] inline bool
ReadPlaneGroups(StreamReader& in, const Geometry& g, const PaletteFor<pixelBytes>& palette,
	uint8* image)
{
	static_assert(planeCount >= 1 && planeCount <= 4);
	uint8 groups[kMostLineBytes];
	uint8 line[kMaxWidth];
	uint8* row = image;
	if constexpr (planeCount == 1 && pixelBytes == kStreamPixelBytes) {
		// A plane group of one plane is its line's next 16 pixels, left to
		// right (OnePlaneIsHigh).
		const NibblePixels nibbles(palette);
		const size_t lineBytes = size_t(g.groupsPerLine * g.groupBytes);
		for (int32 y = 0; y < g.lines; y++) {
			if (!in.NextBytes(groups, lineBytes))
				return false;
			for (size_t i = 0; i < lineBytes; i++, row += 8 * pixelBytes)
				nibbles.Store(groups[i], row);
		}
		return true;
	}
	for (int32 y = 0; y < g.lines; y++) {
		if (!in.NextBytes(groups, size_t(g.groupsPerLine * g.groupBytes)))
			return false;
		if constexpr (ByPairs<pixelBytes>(planeCount)) {
			palette.pairs.StoreGroups(groups, g.groupsPerLine, row);
			row += size_t(g.width) * pixelBytes;
			continue;
		}
		// Indices below 2^planeCount: always inside the palette.
		for (int32 k = 0; k < g.groupsPerLine; k++)
			planes::ExpandGroup<planeCount>(groups + k * g.groupBytes, line + st::kGroupPixels * k);
		row = StoreLine<pixelBytes>(line, g, palette, row);
	}
	return true;
}


// Compressed image data: every line plane by plane, each plane's share a
// series of runs. Four planes of stream pixels keep the shares as they are
// coded and go by pairs; the others are spread into colour indices.
template<size_t pixelBytes>
[[gnu::always_inline]] inline bool
ExpandLines(StreamReader& in, const Geometry& g, const PaletteFor<pixelBytes>& palette,
	uint8* image)
{
	// A share's runs may write a block past it (ByteCursor): into the next
	// share, made after it, or past the last.
	uint8 shares[kMostLineBytes + planes::kRunBlock];
	uint8 line[kMaxWidth];
	uint8* row = image;
	const bool byPairs = ByPairs<pixelBytes>(g.planes);
	for (int32 y = 0; y < g.lines; y++) {
		if (byPairs) {
			for (int32 p = 0; p < g.planes; p++) {
				planes::ByteCursor cursor(shares + p * g.shareBytes, g.shareBytes, g.shareBytes);
				if (planes::ExpandRuns(in, kRuns, cursor) != B_OK)
					return false;
			}
			if constexpr (pixelBytes == kStreamPixelBytes) {
				uint8 groups[kMostLineBytes];
				planes::InterleaveShares(shares, st::kLow.ShareBytes(), st::kLow.GroupsPerLine(),
					groups);
				palette.pairs.StoreGroups(groups, st::kLow.GroupsPerLine(), row);
			}
			row += size_t(g.width) * pixelBytes;
			continue;
		}
		std::memset(line, 0, sizeof line);
		for (int32 p = 0; p < g.planes; p++) {
			planes::PlaneCursor cursor(line, p, g.width, g.width);
			if (planes::ExpandRuns(in, kRuns, cursor) != B_OK)
				return false;
		}
		row = StoreLine<pixelBytes>(line, g, palette, row);
	}
	return true;
}


// The image data, then the trailer, which is optional: it may be short or
// missing, and nothing in it is used.
//
// The readers of the image data are always inlined into the decoder, which
// owns the reader (Streams.h), and where the geometry is known to be one of
// the constant table's: left out of line, as GCC left them once the runs
// went in whole, they reloaded the geometry after every pixel they stored,
// and the uncompressed medium and high resolutions took 1.5 times as long.
template<size_t pixelBytes>
[[gnu::always_inline]] inline bool
ReadPicture(StreamReader& in, bool compressed, const Geometry& g,
	const PaletteFor<pixelBytes>& palette, uint8* image)
{
	bool read;
	if (compressed) {
		read = ExpandLines<pixelBytes>(in, g, palette, image);
	} else {
		switch (g.planes) {
			case 4:
				read = ReadPlaneGroups<4, pixelBytes>(in, g, palette, image);
				break;
			case 2:
				read = ReadPlaneGroups<2, pixelBytes>(in, g, palette, image);
				break;
			default:
				read = ReadPlaneGroups<1, pixelBytes>(in, g, palette, image);
				break;
		}
	}
	if (!read)
		return false;
	uint8 trailer[kTrailerBytes];
	for (uint8& byte : trailer) {
		if (!in.Next(byte))
			break;
	}
	return true;
}


// Every pixel as four one-byte writes: blue, green, red, 0. The first write
// that does not take its byte ends the output. The pixels whose writes the
// stream's buffer is sure to take are stored there directly, four bytes each
// as the writes would store them; the others are written one call at a time.
[[gnu::noinline]] status_t
WritePixels(BPositionIO* destination, const uint8* image, size_t pixels)
{
	static constexpr uint8 kNoColour = 0;
	static constexpr size_t kPixelWrites = 4;
	StreamWriter out(destination);
	const uint8* pixel = image;
	const uint8* const end = image + pixels * kBufferPixelBytes;
	while (pixel != end) {
		const size_t left = size_t(end - pixel) / kBufferPixelBytes;
		// The four writes of a pixel, stored at once.
		for (size_t n = std::min(left, out.Room() / kPixelWrites); n > 0; n--) {
			const uint8 bytes[kPixelWrites] = {pixel[0], pixel[1], pixel[2], kNoColour};
			out.Put(bytes, kPixelWrites);
			pixel += kBufferPixelBytes;
		}
		if (pixel == end)
			break;
		status_t status;
		if ((status = out.Write(pixel, 1)) != B_OK
			|| (status = out.Write(pixel + 1, 1)) != B_OK
			|| (status = out.Write(pixel + 2, 1)) != B_OK
			|| (status = out.Write(&kNoColour, 1)) != B_OK)
			return status;
		pixel += kBufferPixelBytes;
	}
	return B_OK;
}


// Compressed image data has no fixed length, but a bound and a structure,
// which other files that happen to begin 0x80 0x00-0x02 (a Type 1 font
// begins 0x80 0x01, a Python pickle 0x80 0x02) lack: anything longer than
// the bound is not a Degas picture, and neither is one whose runs do not
// fill the image within the file, every plane line on its own. The whole
// file up to one byte past the bound, in one Read where the stream allows,
// the probe's bytes kept; the runs are walked in memory.
status_t
TestCompressed(StreamReader& in, const uint8 (&probe)[kProbeSize], const Geometry& g)
{
	constexpr size_t kTold = size_t(kLongestCompressedFile) + 1;
	std::unique_ptr<uint8[]> file(new (std::nothrow) uint8[kTold]);
	if (!file)
		return B_NO_MEMORY;
	std::memcpy(file.get(), probe, sizeof probe);
	const size_t size = sizeof probe + in.ReadUpTo(file.get() + sizeof probe,
		kTold - sizeof probe);
	if (in.Status() != B_OK)
		return in.Refusal();
	if (size > size_t(kLongestCompressedFile))
		return B_NO_TRANSLATOR;
	if (!planes::RunsFillShares(file.get() + kImageOffset, size - kImageOffset, kRuns,
			g.shareBytes, g.lines * g.planes))
		return B_NO_TRANSLATOR;
	return B_OK;
}

}  // namespace


status_t
IsDegas(BPositionIO* source)
{
	StreamReader in(source);
	uint8 probe[kProbeSize];
	if (!in.Read(probe, sizeof probe))
		return in.Refusal();
	const uint8 flags = probe[kFlagsOffset];
	if ((flags & kUnusedFlags) != 0)
		return B_NO_TRANSLATOR;
	if (probe[kResolutionOffset] > kHighestResolution)
		return B_NO_TRANSLATOR;
	if ((flags & kCompressedFlag) != 0)
		return TestCompressed(in, probe, kGeometry[probe[kResolutionOffset]]);
	// Uncompressed, the whole image is there, and at most a full trailer
	// follows it.
	if (!in.LengthWithin(kUncompressedSize, kUncompressedSizeWithTrailer))
		return in.Refusal();
	return B_OK;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	StreamReader in(source);
	in.Seek(0);

	// A short or failing read anywhere up to the end of the image data ends
	// the conversion with that read's status, before anything is written.
	uint8 flags, resolution;
	if (!in.Next(flags) || !in.Next(resolution))
		return in.Status();
	const bool compressed = (flags & kCompressedFlag) != 0;
	const Geometry& g = kGeometry[resolution & kResolutionMask];

	Palette palette;
	for (PaletteEntry& entry : palette) {
		uint8 high, low;
		if (!in.Next(high) || !in.Next(low))
			return in.Status();
		entry = ExpandSTColor(high, low, kChannelScale);
	}

	const BRect bounds(0, 0, g.width - 1, g.outputHeight - 1);
	const size_t pixels = size_t(g.width) * g.outputHeight;
	{
		StreamWriter out(destination);
		const size_t streamBytes = kTranslatorBitmapHeaderSize + pixels * kStreamPixelBytes;
		if (uint8* room = out.Spare(streamBytes)) {
			std::array<uint32, kPaletteColours> streamPixels;
			for (size_t i = 0; i < streamPixels.size(); i++)
				streamPixels[i] = palette[i].Pixel();
			const StreamPalette colours(streamPixels);
			if (!ReadPicture<kStreamPixelBytes>(in, compressed, g, colours,
					room + kTranslatorBitmapHeaderSize))
				return in.Status();
			const TranslatorBitmapBytes header = MakeBitmapHeader(bounds);
			std::memcpy(room, header.data(), header.size());
			out.Claim(streamBytes);
			return B_OK;
		}
	}

	std::unique_ptr<uint8[]> image(new (std::nothrow) uint8[g.BufferBytes()]);
	if (!image)
		return B_NO_MEMORY;
	if (!ReadPicture<kBufferPixelBytes>(in, compressed, g, palette, image.get()))
		return in.Status();

	const status_t status = WriteBitmapHeader(destination, bounds);
	if (status != B_OK)
		return status;
	return WritePixels(destination, image.get(), pixels);
}

}  // namespace degas


status_t
NativeFormatTest(BPositionIO* source)
{
	return degas::IsDegas(source);
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return degas::Decode(inSource, outDestination);
}
