// Prism's format test and the uncompressed decoding. The palettes lie
// behind the bitmap in the file and any of a line's 48 colours may be
// chosen anywhere on it, so all palettes are read before the first line.
#include "Spectrum512.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

namespace spectrum512 {

namespace {

// B_OK, B_NO_TRANSLATOR, or the status of a Read that failed.
status_t
TestUncompressed(BPositionIO* source)
{
	StreamReader in(source);
	uint8 line[kLineBytes];
	in.Seek(0);
	if (!in.Read(line, sizeof line))
		return in.Refusal();
	if (std::any_of(line, line + kLineBytes, [](uint8 b) { return b != 0; }))
		return B_NO_TRANSLATOR;
	if (!in.LengthWithin(kFileSize, kFileSize))
		return in.Refusal();
	return B_OK;
}


status_t
DecodeUncompressed(BPositionIO* source, BPositionIO* destination, int32 rows,
	uint32 rowBytes)
{
	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[rowBytes]());
	std::unique_ptr<uint8[]> colourWords(new (std::nothrow) uint8[rows * kLinePaletteBytes]);
	if (!row || !colourWords)
		return B_NO_MEMORY;

	// The palette table, one byte per Read. The format test has seen the
	// whole file, so a byte that cannot be read means the input failed or
	// changed under the decoder: B_ERROR, whatever the read said.
	StreamReader in(source);
	if (in.Seek(kPaletteOffset) != kPaletteOffset)
		return B_ERROR;
	if (!in.NextBytes(colourWords.get(), rows * kLinePaletteBytes))
		return B_ERROR;

	in.Seek(kPictureOffset);
	const LineDecoder decodeLine = RunnableLineDecoders().front().run;
	return WriteLineRows<kLineBytes>(in, destination, rows, rowBytes, row.get(),
		[&](const uint8* line, int32 y, uint8* pixels) {
			decodeLine(line, colourWords.get() + y * kLinePaletteBytes, pixels);
		});
}

}  // namespace


void
DecodeLinePortable(const uint8* groups, const uint8* colourWords, uint8* pixels)
{
	LinePalette palette;
	for (int32 slot = 0; slot < kLineColours; slot++) {
		palette[slot] = ExpandSTColor(colourWords[2 * slot], colourWords[2 * slot + 1],
			kChannelScale).Pixel();
	}
	// Pixels are stored as whole words; the fourth byte of each is 0.
	int32 x = 0;
	for (int32 group = 0; group < kGroupsPerLine; group++) {
		uint8 indices[16];
		planes::ExpandGroup<kPlanes>(groups + group * kGroupBytes, indices);
		for (int32 j = 0; j < 16; j++, x++, pixels += 4)
			std::memcpy(pixels, &palette[kSlots[x][indices[j]]], 4);
	}
}


Verdict
Classify(BPositionIO* source, uint32* outBitmapLength, status_t* outReadStatus)
{
	auto unreadable = [outReadStatus](status_t status) {
		if (outReadStatus != nullptr)
			*outReadStatus = status;
		return Verdict::kUnreadable;
	};
	const status_t uncompressed = TestUncompressed(source);
	if (uncompressed != B_OK && uncompressed != B_NO_TRANSLATOR)
		return unreadable(uncompressed);
	source->Seek(0, SEEK_SET);
	if (uncompressed == B_OK)
		return Verdict::kUncompressed;

	StreamReader in(source);
	uint8 header[kCompressedProbeSize];
	if (!in.Read(header, sizeof header)) {
		const status_t refusal = in.Refusal();
		return refusal == B_NO_TRANSLATOR ? Verdict::kRejected : unreadable(refusal);
	}
	if (header[0] != kMagic0 || header[1] != kMagic1)
		return Verdict::kRejected;
	// The reserved word and the upper words of both length fields.
	for (int32 offset : {2, 3, kBitmapLengthOffset, kBitmapLengthOffset + 1,
			kColourLengthOffset, kColourLengthOffset + 1}) {
		if (header[offset] != 0)
			return Verdict::kRejected;
	}
	if (outBitmapLength != nullptr) {
		*outBitmapLength = (uint32(header[kBitmapLengthOffset + 2]) << 8)
			| header[kBitmapLengthOffset + 3];
	}
	return Verdict::kCompressed;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	int32 rows;
	uint32 rowBytes;
	status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, kWidth - 1, kHeight - 1), &rows, &rowBytes);
	if (status != B_OK)
		return status;

	uint32 bitmapLength = 0;
	status_t readStatus = B_ERROR;
	const Verdict verdict = Classify(source, &bitmapLength, &readStatus);
	if (verdict == Verdict::kRejected)
		return B_ERROR;
	if (verdict == Verdict::kUnreadable)
		return readStatus;

	if (verdict == Verdict::kUncompressed)
		return DecodeUncompressed(source, destination, rows, rowBytes);

	std::unique_ptr<LinePalette[]> palettes(new (std::nothrow) LinePalette[rows]);
	if (!palettes)
		return B_NO_MEMORY;

	if (source->Seek(kCompressedDataOffset, SEEK_SET) != kCompressedDataOffset)
		return B_ERROR;
	return DecodeCompressed(source, destination, bitmapLength, palettes.get());
}

}  // namespace spectrum512


status_t
NativeFormatTest(BPositionIO* source)
{
	status_t readStatus = B_ERROR;
	switch (spectrum512::Classify(source, nullptr, &readStatus)) {
		case spectrum512::Verdict::kRejected:
			return B_NO_TRANSLATOR;
		case spectrum512::Verdict::kUnreadable:
			return readStatus;
		default:
			return B_OK;
	}
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return spectrum512::Decode(inSource, outDestination);
}
