/*
 * Opens the display and runs the main thread's loop, which drains a queue and then waits for a
 * window system event, over and over, until a quit is granted or forced or a window cannot be
 * opened. Other threads hand their work over as queued tasks and wake the wait, so the map from
 * windows to their counterparts on the screen needs no lock. fLock guards what the threads share:
 * the queue, the reachable windows, the count of live ones and their threads. At the end the
 * windows are told to quit, and their last tasks still run before the threads are joined.
 */
#include "Application.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "AppLoop.h"
#include "Window.h"

BApplication* be_app = nullptr;

namespace {

// How long the main loop sleeps in the window system when nothing wakes it;
// a bound, not a tick: every queued message wakes it at once.
constexpr int32 kIdleWaitMs = 500;
// The same while it waits for the windows' threads to finish.
constexpr int32 kClosingWaitMs = 20;

bool
IsSet(const char* variable)
{
	const char* value = getenv(variable);
	return value != nullptr && value[0] != '\0';
}

[[noreturn]] void
NoDisplay(const char* why)
{
	fprintf(stderr, "%s: %s\n", program_invocation_short_name, why);
	exit(1);
}

}  // namespace


BApplication::BApplication(const char* signature)
	:
	fSignature(signature != nullptr ? signature : "")
{
	if (be_app != nullptr) {
		fprintf(stderr, "%s: a program has one application object only\n",
			program_invocation_short_name);
		abort();
	}
	// Without a display to name the window system would fall back on an
	// invisible one and wait there for ever.
	if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
		NoDisplay("needs a graphical display, but neither DISPLAY nor WAYLAND_DISPLAY is set");
	const BPrivate::InterfaceBackend* backend = BPrivate::Backend();
	if (backend == nullptr)
		NoDisplay(BPrivate::BackendError());
	char error[256];
	if (backend->openDisplay(error, sizeof error) != B_OK) {
		std::string named;
		for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
			if (IsSet(variable))
				named += std::string(named.empty() ? "" : ", ") + variable + "=" + getenv(variable);
		}
		std::string why = "cannot open the graphical display (" + named + "): " + error;
		NoDisplay(why.c_str());
	}
	// be_app is set last, so whoever finds it set also finds a loop to post to.
	fLoop.reset(new BPrivate::AppLoop(this, backend));
	be_app = this;
}


BApplication::~BApplication()
{
	// The loop goes first: ending the windows still open needs the display.
	fLoop.reset();
	BPrivate::Backend()->closeDisplay();
	be_app = nullptr;
}


thread_id
BApplication::Run()
{
	fLoop->Run();
	if (fLoop->WindowFailed())
		exit(1);
	return thread_id(gettid());
}


void
BApplication::Quit()
{
	fLoop->Quit();
}


bool
BApplication::QuitRequested()
{
	return true;
}


status_t
BApplication::PostMessage(uint32 command)
{
	return fLoop->Post(command);
}


status_t
BApplication::PostMessage(const BMessage* message)
{
	// Only the command code is queued; nothing else in the message reaches the loop.
	return message != nullptr ? fLoop->Post(message->what) : B_BAD_VALUE;
}


namespace BPrivate {

AppLoop::AppLoop(BApplication* app, const InterfaceBackend* backend)
	:
	fApp(app),
	fBackend(backend)
{
}


AppLoop::~AppLoop()
{
	// A program that never ran its loop, or left it for good: the windows
	// still open are ended here, on the main thread.
	if (!fFinished)
		CloseWindows();
}


// Queues the item and wakes the main loop only if no wake is pending: ten items pushed between two
// passes cost one wake. Once CloseWindows has set fClosed the item is dropped and the result is
// false.
bool
AppLoop::Push(Item item)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fClosed)
			return false;
		fQueue.push_back(std::move(item));
	}
	if (!fWakePending.exchange(true))
		fBackend->wake();
	return true;
}


status_t
AppLoop::Post(uint32 command)
{
	return Push(Item{command, nullptr}) ? B_OK : B_BAD_VALUE;
}


void
AppLoop::PostTask(std::function<void()> task)
{
	Push(Item{0, std::move(task)});
}


void
AppLoop::Quit()
{
	// Setting the flag in a task keeps fQuit to the main thread and lets tasks queued earlier run
	// first.
	PostTask([this] { fQuit = true; });
}


void
AppLoop::AddWindow(BWindow* window)
{
	std::lock_guard<std::mutex> lock(fLock);
	fWindows.insert(window);
	fLiveWindows++;
}


void
AppLoop::AdoptThread(std::thread thread)
{
	std::lock_guard<std::mutex> lock(fLock);
	fThreads.push_back(std::move(thread));
}


