// The inner working of the application object and the windows' loops.
//
// The main loop is a queue of messages and tasks in front of the window
// system's event wait: whatever another thread wants done on the main thread
// (a window made, a frame put on the screen) is queued as a task, and the
// window system is woken to run it. Each window's loop is a queue of
// commands its thread waits on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Canvas.h"
#include "InterfaceBackend.h"
#include "Rect.h"

class BApplication;
class BWindow;

namespace BPrivate {

// Commands of a window's loop besides B_QUIT_REQUESTED.
constexpr uint32 kWindowUpdate = MakeTypeCode("_UPD");  // draw the views again
constexpr uint32 kWindowQuit = MakeTypeCode("_QIT");    // quit without asking

class WindowLoop {
public:
	// False once the loop is closed.
	bool Post(uint32 command);
	// The next command; repeated updates come as one.
	uint32 Wait();
	// Refuses all later commands.
	void Close();

private:
	std::mutex fLock;
	std::condition_variable fPosted;
	std::deque<uint32> fCommands;
	bool fClosed = false;
};

class AppLoop {
public:
	AppLoop(BApplication* app, const InterfaceBackend* backend);
	~AppLoop();

	// Any thread.
	status_t Post(uint32 command);
	void PostTask(std::function<void()> task);
	void Quit();

	// A window being shown: counted and reachable by the main loop from now
	// on, until WindowQuitting. Its thread is joined when the loop ends.
	void AddWindow(BWindow* window);
	void AdoptThread(std::thread thread);
	// On the window's thread, before it deletes itself: the main loop posts
	// nothing more to it, and its window on the screen goes.
	void WindowQuitting(BWindow* window);
	// On the window's thread, after it deleted itself.
	void WindowGone();

	// Main thread, from tasks.
	void CreateNative(BWindow* window, const std::string& title, BRect frame,
		bool resizable);
	void ResizeNative(BWindow* window, int32 width, int32 height);
	void Present(BWindow* window, std::shared_ptr<const Canvas> frame);

	void Run();
	// Whether a window could not be opened, which ended the loop.
	bool WindowFailed() const { return fWindowFailed; }

private:
	struct Item {
		uint32 command;
		std::function<void()> task;
	};
	struct Native {
		uint32 id = 0;
		std::shared_ptr<const Canvas> frame;
	};

	bool Push(Item item);
	void Drain(bool messages);
	void Handle(const BackendEvent& event);
	void PostToWindow(uint32 nativeId, uint32 command);
	void CloseWindows();

	BApplication* fApp;
	const InterfaceBackend* fBackend;

	std::mutex fLock;
	std::deque<Item> fQueue;
	bool fClosed = false;             // takes no more messages
	std::set<BWindow*> fWindows;      // those the main loop may post to
	int32 fLiveWindows = 0;           // threads that have not yet deleted their window
	std::vector<std::thread> fThreads;
	std::atomic<bool> fWakePending{false};

	// Main thread only.
	std::map<BWindow*, Native> fNatives;
	bool fQuit = false;
	bool fFinished = false;
	bool fWindowFailed = false;
};

}  // namespace BPrivate
