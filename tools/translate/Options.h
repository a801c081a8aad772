// stconvert's command line: its options, and the forms it takes.
#pragma once

#include <string>
#include <vector>

#include "Conversion.h"
#include "Outcome.h"

namespace host {

enum class Mode { kConvert, kIdentify, kList, kThumbnail, kHelp, kVersion };

struct Options {
	Mode mode = Mode::kConvert;
	bool kindGiven = false;
	OutputKind kind = OutputKind::kPng;
	std::string outputFolder;
	bool flat = false;                 // --flat
	std::string standardInputName;     // --name
	bool recursive = false;
	int jobs = 0;
	bool force = false;
	bool sync = false;
	bool quiet = false;
	std::string forcedName;
	std::string addOnFolder;
	int32 thumbnailSize = 0;
	std::vector<std::string> arguments;
};

// Fills `options` from the command line: success, or the usage error. The
// first --help or --version ends the parsing.
Outcome ParseOptions(int argc, char** argv, Options* options);

// The text of --help.
const char* UsageText();

}  // namespace host