void
AppLoop::WindowQuitting(BWindow* window)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fWindows.erase(window);
		// Queued directly because Push refuses items once fClosed is set, and this task must run
		// during closing too. The window may be deleted by the time it runs, so the pointer serves
		// only as a key and is not followed.
		fQueue.push_back(Item{0, [this, window] {
			auto native = fNatives.find(window);
			if (native == fNatives.end())
				return;
			fBackend->destroyWindow(native->second.id);
			fNatives.erase(native);
		}});
	}
	fBackend->wake();
}


void
AppLoop::WindowGone()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fLiveWindows--;
	}
	fBackend->wake();
}


void
AppLoop::CreateNative(BWindow* window, const std::string& title, BRect frame,
	bool resizable)
{
	char error[256] = "";
	// A frame's width is right - left, one less than its pixels: 100 to 339 gives 239, hence 240
	// pixels.
	const uint32 id = fBackend->createWindow(title.c_str(), int32(frame.left),
		int32(frame.top), int32(frame.Width()) + 1, int32(frame.Height()) + 1,
		resizable, error, sizeof error);
	if (id == 0) {
		// Nothing of it would ever be seen: the program ends, as it does
		// without a display.
		fprintf(stderr, "%s: cannot open the window \"%s\": %s\n",
			program_invocation_short_name, title.c_str(), error);
		fWindowFailed = true;
		fQuit = true;
		return;
	}
	fNatives[window].id = id;
}


void
AppLoop::ResizeNative(BWindow* window, int32 width, int32 height)
{
	auto native = fNatives.find(window);
	if (native != fNatives.end())
		fBackend->resizeWindow(native->second.id, width, height);
}


void
AppLoop::Present(BWindow* window, std::shared_ptr<const Canvas> frame)
{
	auto native = fNatives.find(window);
	if (native == fNatives.end())
		return;
	// The frame is kept so that Handle can show it again on an expose without asking the window's
	// thread to draw.
	native->second.frame = std::move(frame);
	fBackend->present(native->second.id, &native->second.frame->Buffer());
}


void
AppLoop::PostToWindow(uint32 nativeId, uint32 command)
{
	for (const auto& [window, native] : fNatives) {
		if (native.id != nativeId)
			continue;
		// WindowQuitting takes the same lock to remove a window before it deletes itself, so a
		// window found in fWindows stays alive until the post is done.
		std::lock_guard<std::mutex> lock(fLock);
		if (fWindows.count(window) != 0)
			window->PostMessage(command);
		return;
	}
}


void
AppLoop::Drain(bool messages)
{
	std::deque<Item> items;
	{
		std::lock_guard<std::mutex> lock(fLock);
		// Taking the whole queue out lets tasks run without the lock, so they may post themselves;
		// what they add waits for the next Drain.
		items.swap(fQueue);
	}
	for (Item& item : items) {
		if (item.task) {
			item.task();
		} else if (messages && item.command == B_QUIT_REQUESTED && !fQuit) {
			if (fApp->QuitRequested())
				fQuit = true;
		}
	}
}


void
AppLoop::Handle(const BackendEvent& event)
{
	switch (event.kind) {
		case BackendEvent::kClose:
			PostToWindow(event.window, B_QUIT_REQUESTED);
			break;
		case BackendEvent::kExpose:
			for (const auto& [window, native] : fNatives) {
				if (native.id == event.window && native.frame)
					fBackend->present(native.id, &native.frame->Buffer());
			}
			break;
		case BackendEvent::kQuit:
			Post(B_QUIT_REQUESTED);
			break;
		case BackendEvent::kNothing:
		case BackendEvent::kWake:
			break;
	}
}


void
AppLoop::Run()
{
	while (!fQuit) {
		// Cleared before the queue is emptied: an item pushed after the swap then wakes the wait
		// again. Cleared afterwards, such an item could sit for up to kIdleWaitMs.
		fWakePending = false;
		Drain(true);
		if (fQuit)
			break;
		BackendEvent event;
		if (fBackend->waitEvent(kIdleWaitMs, &event))
			Handle(event);
	}
	CloseWindows();
}


void
AppLoop::CloseWindows()
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fClosed = true;
		for (BWindow* window : fWindows)
			window->PostMessage(kWindowQuit);
	}
	// The windows' last tasks (taking their windows off the screen) run
	// here while their threads finish.
	for (;;) {
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fLiveWindows == 0)
				break;
		}
		fWakePending = false;
		Drain(false);
		BackendEvent event;
		fBackend->waitEvent(kClosingWaitMs, &event);
	}
	std::vector<std::thread> threads;
	{
		std::lock_guard<std::mutex> lock(fLock);
		threads.swap(fThreads);
	}
	// Each thread has counted itself out by now but may still be inside its last wake call;
	// joining makes sure it is finished before the display can be closed.
	for (std::thread& thread : threads)
		thread.join();
	// A window may have queued its removal after the last Drain in the loop above.
	Drain(false);
	for (const auto& [window, native] : fNatives)
		fBackend->destroyWindow(native.id);
	fNatives.clear();
	fFinished = true;
}

}  // namespace BPrivate
