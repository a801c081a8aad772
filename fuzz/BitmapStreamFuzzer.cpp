// The host's side of the bitmap stream: the check that stconvert makes of
// whatever an add-on hands back, and the files written from a stream that
// passes it. Odd-numbered inputs go to the check as they are; the others
// become a well-formed stream of a small picture (width, height and row
// padding from the first bytes, pixels from the rest), which must pass, and
// whose PNG must decode to exactly its pixels; the writer over pixels of its
// own must write the same PNG.
#include <cstring>
#include <vector>

#include <png.h>

#include <DataIO.h>
#include <TranslatorFormats.h>

#include "BitmapStreams.h"
#include "ImageFiles.h"
#include "Picture.h"

namespace {

constexpr size_t kMaxSide = 64;
constexpr int32 kThumbnailSize = 24;

std::vector<uint8> MakeStream(const uint8* data, size_t size)
{
	const uint32 width = 1 + data[1] % kMaxSide;
	const uint32 height = 1 + data[2] % kMaxSide;
	const uint32 rowBytes = width * 4 + 4 * (data[3] % 4);
	testing_pictures::StreamHeader header;
	header.right = float(width - 1);
	header.bottom = float(height - 1);
	header.rowBytes = rowBytes;
	header.dataSize = rowBytes * height;
	std::vector<uint8> stream = testing_pictures::MakeBitmapStream(header, 0);
	// Pixels cycle through the rest of the input; few distinct bytes make
	// palette pictures, many make RGB ones.
	const uint8* pixels = data + 4;
	const size_t count = size - 4;
	for (size_t i = 0; i < size_t(rowBytes) * height; i++)
		stream.push_back(count > 0 ? pixels[i % count] : 0);
	return stream;
}

void CheckRoundTrip(const host::PixelView& view, const BMallocIO& png)
{
	png_image image;
	std::memset(&image, 0, sizeof image);
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_memory(&image, png.Buffer(), png.BufferLength()))
		__builtin_trap();
	image.format = PNG_FORMAT_RGB;
	std::vector<uint8> rgb(PNG_IMAGE_SIZE(image));
	if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
		__builtin_trap();
	if (image.width != uint32(view.width) || image.height != uint32(view.height))
		__builtin_trap();
	const uint8* out = rgb.data();
	for (int32 y = 0; y < view.height; y++) {
		const uint8* px = view.Row(y);
		for (int32 x = 0; x < view.width; x++, px += 4, out += 3) {
			if (out[0] != px[2] || out[1] != px[1] || out[2] != px[0])
				__builtin_trap();
		}
	}
}

}  // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 4)
		return 0;
	const bool raw = data[0] & 1;
	std::vector<uint8> stream = raw ? std::vector<uint8>(data + 1, data + size)
		: MakeStream(data, size);
	host::PixelView view;
	const char* why = nullptr;
	if (ParseBitmapStream(stream.data(), stream.size(), &view, &why) != B_OK) {
		if (!raw || why == nullptr)
			__builtin_trap();
		return 0;
	}
	BMallocIO png, ppm;
	if (host::WritePng(view, &png) != B_OK || host::WritePpm(view, &ppm) != B_OK)
		__builtin_trap();
	if (!raw)
		CheckRoundTrip(view, png);
	// Over pixels it owns the writer makes the same file: the pixels as they
	// are, and opaque as the add-ons make them, whose colour indices it then
	// puts over them.
	for (const bool opaque : {false, true}) {
		std::vector<uint8> own(view.pixels, view.pixels + view.rowBytes * size_t(view.height));
		if (opaque) {
			for (int32 y = 0; y < view.height; y++) {
				for (int32 x = 0; x < view.width; x++)
					own[size_t(y) * view.rowBytes + size_t(x) * 4 + 3] = 0;
			}
		}
		host::PixelView ownView = view;
		ownView.pixels = own.data();
		BMallocIO expected, same;
		if (host::WritePng(ownView, &expected) != B_OK
			|| host::WritePngInPlace(own.data(), ownView, &same) != B_OK
			|| same.BufferLength() != expected.BufferLength()
			|| std::memcmp(same.Buffer(), expected.Buffer(), same.BufferLength()) != 0)
			__builtin_trap();
	}
	host::OwnedPicture thumbnail;
	if (host::ScaleToFit(view, kThumbnailSize, &thumbnail) != B_OK)
		__builtin_trap();
	BMallocIO small;
	if (host::WritePng(thumbnail.View(), &small) != B_OK)
		__builtin_trap();
	return 0;
}
