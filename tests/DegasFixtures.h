// Degas pictures for Easel's tests, and the output they must give, computed
// pixel by pixel without the decoder's tables.
#pragma once

#include <cstring>
#include <vector>

#include <ByteOrder.h>
#include <DataIO.h>

#include "Degas.h"
#include "Pictures.h"
#include "StPictures.h"

namespace degas_fixtures {

using testing_pictures::Bytes;
using stpictures::DegasResolution;

constexpr DegasResolution kResolutions[] = {DegasResolution::kLow,
	DegasResolution::kMedium, DegasResolution::kHigh};

struct Shape {
	int width;         // pixels of a decoded line
	int lines;         // decoded lines
	int colours;
	int outputHeight;
	int planes;

	int RowBytes() const { return width * 4; }
	size_t StreamSize() const { return 32 + size_t(RowBytes()) * outputHeight; }
	int ShareBytes() const { return width / 8; }
};

inline Shape ShapeOf(DegasResolution resolution)
{
	switch (resolution) {
		case DegasResolution::kMedium:
			return {640, 200, 4, 400, 2};
		case DegasResolution::kHigh:
			return {640, 400, 2, 400, 1};
		default:
			return {320, 200, 16, 200, 4};
	}
}

inline const char* NameOf(DegasResolution resolution)
{
	switch (resolution) {
		case DegasResolution::kMedium:
			return "medium";
		case DegasResolution::kHigh:
			return "high";
		default:
			return "low";
	}
}

// Sixteen different colours (red tells i & 7, green the half), with the
// unused bits set in some words as real files have them.
inline stpictures::Palette16 TestPalette()
{
	stpictures::Palette16 palette{};
	for (int i = 0; i < 16; i++) {
		palette[i] = stpictures::STColor(i & 7, i < 8 ? i : 15 - i, (i * 5 + 2) % 8)
			| (i & 1 ? 0xF888 : 0);
	}
	return palette;
}

struct Picture {
	DegasResolution resolution;
	stpictures::Palette16 palette = TestPalette();
	std::vector<uint8> indices;

	explicit Picture(DegasResolution r, uint32 seed = 7)
		:
		resolution(r),
		indices(testing_pictures::RandomIndices(
			size_t(ShapeOf(r).width) * ShapeOf(r).lines, ShapeOf(r).colours, seed))
	{
	}

	Bytes File(const stpictures::DegasOptions& options = {}) const
	{
		return stpictures::WriteDegas(resolution, palette, indices, options);
	}
};

// The pixel data (no header) the picture must give: medium lines twice.
inline Bytes ExpectedPixels(DegasResolution resolution,
	const stpictures::Palette16& palette, const std::vector<uint8>& indices)
{
	const Shape s = ShapeOf(resolution);
	Bytes pixels;
	pixels.reserve(size_t(s.RowBytes()) * s.outputHeight);
	const int doubling = s.outputHeight / s.lines;
	for (int row = 0; row < s.outputHeight; row++) {
		const int line = row / doubling;
		for (int x = 0; x < s.width; x++) {
			uint8 pixel[4];
			testing_pictures::ExpectedPixel(palette[indices[size_t(line) * s.width + x]],
				34, pixel);
			pixels.insert(pixels.end(), pixel, pixel + 4);
		}
	}
	return pixels;
}

inline Bytes PixelsOf(const Bytes& stream)
{
	return stream.size() < 32 ? Bytes() : Bytes(stream.begin() + 32, stream.end());
}

inline uint32 BigEndianAt(const Bytes& stream, size_t offset)
{
	uint32 value;
	std::memcpy(&value, stream.data() + offset, 4);
	return B_BENDIAN_TO_HOST_INT32(value);
}

inline float BigEndianFloatAt(const Bytes& stream, size_t offset)
{
	const uint32 bits = BigEndianAt(stream, offset);
	float value;
	std::memcpy(&value, &bits, 4);
	return value;
}

struct Conversion {
	status_t status;
	Bytes stream;
};

inline Conversion Convert(const Bytes& file)
{
	BMemoryIO in(file.data(), file.size());
	BMallocIO out;
	const status_t status = degas::Decode(&in, &out);
	return {status, testing_pictures::ToBytes(out)};
}

// A compressed picture made of one coded line, given for every decoded line.
inline Bytes CompressedFile(DegasResolution resolution, const stpictures::Palette16& palette,
	const Bytes& codedLine, bool trailer = true)
{
	Bytes file{0x80, uint8(resolution)};
	for (uint16 word : palette) {
		file.push_back(uint8(word >> 8));
		file.push_back(uint8(word));
	}
	for (int y = 0; y < ShapeOf(resolution).lines; y++)
		file.insert(file.end(), codedLine.begin(), codedLine.end());
	if (trailer)
		file.insert(file.end(), 32, 0);
	return file;
}

// The colour indices of a line whose plane shares hold these bytes, bit by
// bit: bit 7 of a share's byte is the leftmost of its 8 pixels.
inline std::vector<uint8> IndicesFromShares(const std::vector<Bytes>& shares, int width)
{
	std::vector<uint8> line(width, 0);
	for (size_t p = 0; p < shares.size(); p++) {
		for (int x = 0; x < width; x++) {
			if ((shares[p][x / 8] >> (7 - x % 8)) & 1)
				line[x] = uint8(line[x] + (1 << p));
		}
	}
	return line;
}

}  // namespace degas_fixtures
