// What stconvert says: its lines on standard output, kept track of so that a
// failure to write them is reported, and its lines on standard error.
#pragma once

#include <mutex>
#include <string>

// The installed command's name, which its messages begin with.
#ifndef PROGRAM_NAME
#define PROGRAM_NAME "stconvert"
#endif

namespace host {

constexpr int kExitSuccess = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

// Serialises everything written to standard error.
extern std::mutex sReportLock;

// printf onto standard output, keeping the first failure.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);

// Flushes standard output. A failure to write it, now or before, is one
// line on standard error and exit status 1.
int FinishOutput(int status);

// Says `message` and where to find help; the exit status of a usage error.
int UsageError(const std::string& message);

}  // namespace host
