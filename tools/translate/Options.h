// stconvert's command line: its options, and the forms it takes.
#pragma once

#include <string>
#include <vector>

#include "Conversion.h"

namespace host {

enum class Mode { kConvert, kIdentify, kList, kThumbnail };

struct Options {
	Mode mode = Mode::kConvert;
	bool kindGiven = false;
	OutputKind kind = OutputKind::kPng;
	std::string outputFolder;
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

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options* options);

}  // namespace host
