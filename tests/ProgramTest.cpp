// Each add-on file as a program where no display is needed: what the kernel,
// the loader and debuggers need of it, and how it starts and ends without a
// display. Built wherever the add-ons are, the window system or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BuildDir.h"
#include "Processes.h"

namespace {

// Generous for a loaded machine, or one under an emulator.
constexpr double kEndSeconds = 10;

class AddOnFile : public testing::TestWithParam<std::string> {};

// What the kernel, the loader and debuggers need of a program, in a file
// that is a shared object all the same.
TEST_P(AddOnFile, IsAProgramAndALibrary)
{
	const std::string path = BuildDir() + "/lib/translators/" + GetParam();
	auto readelf = [&path](const char* what) {
		std::string text;
		FILE* pipe = popen(("readelf --wide " + std::string(what) + " '" + path + "'").c_str(), "r");
		if (pipe == nullptr)
			return text;
		char buffer[512];
		while (fgets(buffer, sizeof buffer, pipe) != nullptr)
			text += buffer;
		pclose(pipe);
		return text;
	};
	const std::string header = readelf("--file-header");
	EXPECT_NE(header.find("DYN (Shared object file)"), std::string::npos) << header;
	const size_t entry = header.find("Entry point address:");
	ASSERT_NE(entry, std::string::npos) << header;
	EXPECT_NE(strtoull(header.c_str() + entry + strlen("Entry point address:"), nullptr, 16),
		0u) << header;
	EXPECT_NE(readelf("--program-headers").find("Requesting program interpreter: /"),
		std::string::npos);
	const std::string dynamic = readelf("--dynamic");
	EXPECT_NE(dynamic.find("(DEBUG)"), std::string::npos) << dynamic;
	EXPECT_EQ(dynamic.find(" PIE"), std::string::npos)
		<< "dlopen refuses a file flagged as a position-independent executable";
}

INSTANTIATE_TEST_SUITE_P(AddOns, AddOnFile, testing::ValuesIn(BuiltAddOns()),
	[](const testing::TestParamInfo<std::string>& info) { return info.param; });


TEST(Standalone, WithoutADisplaySaysSoInOneLineAndFails)
{
	ChildProcess program(BuildDir() + "/lib/translators/Gesso", {},
		{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
	const std::optional<int> status = program.Wait(kEndSeconds);
	ASSERT_TRUE(status) << "still running without a display";
	EXPECT_NE(*status, 0);
	EXPECT_LT(*status, 128) << "ended by a signal";
	const std::string& said = program.Output();
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	EXPECT_NE(said.find("needs a graphical display"), std::string::npos) << said;
	EXPECT_EQ(said.rfind("Gesso: ", 0), 0u) << said;
}

}  // namespace
