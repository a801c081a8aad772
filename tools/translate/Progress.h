// The progress bar of a batch on a terminal, and the lines said beside it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace host {

// One state of the bar, `columns` wide at most, less one: a line that
// fills the last column wraps on some terminals. The bar shrinks first,
// then the rate goes, then the count is cut.
std::string ProgressLine(size_t done, size_t total, double seconds, int columns);

// Whether standard error is a terminal that can show the bar: one that
// understands carriage returns and erasing (not TERM=dumb).
bool CanShowBar();

// What a batch did, for its closing lines.
struct BatchCounts {
	size_t inputs = 0;      // jobs and problems of the walk
	size_t converted = 0;
	size_t skipped = 0;
	size_t failed = 0;
	size_t renamed = 0;     // outputs named with their input's extension
	std::string renamedExample;
	double seconds = 0;
};

// The lines a batch closes with, each ending in a newline: how many outputs
// were named with their input's extension, how many were kept, and the
// count of all, which a terminal always gets (with the time and the rate)
// and a log when something was not converted, so that it says how much is
// missing.
std::string ClosingLines(const BatchCounts& counts, bool onTerminal);

// The bar, redrawn by a thread of its own while `show`; the lines of a
// batch go through Report so that they never tear it.
class Progress {
public:
	Progress(size_t total, bool show);
	~Progress();

	Progress(const Progress&) = delete;
	Progress& operator=(const Progress&) = delete;

	void Advance() { fDone.fetch_add(1, std::memory_order_relaxed); }

	// Writes one line on standard error without tearing the bar, as
	// SayLine does: allocating nothing.
	void Report(const std::string* name, const char* reason) noexcept;

	// Stops the bar and erases it.
	void Stop();

	// Since the bar was made.
	double Seconds() const;

private:
	void Run();
	void Draw();

	const size_t fTotal;
	const bool fShow;
	const std::chrono::steady_clock::time_point fStart;
	std::atomic<size_t> fDone{0};
	std::mutex fWakeLock;
	std::condition_variable fWake;
	bool fStopping = false;
	std::thread fThread;
};

}  // namespace host
