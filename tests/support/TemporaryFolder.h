// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TemporaryFolderTest : public testing::Test {
protected:
	void SetUp() override
	{
		const char* tmp = std::getenv("TMPDIR");
		std::string pattern = std::string(tmp ? tmp : "/tmp") + "/translator-test.XXXXXX";
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		fDir = pattern;
	}
	void TearDown() override { std::filesystem::remove_all(fDir); }

	std::filesystem::path fDir;
};
