// One picture of each of the nine kinds the add-ons read, made by the
// project's picture writer, for the tests that run every kind the same way.
#pragma once

#include <string>
#include <vector>

#include "Pictures.h"
#include "StPictures.h"

namespace testing_pictures {

struct PictureKind {
	std::string name;     // a test name: letters and digits only
	std::string addOn;    // the add-on file that reads it
	Bytes file;
	size_t streamSize;    // the complete bitmap stream
};

inline stpictures::Palette16 KindPalette(uint32 seed)
{
	Noise noise(seed);
	stpictures::Palette16 palette{};
	for (auto& word : palette)
		word = uint16(noise.Next() & 0x0777);
	return palette;
}

// Indices in runs of a few pixels, so that compressed kinds use both repeat
// and literal runs.
inline std::vector<uint8> KindIndices(size_t count, int colours, uint32 seed)
{
	Noise noise(seed);
	std::vector<uint8> indices(count);
	for (size_t i = 0; i < count;) {
		const uint8 index = uint8(noise.Next() % colours);
		size_t run = 1 + noise.Next() % 40;
		for (; run > 0 && i < count; run--)
			indices[i++] = index;
	}
	return indices;
}

inline const std::vector<PictureKind>& AllKinds()
{
	static const std::vector<PictureKind> kinds = [] {
		using stpictures::DegasResolution;
		std::vector<PictureKind> k;
		k.push_back({"Neochrome", "Gesso",
			stpictures::WriteNeochrome(KindPalette(1), KindIndices(320 * 200, 16, 1)),
			32 + 256000});
		struct Degas {
			const char* name;
			DegasResolution resolution;
			size_t pixels;
			int colours;
			bool compressed;
			size_t streamSize;
		} degas[] = {
			{"DegasLow", DegasResolution::kLow, 320 * 200, 16, false, 32 + 256000},
			{"DegasMedium", DegasResolution::kMedium, 640 * 200, 4, false, 32 + 1024000},
			{"DegasHigh", DegasResolution::kHigh, 640 * 400, 2, false, 32 + 1024000},
			{"DegasLowCompressed", DegasResolution::kLow, 320 * 200, 16, true, 32 + 256000},
			{"DegasMediumCompressed", DegasResolution::kMedium, 640 * 200, 4, true, 32 + 1024000},
			{"DegasHighCompressed", DegasResolution::kHigh, 640 * 400, 2, true, 32 + 1024000},
		};
		for (const Degas& d : degas) {
			stpictures::DegasOptions options;
			options.compressed = d.compressed;
			k.push_back({d.name, "Easel",
				stpictures::WriteDegas(d.resolution, KindPalette(2),
					KindIndices(d.pixels, d.colours, 2), options),
				d.streamSize});
		}
		std::vector<uint16> palettes(199 * 48);
		Noise noise(3);
		for (auto& word : palettes)
			word = uint16(noise.Next() & 0x0777);
		const std::vector<uint8> indices = KindIndices(320 * 199, 16, 3);
		for (bool compressed : {false, true}) {
			stpictures::SpectrumOptions options;
			options.compressed = compressed;
			k.push_back({compressed ? "SpectrumCompressed" : "Spectrum", "Prism",
				stpictures::WriteSpectrum(palettes, indices, options), 32 + 254720});
		}
		return k;
	}();
	return kinds;
}

}  // namespace testing_pictures
