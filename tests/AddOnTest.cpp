// Loading the built add-ons through the host side, as a host does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <TranslatorAddOn.h>

#include "Pictures.h"
#include "BuildDir.h"
#include "ScriptedIO.h"
#include "StPictures.h"

namespace {

std::set<std::string> DynamicExports(const std::string& path)
{
	std::set<std::string> names;
	FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
	if (nm == nullptr)
		return names;
	char line[512];
	while (fgets(line, sizeof line, nm) != nullptr) {
		char address[64], type[8], name[400];
		if (sscanf(line, "%63s %7s %399s", address, type, name) == 3)
			names.insert(name);
	}
	pclose(nm);
	return names;
}

TEST(AddOn, ExportsExactlyTheEightNames)
{
	const std::set<std::string> expected(TranslatorAddOn::RequiredNames().begin(),
		TranslatorAddOn::RequiredNames().end());
	for (const char* name : {"Gesso", "Easel", "Prism"}) {
		EXPECT_EQ(DynamicExports(BuildDir() + "/lib/translators/" + name), expected) << name;
	}
}

TEST(AddOn, LoadsGessoAndConvertsThroughItsHooks)
{
	std::string error;
	auto addOn = TranslatorAddOn::Load(BuildDir() + "/lib/translators/Gesso", &error);
	ASSERT_TRUE(addOn) << error;
	EXPECT_STREQ(addOn->Name(), "Neochrome Images");
	EXPECT_STREQ(addOn->Info(), "NEO image translator v1.0.0, Aug 30 2002");
	EXPECT_EQ(addOn->Version(), 0x100);
	ASSERT_EQ(addOn->InputFormats().size(), 1u);
	ASSERT_EQ(addOn->OutputFormats().size(), 1u);
	EXPECT_STREQ(addOn->InputFormats()[0]->MIME, "image/x-neochrome");
	EXPECT_EQ(addOn->OutputFormats()[0]->type, B_TRANSLATOR_BITMAP);

	stpictures::Palette16 palette{};
	palette[3] = 0x0700;
	std::vector<uint8> indices(64000, 0);
	indices[320 * 7 + 9] = 3;
	ScriptedIO in(stpictures::WriteNeochrome(palette, indices)), out;
	translator_info info;
	ASSERT_EQ(addOn->Identify(&in, nullptr, nullptr, &info, 0), B_OK);
	EXPECT_STREQ(info.name, "Neochrome");
	ASSERT_EQ(addOn->Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out), B_OK);
	ASSERT_EQ(out.Data().size(), 256032u);
	const uint8* red = testing_pictures::PixelAt(out.Data(), 9, 7, 1280);
	EXPECT_EQ(red[0], 0);
	EXPECT_EQ(red[1], 0);
	EXPECT_EQ(red[2], 252);
	EXPECT_EQ(red[3], 0);
}

TEST(AddOn, LoadsEaselAndConvertsThroughItsHooks)
{
	std::string error;
	auto addOn = TranslatorAddOn::Load(BuildDir() + "/lib/translators/Easel", &error);
	ASSERT_TRUE(addOn) << error;
	EXPECT_STREQ(addOn->Name(), "Degas Images");
	EXPECT_STREQ(addOn->Info(), "Degas image translator v1.0.0, Aug 30 2002");
	EXPECT_EQ(addOn->Version(), 0x100);
	ASSERT_EQ(addOn->InputFormats().size(), 1u);
	ASSERT_EQ(addOn->OutputFormats().size(), 1u);
	EXPECT_STREQ(addOn->InputFormats()[0]->MIME, "image/x-degas");
	EXPECT_EQ(addOn->InputFormats()[0]->type, MakeTypeCode("degE"));

	stpictures::Palette16 palette{};
	palette[2] = 0x0070;
	std::vector<uint8> indices(640 * 200, 0);
	indices[640 * 7 + 9] = 2;
	ScriptedIO in(stpictures::WriteDegas(stpictures::DegasResolution::kMedium, palette,
		indices, {.compressed = true, .trailer = false})), out;
	translator_info info;
	ASSERT_EQ(addOn->Identify(&in, nullptr, nullptr, &info, 0), B_OK);
	EXPECT_STREQ(info.name, "Degas");
	ASSERT_EQ(addOn->Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out), B_OK);
	ASSERT_EQ(out.Data().size(), 1024032u);
	for (int row : {14, 15}) {
		const uint8* green = testing_pictures::PixelAt(out.Data(), 9, row, 2560);
		EXPECT_EQ(green[0], 0);
		EXPECT_EQ(green[1], 238);
		EXPECT_EQ(green[2], 0);
		EXPECT_EQ(green[3], 0);
	}
}

TEST(AddOn, LoadsPrismAndConvertsThroughItsHooks)
{
	std::string error;
	auto addOn = TranslatorAddOn::Load(BuildDir() + "/lib/translators/Prism", &error);
	ASSERT_TRUE(addOn) << error;
	EXPECT_STREQ(addOn->Name(), "Spectrum 512 Images");
	EXPECT_STREQ(addOn->Info(), "SP* image translator v1.0.0, Aug 30 2002");
	EXPECT_EQ(addOn->Version(), 0x100);
	ASSERT_EQ(addOn->InputFormats().size(), 1u);
	ASSERT_EQ(addOn->OutputFormats().size(), 1u);
	EXPECT_STREQ(addOn->InputFormats()[0]->MIME, "image/x-spectrum512");
	EXPECT_EQ(addOn->OutputFormats()[0]->type, B_TRANSLATOR_BITMAP);

	// Pixel (200, 7) has colour index 3: past 185, palette 2 of its line.
	std::vector<uint16> palettes(199 * 48, 0);
	palettes[7 * 48 + 32 + 3] = 0x0700;
	std::vector<uint8> indices(320 * 199, 0);
	indices[320 * 7 + 200] = 3;
	for (bool compressed : {false, true}) {
		ScriptedIO in(stpictures::WriteSpectrum(palettes, indices, {.compressed = compressed}));
		ScriptedIO out;
		translator_info info;
		ASSERT_EQ(addOn->Identify(&in, nullptr, nullptr, &info, 0), B_OK);
		EXPECT_STREQ(info.name, "Spectrum 512");
		ASSERT_EQ(addOn->Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out), B_OK);
		ASSERT_EQ(out.Data().size(), 254752u);
		const uint8* red = testing_pictures::PixelAt(out.Data(), 200, 7, 1280);
		EXPECT_EQ(red[0], 0);
		EXPECT_EQ(red[1], 0);
		EXPECT_EQ(red[2], 252);
		EXPECT_EQ(red[3], 0);
	}
}

TEST(AddOn, RefusesAFileThatLacksNames)
{
	std::string error;
	auto addOn = TranslatorAddOn::Load(BuildDir() + "/tests/libincomplete_addon.so", &error);
	EXPECT_FALSE(addOn);
	for (const char* missing : {"translatorInfo", "inputFormats", "outputFormats",
			"Translate", "MakeConfig"})
		EXPECT_NE(error.find(missing), std::string::npos) << error;
	EXPECT_EQ(error.find("translatorName"), std::string::npos) << error;
}

TEST(AddOn, RefusesWhatIsNotALibrary)
{
	std::string error;
	EXPECT_FALSE(TranslatorAddOn::Load("/etc/hostname", &error));
	EXPECT_NE(error.find("cannot load"), std::string::npos);
	EXPECT_FALSE(TranslatorAddOn::Load(BuildDir() + "/lib/translators/NoSuchAddOn", &error));
}

}  // namespace
