// Loading the built add-ons through the host side, as a host does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <TranslatorAddOn.h>

#include "BuildDir.h"
#include "Identities.h"
#include "Kinds.h"
#include "ScriptedIO.h"
#include "StPictures.h"

namespace {

using testing_pictures::Bytes;
using testing_pictures::PictureKind;
using testing_pictures::PixelAt;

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

// A picture of one kind that is black but for one pixel of a colour with
// one channel, and where that pixel lands in the bitmap stream: the channel
// scale, the plane weights, medium resolution's doubled lines and Spectrum
// 512's choice among a line's palettes, as a host gets them.
struct MarkedPicture {
	Bytes file;
	int x;
	std::vector<int> rows;  // of the stream
	uint8 colour[4];        // blue, green, red, 0
	int rowBytes;
};

MarkedPicture MarkedPictureOf(const PictureKind& kind)
{
	using stpictures::DegasResolution;
	using stpictures::Kind;
	stpictures::Kind k;
	if (!stpictures::FindKind(kind.extension, &k))
		return {};
	stpictures::Palette16 palette{};
	const auto degas = [&](DegasResolution resolution, int width, int lines, int index,
		uint16 colour) {
		palette[index] = colour;
		std::vector<uint8> indices(size_t(width) * lines, 0);
		indices[size_t(width) * 7 + 9] = uint8(index);
		const bool compressed = k == Kind::kDegasLowCompressed
			|| k == Kind::kDegasMediumCompressed || k == Kind::kDegasHighCompressed;
		return stpictures::WriteDegas(resolution, palette, indices,
			{.compressed = compressed, .trailer = !compressed});
	};
	const auto spectrum = [&](bool compressed) {
		// Pixel (200, 7) has colour index 3: past 185, palette 2 of its line.
		std::vector<uint16> palettes(199 * 48, 0);
		palettes[7 * 48 + 32 + 3] = 0x0700;
		std::vector<uint8> indices(320 * 199, 0);
		indices[320 * 7 + 200] = 3;
		return stpictures::WriteSpectrum(palettes, indices, {.compressed = compressed});
	};
	switch (k) {
		case Kind::kNeochrome: {
			palette[3] = 0x0700;
			std::vector<uint8> indices(320 * 200, 0);
			indices[320 * 7 + 9] = 3;
			return {stpictures::WriteNeochrome(palette, indices), 9, {7}, {0, 0, 252, 0}, 1280};
		}
		case Kind::kDegasLow:
		case Kind::kDegasLowCompressed:
			return {degas(DegasResolution::kLow, 320, 200, 5, 0x0070), 9, {7}, {0, 238, 0, 0},
				1280};
		case Kind::kDegasMedium:
		case Kind::kDegasMediumCompressed:
			return {degas(DegasResolution::kMedium, 640, 200, 2, 0x0070), 9, {14, 15},
				{0, 238, 0, 0}, 2560};
		case Kind::kDegasHigh:
		case Kind::kDegasHighCompressed:
			return {degas(DegasResolution::kHigh, 640, 400, 1, 0x0007), 9, {7},
				{238, 0, 0, 0}, 2560};
		case Kind::kSpectrum:
		case Kind::kSpectrumCompressed:
			return {spectrum(k == Kind::kSpectrumCompressed), 200, {7}, {0, 0, 252, 0}, 1280};
	}
	return {};
}

// Each add-on as a host loads it: who it says it is, and a picture of each
// of its kinds through its hooks.
class AddOnOfKind : public testing::TestWithParam<PictureKind> {};

TEST_P(AddOnOfKind, SaysWhoItIsAndConvertsThroughItsHooks)
{
	const PictureKind& kind = GetParam();
	const testing_pictures::AddOnIdentity* id = testing_pictures::IdentityOf(kind.addOn);
	ASSERT_NE(id, nullptr) << kind.addOn;
	std::string error;
	auto addOn = TranslatorAddOn::Load(AddOnFolder() + "/" + kind.addOn, &error);
	ASSERT_TRUE(addOn) << error;
	EXPECT_STREQ(addOn->Name(), id->name);
	EXPECT_STREQ(addOn->Info(), id->info);
	EXPECT_EQ(addOn->Version(), 0x100);

	ASSERT_EQ(addOn->InputFormats().size(), 1u);
	const translation_format& in = *addOn->InputFormats()[0];
	EXPECT_EQ(in.type, id->type);
	EXPECT_EQ(in.group, B_TRANSLATOR_BITMAP);
	EXPECT_FLOAT_EQ(in.quality, id->quality);
	EXPECT_FLOAT_EQ(in.capability, id->capability);
	EXPECT_STREQ(in.MIME, id->mimeType);
	EXPECT_STREQ(in.name, id->formatName);
	ASSERT_EQ(addOn->OutputFormats().size(), 1u);
	// The output table is TranslatorTemplate's own (its test has every field).
	const translation_format& out = *addOn->OutputFormats()[0];
	EXPECT_EQ(out.type, B_TRANSLATOR_BITMAP);
	EXPECT_STREQ(out.MIME, "image/x-be-bitmap");
	// The entry that ends each table, as a host walks it, is all zero.
	const translation_format zero{};
	EXPECT_EQ(std::memcmp(&in + 1, &zero, sizeof zero), 0);
	EXPECT_EQ(std::memcmp(&out + 1, &zero, sizeof zero), 0);

	const MarkedPicture picture = MarkedPictureOf(kind);
	ASSERT_FALSE(picture.file.empty()) << "no marked picture of " << kind.extension;
	ScriptedIO source(picture.file), stream;
	translator_info info;
	ASSERT_EQ(addOn->Identify(&source, nullptr, nullptr, &info, 0), B_OK);
	EXPECT_EQ(info.type, id->type);
	EXPECT_STREQ(info.name, id->formatName);
	EXPECT_STREQ(info.MIME, id->mimeType);
	EXPECT_EQ(source.Position(), 0);
	ASSERT_EQ(addOn->Translate(&source, &info, nullptr, B_TRANSLATOR_BITMAP, &stream), B_OK);
	ASSERT_EQ(stream.Data().size(), kind.streamSize);
	const uint8 black[4] = {};
	for (int row : picture.rows) {
		SCOPED_TRACE(testing::Message() << "row " << row);
		EXPECT_EQ(std::memcmp(PixelAt(stream.Data(), picture.x, row, picture.rowBytes),
			picture.colour, 4), 0);
		EXPECT_EQ(std::memcmp(PixelAt(stream.Data(), picture.x + 1, row, picture.rowBytes),
			black, 4), 0);
	}
}

INSTANTIATE_TEST_SUITE_P(Kinds, AddOnOfKind, testing::ValuesIn(testing_pictures::AllKinds()),
	[](const testing::TestParamInfo<PictureKind>& info) { return info.param.name; });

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
