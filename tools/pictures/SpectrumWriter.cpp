// Spectrum 512 pictures, both layouts. The uncompressed file is the ST's
// screen memory as Spectrum 512 shows it (a blank first line, because the
// hardware cannot change palettes before the first line is drawn, then 199
// lines) followed by 48 colours for each line. The compressed file stores
// each plane as one stream of bytes over the whole picture, run coded, and
// every palette as a presence mask and the colours it marks; colour 15 is
// never stored.
#include "StPictures.h"

namespace stpictures {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 199;
constexpr int kPlanes = 4;
constexpr size_t kLineBytes = 160;
constexpr size_t kPlaneBytes = kWidth / 8 * kHeight;  // 7960
constexpr int kColoursPerLine = 48;
constexpr int kPalettesPerLine = 3;
constexpr int kStoredColours = 15;  // colour 15 of a compressed palette is black
constexpr size_t kMaxLiteral = 128;
constexpr size_t kMaxRepeat = 129;
constexpr size_t kMinRepeat = 3;

uint16 PaletteWord(const std::vector<uint16>& palettes, size_t at)
{
	return at < palettes.size() ? palettes[at] : 0;
}

uint8 IndexAt(const std::vector<uint8>& indices, size_t at)
{
	return at < indices.size() ? indices[at] : 0;
}

void PutWord(Bytes& out, uint16 word)
{
	out.push_back(uint8(word >> 8));
	out.push_back(uint8(word));
}

void PutLong(Bytes& out, uint32 value)
{
	PutWord(out, uint16(value >> 16));
	PutWord(out, uint16(value));
}

size_t RunAt(const uint8* bytes, size_t count, size_t at)
{
	size_t run = 1;
	while (at + run < count && run < kMaxRepeat && bytes[at + run] == bytes[at])
		run++;
	return run;
}

}  // namespace


int
SpectrumSlot(int x, int c)
{
	// Spectrum 512 changes palette registers while a line is drawn: colour c
	// switches to the second palette at its threshold and to the third 160
	// pixels later.
	const int threshold = c % 2 == 0 ? 10 * c + 1 : 10 * c - 5;
	if (x < threshold)
		return c;
	if (x < threshold + 160)
		return c + 16;
	return c + 32;
}


Bytes
SpectrumPlaneBytes(const std::vector<uint8>& indices, int plane)
{
	Bytes out(kPlaneBytes, 0);
	for (size_t b = 0; b < kPlaneBytes; b++) {
		uint8 byte = 0;
		for (int k = 0; k < 8; k++)
			byte |= uint8(((IndexAt(indices, 8 * b + k) >> plane) & 1) << (7 - k));
		out[b] = byte;
	}
	return out;
}


Bytes
PackSpectrumPlane(const uint8* bytes, size_t count)
{
	Bytes out;
	size_t at = 0;
	while (at < count) {
		const size_t run = RunAt(bytes, count, at);
		if (run >= kMinRepeat) {
			out.push_back(uint8(int8(2 - int(run))));
			out.push_back(bytes[at]);
			at += run;
			continue;
		}
		// A literal run ends where three equal bytes begin.
		const size_t start = at;
		while (at < count && at - start < kMaxLiteral
			&& RunAt(bytes, count, at) < kMinRepeat)
			at++;
		out.push_back(uint8(at - start - 1));
		out.insert(out.end(), bytes + start, bytes + at);
	}
	return out;
}


Bytes
PackSpectrumPalettes(const std::vector<uint16>& palettes, const SpectrumOptions& options)
{
	Bytes out;
	for (int palette = 0; palette < kHeight * kPalettesPerLine; palette++) {
		const size_t first = size_t(palette) * 16;
		uint16 mask = 0;
		if (options.presenceMask) {
			mask = *options.presenceMask;
		} else {
			for (int k = 0; k < kStoredColours; k++)
				if ((PaletteWord(palettes, first + k) & 0x0777) != 0)
					mask |= uint16(1 << k);
		}
		PutWord(out, mask);
		for (int k = 0; k < kStoredColours; k++)
			if (mask & (1 << k))
				PutWord(out, PaletteWord(palettes, first + k));
	}
	return out;
}


Bytes
AssembleSpectrum(const Bytes& bitmapData, const Bytes& colourData,
	const SpectrumOptions& options)
{
	// The colour data start on an even offset: odd bitmap data take a pad
	// byte, and the length field counts it.
	const bool pad = options.padByte && bitmapData.size() % 2 != 0;
	const uint32 bitmapLength = uint32(bitmapData.size() + (pad ? 1 : 0));

	Bytes file = {'S', 'P', 0, 0};
	PutLong(file, options.bitmapLength.value_or(bitmapLength));
	PutLong(file, options.colourLength.value_or(uint32(colourData.size())));
	file.insert(file.end(), bitmapData.begin(), bitmapData.end());
	if (pad)
		file.push_back(0);
	file.insert(file.end(), colourData.begin(), colourData.end());
	file.insert(file.end(), options.extra.begin(), options.extra.end());
	return file;
}


Bytes
WriteSpectrum(const std::vector<uint16>& palettes, const std::vector<uint8>& indices,
	const SpectrumOptions& options)
{
	if (options.compressed) {
		Bytes bitmap;
		for (int plane = 0; plane < kPlanes; plane++) {
			const Bytes bytes = SpectrumPlaneBytes(indices, plane);
			const Bytes runs = PackSpectrumPlane(bytes.data(), bytes.size());
			bitmap.insert(bitmap.end(), runs.begin(), runs.end());
		}
		return AssembleSpectrum(bitmap, PackSpectrumPalettes(palettes, options), options);
	}

	std::vector<uint8> picture(size_t(kWidth) * kHeight);
	for (size_t i = 0; i < picture.size(); i++)
		picture[i] = IndexAt(indices, i);
	Bytes file(kLineBytes, 0);
	const Bytes lines = EncodePlaneGroups(picture, kWidth, kHeight, kPlanes);
	file.insert(file.end(), lines.begin(), lines.end());
	for (size_t i = 0; i < size_t(kHeight) * kColoursPerLine; i++)
		PutWord(file, PaletteWord(palettes, i));
	file.insert(file.end(), options.extra.begin(), options.extra.end());
	return file;
}

}  // namespace stpictures
