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

// The bar, redrawn by a thread of its own while `show`; the lines of a
// batch go through Report so that they never tear it.
class Progress {
public:
	Progress(size_t total, bool show);
	~Progress();

	Progress(const Progress&) = delete;
	Progress& operator=(const Progress&) = delete;

	void Advance() { fDone.fetch_add(1, std::memory_order_relaxed); }

	// Writes one line on standard error without tearing the bar.
	void Report(const std::string& line);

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
