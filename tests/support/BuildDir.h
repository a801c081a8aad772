// Where the tests find what the build made: the build tree that CTest names
// in TRANSLATOR_BUILD_DIR (the current folder when a test is run by hand).
#pragma once

#include <cstdlib>
#include <string>

inline std::string BuildDir()
{
	const char* dir = std::getenv("TRANSLATOR_BUILD_DIR");
	return dir != nullptr ? dir : ".";
}

// The add-ons, as the build places them beside the platform library.
inline std::string AddOnFolder()
{
	return BuildDir() + "/lib/translators";
}
