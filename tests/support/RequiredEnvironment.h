// A global test environment that every test of its program needs. GoogleTest
// skips the tests when an environment's SetUp fails, and CTest, which reads
// "[  SKIPPED ]" in the output, would count a loader that no longer loads as
// tests skipped, not failed. So a failed Prepare ends the program at once,
// with its failure already printed, and every test of it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

class RequiredEnvironment : public testing::Environment {
public:
	void SetUp() final
	{
		Prepare();
		if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) {
			std::fputs("the tests' environment could not be made: every test fails\n", stderr);
			std::fflush(stdout);
			std::fflush(stderr);
			std::_Exit(EXIT_FAILURE);
		}
	}

protected:
	// Makes what the tests need; a fatal failure here fails them all.
	virtual void Prepare() = 0;
};
