// One picture of each of the nine kinds the add-ons read, for the tests,
// fuzz corpora and benchmarks that run every kind the same way: the
// project's test cards (tools/pictures/TestCards.h), with the name, add-on
// and stream size each kind comes with.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Pictures.h"
#include "TestCards.h"

namespace testing_pictures {

struct PictureKind {
	std::string name;       // a test name: letters and digits only
	std::string extension;  // what files of the kind are called
	std::string addOn;      // the add-on file that reads it
	Bytes file;
	size_t streamSize;      // the complete bitmap stream
};

inline const std::vector<PictureKind>& AllKinds()
{
	static const std::vector<PictureKind> kinds = [] {
		using stpictures::Kind;
		constexpr size_t kLow = 32 + 320 * 200 * 4;
		constexpr size_t kWide = 32 + 640 * 400 * 4;
		constexpr size_t kSpectrum = 32 + 320 * 199 * 4;
		struct Entry {
			Kind kind;
			const char* name;
			const char* addOn;
			size_t streamSize;
		} entries[] = {
			{Kind::kNeochrome, "Neochrome", "Gesso", kLow},
			{Kind::kDegasLow, "DegasLow", "Easel", kLow},
			{Kind::kDegasMedium, "DegasMedium", "Easel", kWide},
			{Kind::kDegasHigh, "DegasHigh", "Easel", kWide},
			{Kind::kDegasLowCompressed, "DegasLowCompressed", "Easel", kLow},
			{Kind::kDegasMediumCompressed, "DegasMediumCompressed", "Easel", kWide},
			{Kind::kDegasHighCompressed, "DegasHighCompressed", "Easel", kWide},
			{Kind::kSpectrum, "Spectrum", "Prism", kSpectrum},
			{Kind::kSpectrumCompressed, "SpectrumCompressed", "Prism", kSpectrum},
		};
		std::vector<PictureKind> k;
		for (const Entry& e : entries) {
			std::string extension;
			for (const stpictures::KindInfo& info : stpictures::Kinds()) {
				if (info.kind == e.kind)
					extension = info.name;
			}
			k.push_back({e.name, extension, e.addOn, stpictures::MakeTestCard(e.kind),
				e.streamSize});
		}
		return k;
	}();
	return kinds;
}

// A kind is named by its name in test names and messages.
inline void PrintTo(const PictureKind& kind, std::ostream* out)
{
	*out << kind.name;
}

}  // namespace testing_pictures
