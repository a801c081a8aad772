// Degas and Degas Elite pictures. Byte 0 holds the compressed flag (0x80),
// byte 1 the resolution (0 low, 1 medium, 2 high), then 16 ST colour words.
// The 32000 bytes of a screen follow as interleaved plane groups, or, in a
// compressed picture, line by line and plane by plane, each plane's share of
// a line coded on its own with the PackBits scheme. A 32-byte trailer of
// colour-animation settings ends the file.
#include "StPictures.h"

#include <algorithm>

namespace stpictures {

namespace {

constexpr size_t kMaxRun = 128;
constexpr uint8 kNoOp = 0x80;
constexpr size_t kTrailerBytes = 32;

struct DegasGeometry {
	int width;
	int lines;
	int planes;
};

DegasGeometry
GeometryOf(DegasResolution resolution)
{
	switch (resolution) {
		case DegasResolution::kMedium:
			return {640, 200, 2};
		case DegasResolution::kHigh:
			return {640, 400, 1};
		case DegasResolution::kLow:
		default:
			return {320, 200, 4};
	}
}

size_t
RunAt(const uint8* bytes, size_t count, size_t i)
{
	size_t run = 1;
	while (i + run < count && run < kMaxRun && bytes[i + run] == bytes[i])
		run++;
	return run;
}

// Repeat runs for two or more equal bytes at the start of a run; a literal
// run goes on over pairs and ends where three equal bytes begin, so that a
// pair inside literal data does not cost two extra control bytes.
void
Pack(const uint8* bytes, size_t count, int noOps, Bytes& out)
{
	size_t i = 0;
	while (i < count) {
		out.insert(out.end(), size_t(noOps), kNoOp);
		const size_t run = RunAt(bytes, count, i);
		if (run >= 2) {
			out.push_back(uint8(1 - int(run)));
			out.push_back(bytes[i]);
			i += run;
			continue;
		}
		size_t end = i + 1;
		while (end < count && end - i < kMaxRun && RunAt(bytes, count, end) < 3)
			end++;
		out.push_back(uint8(end - i - 1));
		out.insert(out.end(), bytes + i, bytes + end);
		i = end;
	}
}

}  // namespace


Bytes
PackDegasLine(const uint8* bytes, size_t count)
{
	Bytes out;
	Pack(bytes, count, 0, out);
	return out;
}


Bytes
WriteDegas(DegasResolution resolution, const Palette16& palette,
	const std::vector<uint8>& indices, const DegasOptions& options)
{
	const DegasGeometry g = GeometryOf(resolution);
	std::vector<uint8> picture(indices);
	picture.resize(size_t(g.width) * g.lines, 0);
	const Bytes groups = EncodePlaneGroups(picture, g.width, g.lines, g.planes);

	Bytes file;
	file.push_back(options.compressed ? 0x80 : 0x00);
	file.push_back(uint8(resolution));
	for (uint16 word : palette) {
		file.push_back(uint8(word >> 8));
		file.push_back(uint8(word));
	}

	if (!options.compressed) {
		file.insert(file.end(), groups.begin(), groups.end());
	} else {
		// Plane p's share of a line: bytes 2k and 2k + 1 are plane p's word
		// of plane group k.
		const size_t shareBytes = size_t(g.width) / 8;
		const size_t lineBytes = shareBytes * g.planes;
		const int overlong = std::clamp(options.overlong, 0, int(kMaxRun) - 1);
		Bytes share(shareBytes);
		for (int y = 0; y < g.lines; y++) {
			const uint8* line = groups.data() + size_t(y) * lineBytes;
			for (int p = 0; p < g.planes; p++) {
				for (size_t k = 0; k < shareBytes / 2; k++) {
					share[2 * k] = line[k * 2 * g.planes + 2 * p];
					share[2 * k + 1] = line[k * 2 * g.planes + 2 * p + 1];
				}
				if (overlong == 0) {
					Pack(share.data(), shareBytes, options.noOps, file);
					continue;
				}
				Pack(share.data(), shareBytes - 1, options.noOps, file);
				file.insert(file.end(), size_t(options.noOps), kNoOp);
				const uint8 last = share[shareBytes - 1];
				if (options.overlongLiteral) {
					file.push_back(uint8(overlong));
					file.push_back(last);
					file.insert(file.end(), size_t(overlong), 0xFF);
				} else {
					file.push_back(uint8(-overlong));
					file.push_back(last);
				}
			}
		}
	}

	if (options.trailer)
		file.insert(file.end(), kTrailerBytes, 0);
	file.insert(file.end(), options.extra.begin(), options.extra.end());
	return file;
}

}  // namespace stpictures
