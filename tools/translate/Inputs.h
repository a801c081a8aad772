// The inputs of a batch: files named one by one, and the files found in
// the folders given.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "WorkerPool.h"

namespace host {

// One input of a batch, and, once planned, its output.
struct Job {
	std::string input;        // the path as given or as found
	// Its place under the output folder: the path below the folder given
	// for a file found in it ("DISK1/TITLE.PI1"), the last component for a
	// file named one by one.
	std::string relative;
	bool walked = false;      // found in a folder: skipped quietly unless a picture
	// What the path names (through links), when it could be looked at.
	dev_t device = 0;
	ino_t inode = 0;

	std::string output;
	std::string planError;    // failed before any conversion
	bool skip = false;        // a file of a folder that is no picture
	bool notAPicture = false; // the plan asked already: no add-on reads it
	bool picture = false;     // the plan asked already: an add-on reads it
};

struct GatherRules {
	bool recursive = false;   // -r: the folders given are walked into their subfolders
	// A file named twice, or met twice (through two names or links), is one
	// input, as one output is to be made of it. --identify tells every name
	// it is given.
	bool oncePerFile = true;
};

// The inputs of `arguments`: named files as they are, folders walked.
// Problems of the walk (a folder that cannot be read, an entry that cannot
// be looked at) are added to `problems` as lines. `workers` (may be null)
// look at the walked entries.
std::vector<Job> GatherInputs(const std::vector<std::string>& arguments,
	const GatherRules& rules, std::vector<std::string>* problems,
	WorkerPool* workers = nullptr);

}  // namespace host
