// How a step of stconvert ended: the one shape in which its steps report,
// from one conversion up to the program. Success, or the exit status the
// program ends with and the line that says why.
#pragma once

#include <string>
#include <utility>

namespace host {

constexpr int kExitSuccess = 0;
constexpr int kExitFailures = 1;   // some input failed, or standard output did
constexpr int kExitUsage = 2;      // the command line is wrong: nothing was done

class Outcome {
public:
	// Success, with nothing to say.
	Outcome() noexcept = default;

	static Outcome Failure(std::string reason)
		{ return Outcome(kExitFailures, std::move(reason)); }
	static Outcome Usage(std::string reason)
		{ return Outcome(kExitUsage, std::move(reason)); }
	// An exit status whose lines were said already.
	static Outcome Exit(int status) noexcept
	{
		Outcome outcome;
		outcome.fStatus = status;
		return outcome;
	}
	// A failure for want of memory: its reason is kept without allocating,
	// so that reporting it cannot fail the same way.
	static Outcome OutOfMemory() noexcept
	{
		Outcome outcome = Exit(kExitFailures);
		outcome.fFixedReason = "out of memory";
		return outcome;
	}

	bool Ok() const noexcept { return fStatus == kExitSuccess; }
	int ExitStatus() const noexcept { return fStatus; }
	// One line in plain words, without the program's name; empty for none.
	const char* Reason() const noexcept
		{ return fFixedReason != nullptr ? fFixedReason : fReason.c_str(); }
	bool HasReason() const noexcept { return *Reason() != '\0'; }

private:
	Outcome(int status, std::string reason) noexcept
		: fStatus(status), fReason(std::move(reason)) {}

	int fStatus = kExitSuccess;
	std::string fReason;
	const char* fFixedReason = nullptr;
};

}  // namespace host
