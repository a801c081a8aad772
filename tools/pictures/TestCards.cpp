#include "TestCards.h"

#include <algorithm>

namespace stpictures {

namespace {

constexpr int kLowWidth = 320;
constexpr int kLowHeight = 200;
constexpr int kWideWidth = 640;
constexpr int kMediumHeight = 200;
constexpr int kHighHeight = 400;
constexpr int kSpectrumHeight = 199;
constexpr int kSpectrumSlots = 48;
// Colour 15 of every Spectrum palette is black in compressed files (their
// presence masks cannot store it), so the card leaves it unused: colour
// indices run 0-14, one per column, repeating every 15 pixels.
constexpr int kSpectrumIndices = 15;

// A 4 × 4 ordered dither: a level between two colours becomes a pattern of
// both.
constexpr uint8 kBayer[4][4] = {
	{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// `value` in 1/16 steps of colour levels (0 to 16 × (levels - 1)), dithered
// at (x, y) to a colour level.
uint8 Dither(int value, int x, int y, int levels)
{
	int level = value / 16 + ((value % 16) > kBayer[y & 3][x & 3] ? 1 : 0);
	return uint8(std::clamp(level, 0, levels - 1));
}

// Diagonal bands across the card, wrapping round at the last colour.
std::vector<uint8> Gradient(int width, int height, int levels, uint32 variant,
	int xStep, int yStep)
{
	std::vector<uint8> indices(size_t(width) * height);
	const int period = (width * xStep + height * yStep) / 2;
	const int shift = int(variant * 37u % uint32(period));
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			// A triangle wave: up through the colours and back down.
			int t = (x * xStep + y * yStep + shift) % (2 * period);
			if (t >= period)
				t = 2 * period - 1 - t;
			const int value = t * 16 * (levels - 1) / (period - 1);
			indices[size_t(y) * width + x] = Dither(value, x, y, levels);
		}
	}
	return indices;
}

// 16 colours from dark blue through red and yellow to white.
Palette16 WarmRamp(uint32 variant)
{
	Palette16 palette{};
	for (int i = 0; i < 16; i++) {
		const int r = std::min(7, i);
		const int g = std::clamp(i - 6, 0, 7);
		const int b = i < 4 ? 4 - i : std::clamp(i - 11, 0, 7) + (i >= 12 ? 3 : 0);
		palette[i] = STColor(r, g, std::min(b, 7));
	}
	std::rotate(palette.begin(), palette.begin() + variant % 16, palette.end());
	return palette;
}

Palette16 FourColours(uint32 variant)
{
	Palette16 palette{};
	const uint16 colours[4] = {STColor(0, 0, 2), STColor(0, 5, 3), STColor(6, 3, 0),
		STColor(7, 7, 6)};
	for (int i = 0; i < 4; i++)
		palette[i] = colours[(i + variant) % 4];
	return palette;
}

Palette16 TwoColours(uint32 variant)
{
	Palette16 palette{};
	palette[0] = variant % 2 ? STColor(0, 0, 0) : STColor(7, 7, 7);
	palette[1] = variant % 2 ? STColor(7, 7, 7) : STColor(0, 0, 0);
	return palette;
}

// The Spectrum card. Pixel x uses colour index x mod 15, which reaches all
// three palettes of every colour of a line; each colour slot gets the
// colour a smooth field has at the middle of the pixels that show it. Red
// steps down the card in eight bands, blue cycles eight times within each
// band, and green follows x, so every one of the 512 colours shows somewhere.
void SpectrumCard(uint32 variant, std::vector<uint16>* palettes, std::vector<uint8>* indices)
{
	indices->assign(size_t(kLowWidth) * kSpectrumHeight, 0);
	palettes->assign(size_t(kSpectrumHeight) * kSpectrumSlots, 0);
	int slotSum[kSpectrumSlots];
	int slotCount[kSpectrumSlots];
	std::fill(slotSum, slotSum + kSpectrumSlots, 0);
	std::fill(slotCount, slotCount + kSpectrumSlots, 0);
	for (int x = 0; x < kLowWidth; x++) {
		const int slot = SpectrumSlot(x, x % kSpectrumIndices);
		slotSum[slot] += x;
		slotCount[slot]++;
	}
	for (int y = 0; y < kSpectrumHeight; y++) {
		for (int x = 0; x < kLowWidth; x++)
			(*indices)[size_t(y) * kLowWidth + x] = uint8(x % kSpectrumIndices);
		const int band = (y * 64 / kSpectrumHeight + int(variant)) % 64;
		for (int slot = 0; slot < kSpectrumSlots; slot++) {
			if (slotCount[slot] == 0)
				continue;
			const int centre = slotSum[slot] / slotCount[slot];
			const int green = (centre * 8 / kLowWidth + int(variant)) % 8;
			(*palettes)[size_t(y) * kSpectrumSlots + slot] = STColor(band / 8, green, band % 8);
		}
	}
}

}  // namespace


const std::vector<KindInfo>&
Kinds()
{
	static const std::vector<KindInfo> kinds = {
		{Kind::kSpectrum, "spu", "Spectrum 512, uncompressed"},
		{Kind::kSpectrumCompressed, "spc", "Spectrum 512, compressed"},
		{Kind::kDegasLow, "pi1", "Degas, low resolution"},
		{Kind::kDegasMedium, "pi2", "Degas, medium resolution"},
		{Kind::kDegasHigh, "pi3", "Degas, high resolution"},
		{Kind::kDegasLowCompressed, "pc1", "Degas Elite, low resolution, compressed"},
		{Kind::kDegasMediumCompressed, "pc2", "Degas Elite, medium resolution, compressed"},
		{Kind::kDegasHighCompressed, "pc3", "Degas Elite, high resolution, compressed"},
		{Kind::kNeochrome, "neo", "NEOchrome"},
	};
	return kinds;
}


bool
FindKind(const std::string& name, Kind* kind)
{
	for (const KindInfo& info : Kinds()) {
		if (name == info.name) {
			*kind = info.kind;
			return true;
		}
	}
	return false;
}


Bytes
MakeTestCard(Kind kind, const CardOptions& options)
{
	const uint32 v = options.variant;
	switch (kind) {
		case Kind::kSpectrum:
		case Kind::kSpectrumCompressed: {
			std::vector<uint16> palettes;
			std::vector<uint8> indices;
			SpectrumCard(v, &palettes, &indices);
			SpectrumOptions spectrum;
			spectrum.compressed = kind == Kind::kSpectrumCompressed;
			return WriteSpectrum(palettes, indices, spectrum);
		}
		case Kind::kDegasLow:
		case Kind::kDegasLowCompressed: {
			DegasOptions degas;
			degas.compressed = kind == Kind::kDegasLowCompressed;
			return WriteDegas(DegasResolution::kLow, WarmRamp(v),
				Gradient(kLowWidth, kLowHeight, 16, v, 2, 3), degas);
		}
		case Kind::kDegasMedium:
		case Kind::kDegasMediumCompressed: {
			DegasOptions degas;
			degas.compressed = kind == Kind::kDegasMediumCompressed;
			return WriteDegas(DegasResolution::kMedium, FourColours(v),
				Gradient(kWideWidth, kMediumHeight, 4, v, 1, 2), degas);
		}
		case Kind::kDegasHigh:
		case Kind::kDegasHighCompressed: {
			DegasOptions degas;
			degas.compressed = kind == Kind::kDegasHighCompressed;
			return WriteDegas(DegasResolution::kHigh, TwoColours(v),
				Gradient(kWideWidth, kHighHeight, 2, v, 1, 1), degas);
		}
		case Kind::kNeochrome: {
			NeochromeOptions neochrome;
			neochrome.fileName = options.neochromeFileName;
			return WriteNeochrome(WarmRamp(v + 5),
				Gradient(kLowWidth, kLowHeight, 16, v, 3, 2), neochrome);
		}
	}
	return Bytes();
}


const std::vector<Sample>&
SampleSet()
{
	static const std::vector<Sample> samples = {
		{"spectrum.spu", Kind::kSpectrum, 0},
		{"spectrum-compressed.spc", Kind::kSpectrumCompressed, 3},
		{"degas-low.pi1", Kind::kDegasLow, 0},
		{"degas-medium.pi2", Kind::kDegasMedium, 0},
		{"degas-high.pi3", Kind::kDegasHigh, 0},
		{"degas-low-compressed.pc1", Kind::kDegasLowCompressed, 7},
		{"degas-medium-compressed.pc2", Kind::kDegasMediumCompressed, 2},
		{"degas-high-compressed.pc3", Kind::kDegasHighCompressed, 1},
		{"neochrome.neo", Kind::kNeochrome, 0},
		{"neochrome-dusk.neo", Kind::kNeochrome, 9},
	};
	return samples;
}

}  // namespace stpictures
