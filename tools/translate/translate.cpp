// stconvert: converts Atari ST pictures, of every format the add-ons read, to
// PNG, PPM or the raw bitmap stream, one at a time or thousands in parallel,
// through the translator add-ons.
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "Messages.h"
#include "Modes.h"
#include "Options.h"

namespace {

// A standard stream that was closed at start is given /dev/null, opened
// the wrong way round: otherwise the first file opened would take its
// number, and a picture meant for standard output would be written into
// it. Writing standard output, or reading standard input, then fails with
// EBADF, which is reported as a closed stream.
void GuardStandardStreams()
{
	const int wrongWay[] = {O_WRONLY, O_RDONLY, O_RDONLY};
	for (int fd = 0; fd <= 2; fd++) {
		if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// Standard error closed: its lines are lost either way.
		const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : wrongWay[fd]);
		if (opened >= 0 && opened != fd) {
			::dup2(opened, fd);
			::close(opened);
		}
	}
}

}  // namespace


int
main(int argc, char** argv)
{
	using namespace host;
	GuardStandardStreams();
	StandardOutput out;
	try {
		Options options;
		const Outcome parsed = ParseOptions(argc, argv, &options);
		if (!parsed.Ok())
			return FinalStatus(parsed, &out);
		return FinalStatus(Run(options, &out), &out);
	} catch (const std::bad_alloc&) {
		// Before or after the pictures, whose own failures are theirs.
		return FinalStatus(Outcome::OutOfMemory(), &out);
	}
}
