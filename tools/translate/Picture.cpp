/*
 * Shrinks a picture by box averaging: the new size is settled first, then each new pixel becomes
 * the rounded mean of its own block of source pixels.
 */
#include "Picture.h"

#include <new>


namespace host {

status_t
ScaleToFit(const PixelView& in, int32 size, OwnedPicture* out)
{
	if (size < 1)
		return B_BAD_VALUE;
	int32 width = in.width;
	int32 height = in.height;
	if (width > size || height > size) {
		if (width >= height) {
			// Rounded to nearest, with the product in 64 bits: 640 × 400 into 128 gives (51200 +
			// 320) / 640 = 80.
			height = int32((int64(height) * size + width / 2) / width);
			width = size;
		} else {
			width = int32((int64(width) * size + height / 2) / height);
			height = size;
		}
		// A very thin picture can round to 0: 1000 × 1 into 100 gives 600 / 1000.
		if (width < 1)
			width = 1;
		if (height < 1)
			height = 1;
	}
	// Zeroed because the loop sets three bytes of each pixel; the fourth stays 0.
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
			// Neither side ever grows, so a box spans at least one source pixel.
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
