/*
 * Derives a bitmap stream's header from a picture's bounds and writes it, the writer taking its
 * bytes from the maker.
 */
#include "BitmapStream.h"

#include <TranslatorFormats.h>

TranslatorBitmapBytes
MakeBitmapHeader(const BRect& bounds, int32* outHeight, uint32* outRowBytes)
{
	// Every caller's bounds are a picture's whole-numbered edges, so both
	// counts exist and the products fit.
	int32 height = 0;
	int32 width = 0;
	TranslatorBitmapSpan(bounds.top, bounds.bottom, &height);
	TranslatorBitmapSpan(bounds.left, bounds.right, &width);
	TranslatorBitmap header;
	header.magic = B_TRANSLATOR_BITMAP;
	header.bounds = bounds;
	// Left and right edges 0 and 319 span 320 pixels, so a row takes 1280 bytes; 200 such rows
	// give a dataSize of 256000.
	header.rowBytes = uint32(width) * 4;
	header.colors = B_RGB32;
	header.dataSize = uint32(height) * header.rowBytes;

	if (outHeight != nullptr)
		*outHeight = height;
	if (outRowBytes != nullptr)
		*outRowBytes = header.rowBytes;

	return PackTranslatorBitmap(header);
}


status_t
WriteBitmapHeader(BPositionIO* out, const BRect& bounds, int32* outHeight,
	uint32* outRowBytes)
{
	// Sets the caller's counts before the write, so they are filled in even when it fails.
	const TranslatorBitmapBytes bytes = MakeBitmapHeader(bounds, outHeight, outRowBytes);
	StreamWriter writer(out);
	return writer.Write(bytes.data(), bytes.size());
}
