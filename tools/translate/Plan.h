// The plan of a batch: the output each input gets.
#pragma once

#include <string>
#include <vector>

#include "Conversion.h"
#include "Inputs.h"

namespace host {

// A walked file is passed over quietly when no add-on reads it, unless its
// name says it should be a picture.
bool ReportsNotAPicture(const Job& job);

// Names every output after its input, in `folder`. Where pictures share an
// output name (a.pi1 and a.pc1 both make a.png), the first of them keeps it
// and each later one keeps its input's extension too (a.pc1.png); files
// from folders that are no pictures drop out. Only inputs that share a name
// are identified here. Returns the first renamed output, or empty.
std::string ResolveSharedNames(const BTranslatorRoster& roster,
	const ConversionOptions& conversion, const std::string& folder, std::vector<Job>* jobs,
	size_t* renamed);

}  // namespace host
