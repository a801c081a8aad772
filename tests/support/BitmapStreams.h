// Bitmap streams made by hand, for the tests and fuzzers that hand streams to
// the code that reads them: a 32-byte header of any field values, big-endian
// as on the stream, and pixel bytes behind it.
#pragma once

#include <cstring>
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

inline void PutBig32(std::vector<uint8>& out, uint32 value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(uint8(value >> shift));
}

inline void PutBigFloat(std::vector<uint8>& out, float value)
{
	uint32 bits;
	std::memcpy(&bits, &value, sizeof bits);
	PutBig32(out, bits);
}

// The header, then `pixelBytes` zero bytes.
inline std::vector<uint8> MakeBitmapStream(const StreamHeader& h, size_t pixelBytes)
{
	std::vector<uint8> out;
	PutBig32(out, h.magic);
	PutBigFloat(out, h.left);
	PutBigFloat(out, h.top);
	PutBigFloat(out, h.right);
	PutBigFloat(out, h.bottom);
	PutBig32(out, h.rowBytes);
	PutBig32(out, h.colors);
	PutBig32(out, h.dataSize);
	out.resize(out.size() + pixelBytes, 0);
	return out;
}

}  // namespace testing_pictures
