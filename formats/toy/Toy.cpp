// Crayon: the toy format's reader, for the tests.
#include "Toy.h"

#include <cstring>

#include "BitmapStream.h"
#include "FormatRecord.h"
#include "PlaneGroup.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

// Connects the toy format to the translator hooks: the identity, the format table, and two
// functions at the end that forward to IsToy and Decode. IsToy accepts a stream by its mark and
// exact length. Decode seeks for itself, so it does not depend on where the test left the stream,
// and writes the bitmap header before the rows.
extern const TranslatorIdentity kTranslatorIdentity = {
	"TOY",
	"Toy Images",
	"Toy image translator v%d.%d.%d, %s",
	false,
	"%s Settings",
	"Jun 15 2024",
	toy::kNativeType,
};

translation_format inputFormats[2] = {
	{toy::kNativeType, B_TRANSLATOR_BITMAP, 0.6f, 0.8f, TRANSLATOR_FORMAT_MIME_TYPE, "Toy"},
	{},
};

namespace toy {

status_t
IsToy(BPositionIO* source)
{
	StreamReader in(source);
	uint8 mark[kMarkSize];
	if (!in.Read(mark, sizeof mark) || std::memcmp(mark, kMark, kMarkSize) != 0
			|| !in.LengthWithin(kFileSize, kFileSize))
		return in.Refusal();
	return B_OK;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	StreamReader in(source);
	uint8 word[2];
	// Reading 2 bytes from offset 4 leaves the stream at 6, kPictureOffset, so the lines follow
	// without another seek.
	in.Seek(kColourOffset);
	if (!in.Read(word, sizeof word))
		return B_ERROR;
	const uint32 colours[2] = {0, ExpandSTColor(word[0], word[1], kChannelScale).Pixel()};

	int32 rows;
	uint32 rowBytes;
	const status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, kWidth - 1, kHeight - 1), &rows, &rowBytes);
	if (status != B_OK)
		return status;
	uint8 row[kWidth * 4];
	return WriteLineRows<kLineBytes>(in, destination, rows, rowBytes, row,
		[&colours](const uint8* line, int32, uint8* pixels) {
			// One plane yields only index 0 or 1, which keeps the lookup inside the two colours.
			uint8 indices[st::kGroupPixels];
			planes::ExpandGroup<1>(line, indices);
			for (int32 x = 0; x < kWidth; x++)
				std::memcpy(pixels + 4 * x, &colours[indices[x]], 4);
		});
}

}  // namespace toy


status_t
NativeFormatTest(BPositionIO* source)
{
	return toy::IsToy(source);
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return toy::Decode(inSource, outDestination);
}
