// The threads of a batch.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <SupportDefs.h>

namespace host {

// The threads of a batch, started by a thread of their own while the
// roster is loaded and the inputs are found, so that their start (tens of
// microseconds each) overlaps that serial work instead of delaying the
// batch. Between the tasks that Run hands them they wait.
class WorkerPool {
public:
	// `helpers` threads beside the calling one; fewer when the system
	// gives no more.
	explicit WorkerPool(size_t helpers);
	~WorkerPool();

	WorkerPool(const WorkerPool&) = delete;
	WorkerPool& operator=(const WorkerPool&) = delete;

	// Runs `task` on every thread and on the calling one; returns when all
	// have finished it.
	void Run(const std::function<void()>& task);

	// Calls `body(i)` for every i below `count`, spread over the threads in
	// runs of `chunk`.
	void ForEach(size_t count, size_t chunk, const std::function<void(size_t)>& body);

private:
	// The starter fills fThreads, then serves too.
	void WaitForStart();
	void Serve();

	std::thread fStarter;
	std::vector<std::thread> fThreads;  // the starter's
	std::atomic<bool> fStarted{false};
	const std::function<void()>* fTask = nullptr;
	std::atomic<uint32> fGeneration{0};
	std::atomic<size_t> fPending{0};
	bool fStopping = false;
};

}  // namespace host
