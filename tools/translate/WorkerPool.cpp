/*
 * Runs one task at a time on a set of waiting threads and on the caller. Run publishes the task
 * and the number of threads to wait for, then raises fGeneration, which releases Serve on each;
 * the last to finish wakes Run. Calls to Run must not overlap, since they share these fields.
 */
#include "WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace host {

WorkerPool::WorkerPool(size_t helpers)
{
	if (helpers == 0)
		return;
	auto start = [this, helpers]() {
		fThreads.reserve(helpers - 1);
		for (size_t i = 1; i < helpers; i++) {
			try {
				fThreads.emplace_back([this]() { Serve(); });
			} catch (const std::system_error&) {
				break;  // as many as the system gives
			}
		}
		fStarted.store(true, std::memory_order_release);
		fStarted.notify_all();
		Serve();
	};
	try {
		fStarter = std::thread(start);
	} catch (const std::system_error&) {
	}
}


WorkerPool::~WorkerPool()
{
	if (!fStarter.joinable())
		return;
	WaitForStart();
	fStopping = true;
	fGeneration.fetch_add(1, std::memory_order_release);
	fGeneration.notify_all();
	for (std::thread& thread : fThreads)
		thread.join();
	fStarter.join();
}


void
WorkerPool::Run(const std::function<void()>& task)
{
	if (!fStarter.joinable()) {
		task();
		return;
	}
	WaitForStart();
	fTask = &task;
	// The one added is the starter, which is not in fThreads; the caller is not counted.
	fPending.store(fThreads.size() + 1, std::memory_order_relaxed);
	fGeneration.fetch_add(1, std::memory_order_release);
	fGeneration.notify_all();
	task();
	for (size_t left; (left = fPending.load(std::memory_order_acquire)) != 0; )
		fPending.wait(left, std::memory_order_acquire);
}


void
WorkerPool::ForEach(size_t count, size_t chunk, const std::function<void(size_t)>& body)
{
	std::atomic<size_t> next{0};
	Run([&]() {
		// With a count of 10 and a chunk of 4, the runs start at 0, 4 and 8, and a draw of 12 ends
		// the loop. `chunk` must be at least 1, or `next` never advances.
		for (size_t start; (start = next.fetch_add(chunk)) < count; ) {
			for (size_t i = start; i < std::min(count, start + chunk); i++)
				body(i);
		}
	});
}


void
WorkerPool::WaitForStart()
{
	fStarted.wait(false, std::memory_order_acquire);
}


void
WorkerPool::Serve()
{
	// Equals the initial fGeneration, so a thread that arrives after the first raise still takes
	// that task.
	uint32 seen = 0;
	for (;;) {
		fGeneration.wait(seen, std::memory_order_acquire);
		seen = fGeneration.load(std::memory_order_acquire);
		if (fStopping)
			return;
		(*fTask)();
		if (fPending.fetch_sub(1, std::memory_order_acq_rel) == 1)
			fPending.notify_one();
	}
}

}  // namespace host
