#include "ImageFiles.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

#include <png.h>

namespace host {

namespace {

// An open-addressing table from 24-bit colours to palette indices; with at
// most 257 colours ever inserted it stays under a quarter full.
constexpr uint32 kHashSlots = 2048;
static_assert(kHashSlots >= 4 * (kMaxPaletteColours + 1));

uint32 ColourKey(const uint8* pixel)
{
	return uint32(pixel[0]) | (uint32(pixel[1]) << 8) | (uint32(pixel[2]) << 16);
}

status_t WriteAll(BPositionIO* out, const void* data, size_t size)
{
	const ssize_t written = out->Write(data, size);
	if (written < 0)
		return status_t(written);
	return size_t(written) == size ? B_OK : B_DEVICE_FULL;
}

// What the libpng callbacks need: where to write, and the first failure.
struct PngSink {
	BPositionIO* out;
	status_t status = B_OK;
	std::jmp_buf jump;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
	PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
	const status_t status = WriteAll(sink->out, data, length);
	if (status != B_OK) {
		sink->status = status;
		png_error(png, "write failed");
	}
}

void PngFlush(png_structp)
{
}

void PngFail(png_structp png, png_const_charp)
{
	std::longjmp(static_cast<PngSink*>(png_get_error_ptr(png))->jump, 1);
}

void PngWarn(png_structp, png_const_charp)
{
}

// The libpng part of WritePng. It returns here through a longjmp when libpng
// fails, so it holds nothing that needs a destructor, and everything it
// reports lives in `sink`, outside the frame of the setjmp.
bool EncodePng(const PixelView& picture, const ColourTable& table,
	const uint8* indices, int depth, uint8* row, PngSink* sink)
{
	const bool indexed = table.count > 0;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink,
		PngFail, PngWarn);
	if (png == nullptr) {
		sink->status = B_NO_MEMORY;
		return false;
	}
	png_infop info = png_create_info_struct(png);
	if (info == nullptr) {
		png_destroy_write_struct(&png, nullptr);
		sink->status = B_NO_MEMORY;
		return false;
	}
	if (setjmp(sink->jump)) {
		png_destroy_write_struct(&png, &info);
		return false;
	}
	png_set_write_fn(png, sink, PngWrite, PngFlush);
	png_set_IHDR(png, info, uint32(picture.width), uint32(picture.height), depth,
		indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
		PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (indexed) {
		png_color palette[kMaxPaletteColours];
		for (int i = 0; i < table.count; i++)
			palette[i] = png_color{table.rgb[3 * i], table.rgb[3 * i + 1], table.rgb[3 * i + 2]};
		png_set_PLTE(png, info, palette, table.count);
		png_set_compression_level(png, kIndexedCompressionLevel);
		png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
	} else {
		png_set_compression_level(png, kTrueColourCompressionLevel);
		png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
	}
	png_write_info(png, info);

	for (int32 y = 0; y < picture.height; y++) {
		uint8* target = row;
		const uint8* line = indices + size_t(y) * size_t(picture.width);
		if (indexed) {
			// Pixels packed most significant bits first, as PNG wants them.
			const int perByte = 8 / depth;
			for (int32 x = 0; x < picture.width; x += perByte) {
				uint8 byte = 0;
				for (int j = 0; j < perByte; j++) {
					const uint8 value = x + j < picture.width ? line[x + j] : 0;
					byte |= uint8(value << (8 - depth * (j + 1)));
				}
				*target++ = byte;
			}
		} else {
			const uint8* pixel = picture.Row(y);
			for (int32 x = 0; x < picture.width; x++, pixel += 4) {
				*target++ = pixel[2];
				*target++ = pixel[1];
				*target++ = pixel[0];
			}
		}
		png_write_row(png, row);
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

}  // namespace


void
CollectColours(const PixelView& picture, ColourTable* table, uint8* indices)
{
	uint32 keys[kHashSlots] = {};   // colour + 1; 0 marks a free slot
	uint8 slotIndex[kHashSlots];
	int count = 0;
	uint32 lastKey = ~0u;
	uint8 lastIndex = 0;
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* pixel = picture.Row(y);
		for (int32 x = 0; x < picture.width; x++, pixel += 4) {
			const uint32 key = ColourKey(pixel);
			if (key != lastKey) {
				uint32 slot = (key * 2654435761u) >> 21;
				static_assert(kHashSlots == 1u << 11);
				while (keys[slot] != 0 && keys[slot] != key + 1)
					slot = (slot + 1) & (kHashSlots - 1);
				if (keys[slot] == 0) {
					if (count == kMaxPaletteColours) {
						table->count = 0;
						return;
					}
					keys[slot] = key + 1;
					slotIndex[slot] = uint8(count);
					table->rgb[3 * count] = pixel[2];
					table->rgb[3 * count + 1] = pixel[1];
					table->rgb[3 * count + 2] = pixel[0];
					count++;
				}
				lastKey = key;
				lastIndex = slotIndex[slot];
			}
			*indices++ = lastIndex;
		}
	}
	table->count = count;
}


int
IndexedBitDepth(int colours)
{
	if (colours <= 2)
		return 1;
	if (colours <= 4)
		return 2;
	if (colours <= 16)
		return 4;
	return 8;
}


status_t
WritePng(const PixelView& picture, BPositionIO* out)
{
	const size_t pixelCount = size_t(picture.width) * size_t(picture.height);
	std::unique_ptr<uint8[]> indices(new (std::nothrow) uint8[pixelCount]);
	if (!indices)
		return B_NO_MEMORY;
	ColourTable table;
	CollectColours(picture, &table, indices.get());

	const bool indexed = table.count > 0;
	const int depth = indexed ? IndexedBitDepth(table.count) : 8;
	const size_t rowLength = indexed
		? (size_t(picture.width) * depth + 7) / 8 : size_t(picture.width) * 3;
	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[rowLength]);
	if (!row)
		return B_NO_MEMORY;

	PngSink sink{out, B_OK, {}};
	if (!EncodePng(picture, table, indices.get(), depth, row.get(), &sink))
		return sink.status != B_OK ? sink.status : B_IO_ERROR;
	return sink.status;
}


status_t
WritePpm(const PixelView& picture, BPositionIO* out)
{
	char header[64];
	const int headerLength = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n",
		int(picture.width), int(picture.height));
	status_t status = WriteAll(out, header, size_t(headerLength));
	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[size_t(picture.width) * 3]);
	if (!row)
		return B_NO_MEMORY;
	for (int32 y = 0; y < picture.height && status == B_OK; y++) {
		const uint8* pixel = picture.Row(y);
		uint8* target = row.get();
		for (int32 x = 0; x < picture.width; x++, pixel += 4) {
			*target++ = pixel[2];
			*target++ = pixel[1];
			*target++ = pixel[0];
		}
		status = WriteAll(out, row.get(), size_t(picture.width) * 3);
	}
	return status;
}

}  // namespace host
