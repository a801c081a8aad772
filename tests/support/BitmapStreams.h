// Bitmap streams made by hand, for the tests and fuzzers that hand streams to
// the code that reads them: a 32-byte header of any field values, big-endian
// as on the stream, and pixel bytes behind it.
#pragma once

#include <vector>

#include <SupportDefs.h>
#include <TranslatorFormats.h>

namespace testing_pictures {

struct StreamHeader {
	uint32 magic = B_TRANSLATOR_BITMAP;
	float left = 0, top = 0, right = 319, bottom = 199;
	uint32 rowBytes = 1280;
	uint32 colors = B_RGB32;
	uint32 dataSize = 256000;
};

// The header, then `pixelBytes` zero bytes.
inline std::vector<uint8> MakeBitmapStream(const StreamHeader& h, size_t pixelBytes)
{
	TranslatorBitmap header;
	header.magic = h.magic;
	header.bounds = BRect(h.left, h.top, h.right, h.bottom);
	header.rowBytes = h.rowBytes;
	header.colors = color_space(h.colors);
	header.dataSize = h.dataSize;
	const TranslatorBitmapBytes bytes = PackTranslatorBitmap(header);
	std::vector<uint8> out(bytes.begin(), bytes.end());
	out.resize(out.size() + pixelBytes, 0);
	return out;
}

}  // namespace testing_pictures
