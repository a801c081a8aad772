// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A new folder named `name` and a unique ending in TMPDIR (or /tmp); empty
// when it cannot be made.
inline std::filesystem::path MakeTemporaryFolder(const std::string& name)
{
	const char* tmp = std::getenv("TMPDIR");
	std::string pattern = std::string(tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
	if (mkdtemp(pattern.data()) == nullptr)
		return {};
	return pattern;
}

class TemporaryFolderTest : public testing::Test {
protected:
	void SetUp() override
	{
		fDir = MakeTemporaryFolder("translator-test");
		ASSERT_FALSE(fDir.empty());
	}
	void TearDown() override { std::filesystem::remove_all(fDir); }

	std::filesystem::path fDir;
};
