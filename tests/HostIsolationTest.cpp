// A host that loads an add-on and converts pictures with it must not bring
// in the window system: it runs without a display and starts fast. Only the
// info view does.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <TranslatorRoster.h>
#include <View.h>

#include "StPictures.h"

namespace {

// Whether a file whose name contains `part` is mapped into this process.
bool Mapped(const std::string& part)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line)) {
		if (line.find(part) != std::string::npos)
			return true;
	}
	return false;
}

TEST(HostIsolation, ConvertingNeverLoadsTheWindowSystemTheInfoViewDoes)
{
	// The roster, as every host uses it: it finds the installed add-ons,
	// loads them all and identifies with each.
	const BTranslatorRoster* roster = BTranslatorRoster::Default();
	ASSERT_EQ(roster->CountTranslators(), 3);
	std::vector<uint8> indices(320 * 200, 5);
	const std::vector<uint8> file = stpictures::WriteNeochrome(stpictures::Palette16{}, indices);
	BMemoryIO in(static_cast<const void*>(file.data()), file.size());
	BMallocIO stream;
	translated_picture picture;
	std::string reason;
	ASSERT_EQ(roster->TranslatePicture(&in, nullptr, &stream, &picture, &reason), B_OK)
		<< reason;
	for (const char* library : {"libSDL2", "libbeplatform_sdl", "libfontconfig", "libX11"})
		EXPECT_FALSE(Mapped(library)) << library << " is loaded";

	const TranslatorAddOn* addOn = roster->FindTranslator("Gesso");
	ASSERT_NE(addOn, nullptr);
	// The same check sees the window system once the info view is made.
	BView* view = nullptr;
	BRect extent;
	ASSERT_EQ(addOn->MakeConfig(nullptr, &view, &extent), B_OK);
	delete view;
	EXPECT_TRUE(Mapped("libbeplatform_sdl"));
	EXPECT_TRUE(Mapped("libSDL2"));
}

}  // namespace
