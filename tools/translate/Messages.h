// What stconvert says: its lines on standard output, kept track of so that a
// failure to write them is reported, and its lines on standard error.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "Outcome.h"

// The installed command's name, which its messages begin with.
#ifndef PROGRAM_NAME
#define PROGRAM_NAME "stconvert"
#endif

namespace host {

// Standard output as the modes write it: the first failure to write it is
// kept, for the program's last word.
class StandardOutput {
public:
	// printf onto standard output.
	[[gnu::format(printf, 2, 3)]] void Print(const char* format, ...);
	// Flushes standard output: 0, or the errno of the first failure to
	// write it, now or before.
	int Finish();

private:
	int fError = 0;
};

// The program's last word: the outcome's reason on standard error (for a
// usage error, with where to find help), standard output flushed, and the
// exit status. A failure to write standard output is one more line and
// status 1, unless the status says a usage error already.
int FinalStatus(const Outcome& outcome, StandardOutput* output);

// Serialises the lines written to standard error by a batch's threads.
extern std::mutex sReportLock;

// Writes "stconvert: NAME: REASON" as one line on standard error, the name
// printable (see Printable); without a name, "stconvert: REASON". It
// allocates nothing, so that a failure for want of memory can always be
// told. The caller serialises.
void SayLine(const std::string* name, const char* reason) noexcept;

}  // namespace host
