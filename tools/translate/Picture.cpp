#include "Picture.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <ByteOrder.h>
#include <TranslatorFormats.h>

namespace host {

namespace {

constexpr size_t kMagicOffset = 0;
constexpr size_t kBoundsOffset = 4;     // left, top, right, bottom: floats
constexpr size_t kRowBytesOffset = 20;
constexpr size_t kColorsOffset = 24;
constexpr size_t kDataSizeOffset = 28;
static_assert(kDataSizeOffset + 4 == kTranslatorBitmapHeaderSize);

uint32 ReadBig32(const uint8* p)
{
	return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
}

float ReadBigFloat(const uint8* p)
{
	const uint32 bits = ReadBig32(p);
	float value;
	std::memcpy(&value, &bits, sizeof value);
	return value;
}

// The number of pixels from one edge to the other, both inclusive, as the
// writers of the stream count them: ceil(far - near) + 1. Zero when the
// edges give no believable count.
int32 Extent(float nearEdge, float farEdge)
{
	if (!std::isfinite(nearEdge) || !std::isfinite(farEdge))
		return 0;
	const double span = std::ceil(double(farEdge) - double(nearEdge));
	if (span < 0 || span >= kMaxDimension)
		return 0;
	return int32(span) + 1;
}

}  // namespace


status_t
ParseBitmapStream(const uint8* data, size_t length, PixelView* out, const char** reason)
{
	auto fail = [reason](const char* why) {
		*reason = why;
		return B_BAD_VALUE;
	};
	if (length < kTranslatorBitmapHeaderSize)
		return fail("bitmap stream shorter than its header");
	if (ReadBig32(data + kMagicOffset) != B_TRANSLATOR_BITMAP)
		return fail("bitmap stream without its magic");
	const int32 width = Extent(ReadBigFloat(data + kBoundsOffset),
		ReadBigFloat(data + kBoundsOffset + 8));
	const int32 height = Extent(ReadBigFloat(data + kBoundsOffset + 4),
		ReadBigFloat(data + kBoundsOffset + 12));
	if (width == 0 || height == 0)
		return fail("bitmap stream with impossible bounds");
	if (ReadBig32(data + kColorsOffset) != B_RGB32)
		return fail("bitmap stream in a colour space other than RGB32");
	const uint32 rowBytes = ReadBig32(data + kRowBytesOffset);
	if (rowBytes < uint32(width) * 4)
		return fail("bitmap stream rows shorter than the picture is wide");
	const uint64 dataSize = ReadBig32(data + kDataSizeOffset);
	if (dataSize != uint64(rowBytes) * uint64(height))
		return fail("bitmap stream data size does not match its rows");
	if (length - kTranslatorBitmapHeaderSize != dataSize)
		return fail(length - kTranslatorBitmapHeaderSize < dataSize
			? "bitmap stream shorter than its data size"
			: "bitmap stream longer than its data size");
	*out = PixelView{width, height, rowBytes, data + kTranslatorBitmapHeaderSize};
	return B_OK;
}


status_t
ScaleToFit(const PixelView& in, int32 size, OwnedPicture* out)
{
	if (size < 1)
		return B_BAD_VALUE;
	int32 width = in.width;
	int32 height = in.height;
	if (width > size || height > size) {
		if (width >= height) {
			height = int32((int64(height) * size + width / 2) / width);
			width = size;
		} else {
			width = int32((int64(width) * size + height / 2) / height);
			height = size;
		}
		if (width < 1)
			width = 1;
		if (height < 1)
			height = 1;
	}
	std::unique_ptr<uint8[]> pixels(new (std::nothrow) uint8[size_t(width) * height * 4]());
	if (!pixels)
		return B_NO_MEMORY;

	// Source pixels [x0, x1) × [y0, y1) make up destination pixel (x, y);
	// every source pixel belongs to exactly one box.
	uint8* target = pixels.get();
	for (int32 y = 0; y < height; y++) {
		const int32 y0 = int32(int64(y) * in.height / height);
		const int32 y1 = int32(int64(y + 1) * in.height / height);
		for (int32 x = 0; x < width; x++) {
			const int32 x0 = int32(int64(x) * in.width / width);
			const int32 x1 = int32(int64(x + 1) * in.width / width);
			uint64 sum[3] = {0, 0, 0};
			for (int32 sy = y0; sy < y1; sy++) {
				const uint8* p = in.Row(sy) + size_t(x0) * 4;
				for (int32 sx = x0; sx < x1; sx++, p += 4) {
					sum[0] += p[0];
					sum[1] += p[1];
					sum[2] += p[2];
				}
			}
			const uint64 count = uint64(x1 - x0) * uint64(y1 - y0);
			for (int c = 0; c < 3; c++)
				target[c] = uint8((sum[c] + count / 2) / count);
			target += 4;
		}
	}
	out->width = width;
	out->height = height;
	out->pixels = std::move(pixels);
	return B_OK;
}

}  // namespace host
