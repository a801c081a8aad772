#include "BitmapStream.h"

#include <cmath>
#include <cstring>

#include <ByteOrder.h>
#include <TranslatorFormats.h>

status_t
WriteBitmapHeader(BPositionIO* out, const BRect& bounds, int32* outHeight,
	uint32* outRowBytes)
{
	// The differences are taken in single precision, rounded up in double;
	// the bounds of every caller are whole numbers, so the truncation to an
	// integer is exact.
	const int32 height = int32(std::ceil(double(bounds.bottom - bounds.top))) + 1;
	const int32 width = int32(std::ceil(double(bounds.right - bounds.left))) + 1;
	const uint32 rowBytes = uint32(width) * 4;
	const uint32 dataSize = uint32(height) * rowBytes;

	const uint32 fields[8] = {
		B_HOST_TO_BENDIAN_INT32(B_TRANSLATOR_BITMAP),
		0, 0, 0, 0,  // the bounds, filled below
		B_HOST_TO_BENDIAN_INT32(rowBytes),
		B_HOST_TO_BENDIAN_INT32(uint32(B_RGB32)),
		B_HOST_TO_BENDIAN_INT32(dataSize),
	};
	uint8 header[32];
	std::memcpy(header, fields, sizeof header);
	const float edges[4] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
	for (int i = 0; i < 4; i++) {
		const float swapped = B_HOST_TO_BENDIAN_FLOAT(edges[i]);
		std::memcpy(header + 4 + 4 * i, &swapped, 4);
	}

	if (outHeight != nullptr)
		*outHeight = height;
	if (outRowBytes != nullptr)
		*outRowBytes = rowBytes;

	const ssize_t written = out->Write(header, sizeof header);
	if (written < 0)
		return status_t(written);
	return written < ssize_t(sizeof header) ? B_ERROR : B_OK;
}


status_t
WriteBitmapRow(BPositionIO* out, const uint8* row, uint32 rowBytes)
{
	const ssize_t written = out->Write(row, rowBytes);
	if (written >= ssize_t(rowBytes))
		return B_OK;
	return written < 0 ? status_t(written) : B_ERROR;
}
