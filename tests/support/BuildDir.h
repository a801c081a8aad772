// Where the tests find what the build made: the build tree that CTest names
// in TRANSLATOR_BUILD_DIR (the current folder when a test is run by hand).
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

#ifdef TRANSLATOR_ADDONS
// The add-ons this build makes, by name (TRANSLATOR_ADDONS: the build's list,
// comma-separated), for the tests that run each of them as a program.
inline std::vector<std::string> BuiltAddOns()
{
	std::vector<std::string> names;
	std::stringstream list(TRANSLATOR_ADDONS);
	std::string name;
	while (std::getline(list, name, ','))
		names.push_back(name);
	return names;
}
#endif
