// A host that loads an add-on and converts pictures with it must not bring
// in the window system: it runs without a display and starts fast. Only the
// info view does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <TranslatorAddOn.h>
#include <View.h>

#include "ScriptedIO.h"
#include "StPictures.h"

namespace {

std::string BuildDir()
{
	const char* dir = getenv("TRANSLATOR_BUILD_DIR");
	return dir ? dir : ".";
}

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
	std::string error;
	auto addOn = TranslatorAddOn::Load(BuildDir() + "/translators/Gesso", &error);
	ASSERT_TRUE(addOn) << error;

	std::vector<uint8> indices(320 * 200, 5);
	ScriptedIO in(stpictures::WriteNeochrome(stpictures::Palette16{}, indices)), out;
	translator_info info;
	ASSERT_EQ(addOn->Identify(&in, nullptr, nullptr, &info, 0), B_OK);
	ASSERT_EQ(addOn->Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out), B_OK);
	for (const char* library : {"libSDL2", "libbeplatform_sdl", "libfontconfig", "libX11"})
		EXPECT_FALSE(Mapped(library)) << library << " is loaded";

	// The same check sees the window system once the info view is made.
	BView* view = nullptr;
	BRect extent;
	ASSERT_EQ(addOn->MakeConfig(nullptr, &view, &extent), B_OK);
	delete view;
	EXPECT_TRUE(Mapped("libbeplatform_sdl"));
	EXPECT_TRUE(Mapped("libSDL2"));
}

}  // namespace
