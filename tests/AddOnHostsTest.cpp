// A user's own add-on, built as every add-on is (Tessera, of a format of the
// tests' own: support/TestFormat.cpp), loads into the hosts that have the
// build's add-ons built in: the roster of a host, and stconvert, which hands
// a roster it cannot make of its built-ins alone to its shared build. (The
// gdk-pixbuf modules and the Qt plugin are tried in their own tests.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <BuiltInTranslators.h>
#include <TranslatorRoster.h>

#include "BuildDir.h"
#include "Kinds.h"
#include "Processes.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

// A picture of the test format: 2 × 1 pixels of red 0x12, green 0x34, blue
// 0x56.
Bytes TestPicture()
{
	const std::string file = "ST-TEST-PICTURE\n\x12\x34\x56";
	return Bytes(file.begin(), file.end());
}

// What stconvert --to ppm makes of it.
std::string TestPpm()
{
	return std::string("P6\n2 1\n255\n") + "\x12\x34\x56\x12\x34\x56";
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string Slurp(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

class AddOnHosts : public TemporaryFolderTest {
protected:
	void SetUp() override
	{
		TemporaryFolderTest::SetUp();
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		fUser = fDir / "my add-ons";
		fs::create_directories(fUser);
		fs::copy_file(TEST_ADDON_FILE, fUser / "Tessera");
		fPicture = fDir / "swatch.tst";
		WriteBytes(fPicture, TestPicture());
		fNeochrome = fDir / "dusk.neo";
		WriteBytes(fNeochrome, AllKinds()[0].file);
		ASSERT_EQ(AllKinds()[0].addOn, "Gesso");
	}

	void TearDown() override
	{
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		TemporaryFolderTest::TearDown();
	}

	// Runs `program` to its end: its exit status and what it wrote.
	static std::pair<int, std::string> Run(const std::string& program,
		const std::vector<std::string>& arguments, const EnvironmentChanges& environment)
	{
		ChildProcess child(program, arguments, environment);
		const std::optional<int> status = child.Wait(60);
		return {status.value_or(-1), child.Output()};
	}

	fs::path fUser;
	fs::path fPicture;
	fs::path fNeochrome;
};

TEST_F(AddOnHosts, TheRosterOfAHostWithBuiltInsLoadsAUsersAddOnBesideThem)
{
	setenv(B_TRANSLATORS_ENVIRONMENT, fUser.c_str(), 1);
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddDefaultTranslators(BuiltInTranslators()), B_OK);
	ASSERT_EQ(roster.CountTranslators(), 4);
	EXPECT_EQ(roster.TranslatorAt(0)->Path(), (fUser / "Tessera").string());
	EXPECT_FALSE(roster.TranslatorAt(0)->IsBuiltIn());
	for (int32 i = 1; i < 4; i++)
		EXPECT_TRUE(roster.TranslatorAt(i)->IsBuiltIn());
	const struct {
		Bytes file;
		const char* addOn;
		int32 width;
	} cases[] = {{TestPicture(), "Tessera", 2}, {AllKinds()[0].file, "Gesso", 320}};
	for (const auto& c : cases) {
		BMemoryIO in(static_cast<const void*>(c.file.data()), c.file.size());
		BMallocIO stream;
		translated_picture picture;
		std::string reason;
		translator_choice choice;
		ASSERT_EQ(roster.TranslatePicture(&in, translator_hint(), &stream, &picture, &reason,
			&choice), B_OK) << reason;
		EXPECT_EQ(BTranslatorRoster::ShortName(*choice.translator), c.addOn);
		EXPECT_EQ(picture.width, c.width);
	}
	// A host that links its platform in takes no file: this roster is not
	// the built-ins alone.
	BTranslatorRoster builtInsAlone;
	EXPECT_EQ(builtInsAlone.AddBuiltInDefault(BuiltInTranslators()), B_NOT_ALLOWED);
	EXPECT_EQ(builtInsAlone.CountTranslators(), 0);
	unsetenv(B_TRANSLATORS_ENVIRONMENT);
	EXPECT_EQ(builtInsAlone.AddBuiltInDefault(BuiltInTranslators()), B_OK);
	EXPECT_EQ(builtInsAlone.CountTranslators(), 3);
}

TEST_F(AddOnHosts, StconvertReadsWithAUsersAddOnFromEitherFolderSetting)
{
	const std::string program = BuildDir() + "/stconvert";
	const struct {
		std::vector<std::string> folder;  // --addons DIR, or none
		EnvironmentChanges environment;
	} settings[] = {
		{{}, {{B_TRANSLATORS_ENVIRONMENT, fUser.string()}}},
		{{"--addons", fUser.string()}, {{B_TRANSLATORS_ENVIRONMENT, std::nullopt}}},
	};
	for (const auto& setting : settings) {
		std::vector<std::string> arguments = setting.folder;
		const fs::path output = fDir / "swatch.ppm";
		arguments.insert(arguments.end(), {fPicture.string(), output.string()});
		auto [status, text] = Run(program, arguments, setting.environment);
		ASSERT_EQ(status, 0) << text;
		EXPECT_EQ(Slurp(output), TestPpm());
		fs::remove(output);

		arguments = setting.folder;
		arguments.insert(arguments.end(), {"--identify", fPicture.string()});
		std::tie(status, text) = Run(program, arguments, setting.environment);
		EXPECT_EQ(status, 0) << text;
		EXPECT_NE(text.find("Tessera"), std::string::npos) << text;
	}
}

// The program as installed, in a folder of the test's own: the platform
// library's folder holds the add-ons and the shared build. An installed
// add-on that the program lacks is read through the shared build, which is
// not needed for anything else.
TEST_F(AddOnHosts, AnInstalledAddOnTheProgramLacksIsReadByItsSharedBuild)
{
	const fs::path tree = fDir / "tree";
	const fs::path library = tree / "lib";
	fs::create_directories(library / "translators");
	fs::copy_file(BuildDir() + "/stconvert", tree / "stconvert");
	for (const auto& entry : fs::directory_iterator(BuildDir() + "/lib")) {
		if (entry.path().filename().string().rfind("libbeplatform.so", 0) == 0)
			fs::copy(entry.path(), library / entry.path().filename(),
				fs::copy_options::copy_symlinks);
	}
	for (const char* addOn : {"Easel", "Gesso", "Prism"})
		fs::copy_file(AddOnFolder() + "/" + addOn, library / "translators" / addOn);
	const std::string program = (tree / "stconvert").string();
	const EnvironmentChanges environment = {{B_TRANSLATORS_ENVIRONMENT, std::nullopt},
		{"LD_LIBRARY_PATH", std::nullopt}};
	const fs::path output = fDir / "out.ppm";

	if (LINKS_ADD_ONS_IN) {
		// Without its shared build the program reads the kinds of its
		// built-ins...
		auto [status, text] = Run(program, {fNeochrome.string(), output.string()}, environment);
		EXPECT_EQ(status, 0) << text;
		EXPECT_TRUE(fs::exists(output));
		fs::remove(output);
		// ...and nothing that needs an add-on file.
		fs::copy_file(TEST_ADDON_FILE, library / "translators" / "Tessera");
		std::tie(status, text) = Run(program, {fPicture.string(), output.string()}, environment);
		EXPECT_EQ(status, 1);
		EXPECT_NE(text.find("which loads add-on files"), std::string::npos) << text;
		EXPECT_FALSE(fs::exists(output));
		// The installed folder is the program file's, whatever name it was
		// started by: a link to it elsewhere, or a path through a linked
		// folder. (Looking beside the link, it would find no Tessera and
		// refuse the picture for want of an add-on.)
		fs::create_directories(fDir / "elsewhere");
		fs::create_symlink(tree / "stconvert", fDir / "elsewhere" / "stconvert");
		fs::create_directory_symlink(tree, fDir / "linked-tree");
		for (const fs::path& started : {fDir / "elsewhere" / "stconvert",
				fDir / "linked-tree" / "stconvert"}) {
			std::tie(status, text) = Run(started.string(), {fPicture.string(), output.string()},
				environment);
			EXPECT_EQ(status, 1) << started;
			EXPECT_NE(text.find("which loads add-on files"), std::string::npos)
				<< started << ": " << text;
		}
		fs::create_directories(library / TRANSLATOR_PRIVATE_DIR);
		fs::copy_file(BuildDir() + "/lib/" TRANSLATOR_PRIVATE_DIR "/stconvert",
			library / TRANSLATOR_PRIVATE_DIR / "stconvert");
	} else {
		fs::copy_file(TEST_ADDON_FILE, library / "translators" / "Tessera");
	}
	for (const fs::path& input : {fPicture, fNeochrome}) {
		auto [status, text] = Run(program, {"-f", input.string(), output.string()}, environment);
		EXPECT_EQ(status, 0) << input << ": " << text;
	}
	EXPECT_EQ(Slurp(output).size(), std::string("P6\n320 200\n255\n").size() + 320 * 200 * 3);
	auto [status, text] = Run(program, {"--list"}, environment);
	EXPECT_EQ(status, 0) << text;
	EXPECT_NE(text.find((library / "translators" / "Tessera").string()), std::string::npos)
		<< text;
}

}  // namespace
