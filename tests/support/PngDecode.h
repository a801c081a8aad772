// Decodes a PNG file in memory with libspng, a different library from the
// one stconvert writes with, into RGB triples, and reports the file's
// colour type and bit depth.
#pragma once

#include <cstdint>
#include <vector>

#include <spng.h>

struct DecodedPng {
	bool ok = false;
	uint32_t width = 0;
	uint32_t height = 0;
	int colourType = -1;  // SPNG_COLOR_TYPE_INDEXED, SPNG_COLOR_TYPE_TRUECOLOR, ...
	int bitDepth = 0;
	uint32_t paletteSize = 0;
	std::vector<uint8_t> rgb;
};

inline DecodedPng DecodePng(const std::vector<uint8_t>& file)
{
	DecodedPng png;
	spng_ctx* ctx = spng_ctx_new(0);
	if (ctx == nullptr)
		return png;
	spng_ihdr ihdr;
	size_t size = 0;
	if (spng_set_png_buffer(ctx, file.data(), file.size()) == 0
		&& spng_get_ihdr(ctx, &ihdr) == 0
		&& spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
		png.width = ihdr.width;
		png.height = ihdr.height;
		png.colourType = ihdr.color_type;
		png.bitDepth = ihdr.bit_depth;
		spng_plte plte;
		if (spng_get_plte(ctx, &plte) == 0)
			png.paletteSize = plte.n_entries;
		png.rgb.resize(size);
		png.ok = spng_decode_image(ctx, png.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
	}
	spng_ctx_free(ctx);
	return png;
}
