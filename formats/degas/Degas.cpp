// Easel's format test and decoder for Degas pictures (layout in Degas.h).
// The whole picture is decoded into memory before the bitmap stream is
// written, so a picture that turns out to be cut short leaves the output
// empty.
#include "Degas.h"

#include <cstring>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "DegasDecoding.h"
#include "PlaneGroup.h"
#include "TranslatorTemplate.h"

namespace degas {

namespace {

// Uncompressed image data: interleaved plane groups, left to right and top
// to bottom, each decoded line appended to the image buffer (medium lines
// twice).
template<int32 planeCount, typename IO>
bool
ReadPlaneGroups(ByteSource<IO>& in, const Geometry& g, const Palette& palette,
	uint8* image)
{
	static_assert(planeCount >= 1 && planeCount <= 4);
	const size_t rowBytes = size_t(g.width) * kBufferPixelBytes;
	uint8* row = image;
	for (int32 y = 0; y < g.lines; y++) {
		uint8* pixel = row;
		for (int32 k = 0; k < g.groupsPerLine; k++) {
			uint8 group[2 * planeCount];
			for (uint8& byte : group) {
				if (!in.Next(byte))
					return false;
			}
			// Indices below 2^planeCount: always inside the palette.
			uint8 indices[16];
			planes::ExpandGroup<planeCount>(group, indices);
			for (uint8 index : indices) {
				StorePixel(pixel, palette[index]);
				pixel += kBufferPixelBytes;
			}
		}
		row = RepeatRow(row, rowBytes, g.LineDoubling());
	}
	return true;
}


template<typename IO>
bool
ReadImageData(ByteSource<IO>& in, bool compressed, const Geometry& g,
	const Palette& palette, uint8* image)
{
	if (compressed)
		return ExpandRuns(in, g, palette, image);
	switch (g.planes) {
		case 4:
			return ReadPlaneGroups<4>(in, g, palette, image);
		case 2:
			return ReadPlaneGroups<2>(in, g, palette, image);
		default:
			return ReadPlaneGroups<1>(in, g, palette, image);
	}
}


// The trailer is optional: it may be short or missing, and nothing in it is
// used.
template<typename IO>
void
SkipTrailer(ByteSource<IO>& in)
{
	uint8 byte;
	for (int32 i = 0; i < kTrailerBytes; i++) {
		if (!in.Next(byte))
			return;
	}
}


// Every pixel as four one-byte writes: blue, green, red, 0. The first write
// that does not take its byte ends the output.
template<typename IO>
status_t
WritePixels(IO out, const uint8* image, size_t pixels)
{
	for (size_t i = 0; i < pixels; i++, image += kBufferPixelBytes) {
		const uint8 bytes[4] = {image[0], image[1], image[2], 0};
		for (const uint8& byte : bytes) {
			const ssize_t written = out.Write(&byte, 1);
			if (written != 1)
				return written < 0 ? status_t(written) : B_ERROR;
		}
	}
	return B_OK;
}

}  // namespace


bool
IsDegas(BPositionIO* source)
{
	uint8 probe[kProbeSize];
	if (source->Read(probe, sizeof probe) != kProbeSize)
		return false;
	const uint8 flags = probe[kFlagsOffset];
	if ((flags & kUnusedFlags) != 0)
		return false;
	if (probe[kResolutionOffset] > kHighestResolution)
		return false;
	uint8 byte;
	if ((flags & kCompressedFlag) != 0) {
		// Compressed image data has no fixed length, but a bound: anything
		// longer is another kind of file that happens to begin 0x80 0x00-0x02
		// (a Type 1 font begins 0x80 0x01).
		source->Seek(kLongestCompressedFile, SEEK_SET);
		return source->Read(&byte, 1) != 1;
	}

	// The whole image is there, and at most a full trailer follows it.
	source->Seek(kUncompressedSize - 1, SEEK_SET);
	if (source->Read(&byte, 1) != 1)
		return false;
	source->Seek(kUncompressedSizeWithTrailer, SEEK_SET);
	return source->Read(&byte, 1) != 1;
}


namespace {

template<typename IO>
status_t
DecodeFrom(IO input, BPositionIO* destination)
{
	ByteSource<IO> in(input);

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

	std::unique_ptr<uint8[]> image(new (std::nothrow) uint8[g.BufferBytes()]);
	if (!image)
		return B_NO_MEMORY;
	if (!ReadImageData(in, compressed, g, palette, image.get()))
		return in.Status();
	SkipTrailer(in);

	const status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, g.width - 1, g.outputHeight - 1));
	if (status != B_OK)
		return status;
	const size_t pixels = size_t(g.width) * g.outputHeight;
	return WithDirectIO(destination, [&](auto out) {
		return WritePixels(out, image.get(), pixels);
	});
}

}  // namespace


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	source->Seek(0, SEEK_SET);
	return WithDirectIO(source, [destination](auto in) {
		return DecodeFrom(in, destination);
	});
}

}  // namespace degas


bool
NativeFormatTest(BPositionIO* source)
{
	return degas::IsDegas(source);
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return degas::Decode(inSource, outDestination);
}
