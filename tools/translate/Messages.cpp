/*
 * Puts what the program says onto its two streams and settles its exit status. Standard output
 * goes through stdio's buffer, so a write can fail long after the call that caused it; the first
 * error is held until the last flush and can then turn a success into a failure. Lines for
 * standard error are built in a buffer on the stack.
 */
#include "Messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "Files.h"

namespace host {

std::mutex sReportLock;


void
StandardOutput::Print(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	// Cleared so that a failure which sets no errno is kept as EIO, not as a stale value.
	errno = 0;
	if (std::vprintf(format, arguments) < 0 && fError == 0)
		fError = errno != 0 ? errno : EIO;
	va_end(arguments);
}


int
StandardOutput::Finish()
{
	errno = 0;
	if (std::fflush(stdout) != 0 && fError == 0)
		fError = errno != 0 ? errno : EIO;
	if (fError == 0 && std::ferror(stdout))
		fError = EIO;
	return fError;
}


int
FinalStatus(const Outcome& outcome, StandardOutput* output)
{
	if (outcome.HasReason()) {
		SayLine(nullptr, outcome.Reason());
		if (outcome.ExitStatus() == kExitUsage)
			std::fputs("Try '" PROGRAM_NAME " --help' for more information.\n", stderr);
	}
	const int error = output->Finish();
	if (error == 0)
		return outcome.ExitStatus();
	std::fprintf(stderr, PROGRAM_NAME ": cannot write to standard output: %s\n",
		StandardOutputReason(error).c_str());
	return outcome.ExitStatus() == kExitUsage ? kExitUsage : kExitFailures;
}


void
SayLine(const std::string* name, const char* reason) noexcept
{
	// One write for the line where it fits, so that lines of several
	// processes on one terminal do not mix.
	char line[4096];
	size_t length = 0;
	auto put = [&](const char* text, size_t size) {
		while (size > 0) {
			// A line past 4096 bytes goes out in several writes, none of it cut.
			if (length == sizeof line) {
				std::fwrite(line, 1, length, stderr);
				length = 0;
			}
			const size_t n = std::min(size, sizeof line - length);
			std::memcpy(line + length, text, n);
			length += n;
			text += n;
			size -= n;
		}
	};
	put(PROGRAM_NAME ": ", std::strlen(PROGRAM_NAME ": "));
	if (name != nullptr) {
		EscapeName(*name, put);
		put(": ", 2);
	}
	put(reason, std::strlen(reason));
	put("\n", 1);
	std::fwrite(line, 1, length, stderr);
}

}  // namespace host
