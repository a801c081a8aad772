// The inputs of a batch: files named one by one, and the files found in
// the folders given.
#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "WorkerPool.h"

namespace host {

struct Job {
	std::string input;
	std::string output;
	bool walked = false;      // found in a folder: skipped quietly unless a picture
	std::string planError;    // failed before any conversion
	bool skip = false;        // a file of a folder that is no picture
};

// The inputs of a batch: named files as they are, folders walked. A file
// named twice, or met twice (through two names or links), is one input.
// `workers` (may be null) look at the walked entries.
std::vector<Job> PlanInputs(const Options& options, std::vector<std::string>* problems,
	WorkerPool* workers = nullptr);

}  // namespace host
