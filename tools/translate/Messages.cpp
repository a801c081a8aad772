#include "Messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "Files.h"

namespace host {

std::mutex sReportLock;

namespace {

// The first failure to write standard output, as an errno.
int sOutputError = 0;

}  // namespace


void
Print(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	errno = 0;
	if (std::vprintf(format, arguments) < 0 && sOutputError == 0)
		sOutputError = errno != 0 ? errno : EIO;
	va_end(arguments);
}


int
FinishOutput(int status)
{
	errno = 0;
	if (std::fflush(stdout) != 0 && sOutputError == 0)
		sOutputError = errno != 0 ? errno : EIO;
	if (sOutputError == 0 && std::ferror(stdout))
		sOutputError = EIO;
	if (sOutputError == 0)
		return status;
	std::fprintf(stderr, PROGRAM_NAME ": cannot write to standard output: %s\n",
		StandardOutputReason(sOutputError).c_str());
	return status == kExitSuccess || status == kExitFailures ? kExitFailures : status;
}


int
UsageError(const std::string& message)
{
	std::fprintf(stderr, PROGRAM_NAME ": %s\nTry '" PROGRAM_NAME " --help' for more information.\n",
		message.c_str());
	return kExitUsage;
}

}  // namespace host
