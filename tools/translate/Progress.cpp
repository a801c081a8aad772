/*
 * Draws a one-line progress bar on standard error and composes the lines a batch ends with. A
 * thread started by the constructor redraws the bar from an atomic count until Stop wakes and
 * joins it. Drawing, reporting a line and the final erase each hold sReportLock, so none of them
 * writes into the middle of another.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Files.h"
#include "Messages.h"

namespace host {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace


std::string
ProgressLine(size_t done, size_t total, double seconds, int columns)
{
	const size_t room = size_t(std::max(1, columns - 1));
	char count[64], rate[32];
	std::snprintf(count, sizeof count, "%zu/%zu", done, total);
	std::snprintf(rate, sizeof rate, "  %.0f/s", seconds > 0 ? double(done) / seconds : 0.0);
	std::string counts = std::string(" ") + count + rate;
	// Six columns are the two brackets and the smallest bar, of four. With 50 of 200 done in 10 s,
	// a width of 20 leaves room for 19: the 12 characters of " 50/200  5/s" stay and the bar gets
	// 5, while a width of 18 drops the rate.
	if (counts.size() + 6 > room)
		counts = std::string(" ") + count;
	const int barWidth = std::min(40, int(room) - int(counts.size()) - 2);
	std::string line;
	if (barWidth >= 4) {
		// `done` must not exceed `total`, or the number of dots below goes negative and wraps as a
		// size_t. A total of 0 gives an empty bar.
		const int filled = total > 0 ? int(double(barWidth) * double(done) / double(total)) : 0;
		line.reserve(size_t(barWidth) + 2 + counts.size());
		line += '[';
		line.append(size_t(filled), '#');
		line.append(size_t(barWidth - filled), '.');
		line += ']';
		line += counts;
	} else {
		line = counts.substr(1);
	}
	return line.substr(0, room);
}


bool
CanShowBar()
{
	const char* term = std::getenv("TERM");
	return ::isatty(STDERR_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}


std::string
ClosingLines(const BatchCounts& counts, bool onTerminal)
{
	std::string lines;
	char line[256];
	if (counts.renamed > 0) {
		std::snprintf(line, sizeof line, PROGRAM_NAME ": %zu %s named with %s input's "
			"extension, as another input has the same name (such as ", counts.renamed,
			counts.renamed == 1 ? "output is" : "outputs are",
			counts.renamed == 1 ? "its" : "their");
		// Joined as a string, so that the length of the name is not bound by the buffer.
		lines += line + Printable(counts.renamedExample) + ")\n";
	}
	if (counts.skipped > 0) {
		std::snprintf(line, sizeof line, PROGRAM_NAME ": %zu %s (--force replaces %s)\n",
			counts.skipped,
			counts.skipped == 1 ? "output exists and is kept" : "outputs exist and are kept",
			counts.skipped == 1 ? "it" : "them");
		lines += line;
	}
	if (onTerminal) {
		std::snprintf(line, sizeof line, PROGRAM_NAME ": %zu converted, %zu skipped, %zu failed, "
			"in %.2f s (%.0f/s)\n", counts.converted, counts.skipped, counts.failed,
			counts.seconds, counts.seconds > 0 ? double(counts.converted) / counts.seconds : 0.0);
		lines += line;
	} else if (counts.inputs > 1
		&& (counts.failed > 0 || counts.skipped > 0 || counts.renamed > 0)) {
		std::snprintf(line, sizeof line, PROGRAM_NAME ": %zu converted, %zu skipped, "
			"%zu failed\n", counts.converted, counts.skipped, counts.failed);
		lines += line;
	}
	return lines;
}


Progress::Progress(size_t total, bool show)
	:
	fTotal(total),
	fShow(show),
	fStart(std::chrono::steady_clock::now())
{
	if (fShow)
		fThread = std::thread([this]() { Run(); });
}


Progress::~Progress()
{
	Stop();
}


void
Progress::Report(const std::string* name, const char* reason) noexcept
{
	std::lock_guard<std::mutex> lock(sReportLock);
	if (fShow)
		std::fputs("\r\033[K", stderr);
	SayLine(name, reason);
}


void
Progress::Stop()
{
	// Not joinable when no bar was shown or an earlier Stop has joined it, so the destructor may
	// call this again.
	if (!fThread.joinable())
		return;
	{
		// Set under the lock that Run tests it with, so the wake cannot fall between that test and
		// the sleep.
		std::lock_guard<std::mutex> lock(fWakeLock);
		fStopping = true;
	}
	fWake.notify_all();
	// Joined before sReportLock is taken: a last Draw may need that lock to finish.
	fThread.join();
	std::lock_guard<std::mutex> lock(sReportLock);
	std::fputs("\r\033[K", stderr);
}


double
Progress::Seconds() const
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
}


// Drawn at once, then at every interval.
void
Progress::Run()
{
	std::unique_lock<std::mutex> lock(fWakeLock);
	do
		Draw();
	while (!fWake.wait_for(lock, kProgressInterval, [this]() { return fStopping; }));
}


void
Progress::Draw()
{
	winsize size{};
	int columns = 80;
	if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
		columns = size.ws_col;
	// Appended, not "\r" + ...: GCC 12 warns of an overlap in that
	// operator+ that cannot happen (-Wrestrict, a known false positive).
	std::string line = "\r";
	line += ProgressLine(fDone.load(std::memory_order_relaxed), fTotal, Seconds(), columns);
	// Clears what a longer earlier line left behind.
	line += "\033[K";
	std::lock_guard<std::mutex> report(sReportLock);
	std::fputs(line.c_str(), stderr);
	std::fflush(stderr);
}

}  // namespace host
