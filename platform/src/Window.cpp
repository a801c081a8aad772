/*
 * Runs each shown window on a thread of its own, fed by a locked queue of commands. Show queues
 * the creation of the native window and starts the thread, which draws once and then waits for
 * commands. Drawing goes into an off-screen canvas that is handed to the application's loop as a
 * task. When the window quits, its thread deletes it.
 */
#include "Window.h"

#include <cstdio>

#include "AppLoop.h"
#include "Application.h"
#include "View.h"

namespace BPrivate {

bool
WindowLoop::Post(uint32 command)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fClosed)
			return false;
		fCommands.push_back(command);
	}
	fPosted.notify_one();
	return true;
}


// Blocks until a command arrives. A run of updates at the front counts as one: from update,
// update, quit, update it returns one update and leaves quit, update, so other commands keep their
// place.
uint32
WindowLoop::Wait()
{
	std::unique_lock<std::mutex> lock(fLock);
	fPosted.wait(lock, [this] { return !fCommands.empty(); });
	const uint32 command = fCommands.front();
	fCommands.pop_front();
	if (command == kWindowUpdate) {
		while (!fCommands.empty() && fCommands.front() == kWindowUpdate)
			fCommands.pop_front();
	}
	return command;
}


void
WindowLoop::Close()
{
	std::lock_guard<std::mutex> lock(fLock);
	fClosed = true;
}


// The window's thread: its loop, from Show until the window quits.
void
RunWindow(BWindow* window, AppLoop* app)
{
	window->Render(app);
	for (;;) {
		const uint32 command = window->fLoop->Wait();
		if (command == kWindowUpdate) {
			window->Render(app);
			continue;
		}
		// kWindowQuit ends the loop unconditionally, while B_QUIT_REQUESTED does so only if
		// QuitRequested agrees.
		if (command == kWindowQuit || (command == B_QUIT_REQUESTED && window->QuitRequested()))
			break;
	}
	// Closing first makes further posts fail while the window is being taken down. WindowGone
	// comes after the delete and so gets no pointer.
	window->fLoop->Close();
	app->WindowQuitting(window);
	delete window;
	app->WindowGone();
}

}  // namespace BPrivate


BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	uint32 workspace)
	:
	fFrame(frame),
	fTitle(title != nullptr ? title : ""),
	fType(type),
	fFlags(flags),
	fWorkspace(workspace),
	fTopView(new BView(Bounds(), "top view", B_FOLLOW_ALL, B_WILL_DRAW)),
	fLoop(new BPrivate::WindowLoop)
{
	fTopView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fTopView->SetWindow(this);
}


BWindow::~BWindow()
{
	delete fTopView;
}


void
BWindow::Show()
{
	// A second call would start a second thread for the same window.
	if (fShown)
		return;
	if (be_app == nullptr) {
		fprintf(stderr, "%s: the window \"%s\" needs an application object to be shown\n",
			program_invocation_short_name, fTitle.c_str());
		return;
	}
	fShown = true;
	BPrivate::AppLoop* app = be_app->fLoop.get();
	// Queued before the thread starts, so the request to create the native window precedes the
	// first Present. Title and frame are copied into the task.
	app->PostTask([app, window = this, title = fTitle, frame = fFrame,
			resizable = (fFlags & B_NOT_RESIZABLE) == 0] {
		app->CreateNative(window, title, frame, resizable);
	});
	app->AddWindow(this);
	app->AdoptThread(std::thread(BPrivate::RunWindow, this, app));
}


void
BWindow::ResizeTo(float width, float height)
{
	const float dx = width - fFrame.Width();
	const float dy = height - fFrame.Height();
	if (dx == 0 && dy == 0)
		return;
	fFrame.right = fFrame.left + width;
	fFrame.bottom = fFrame.top + height;
	fTopView->ResizeBy(dx, dy);
	if (fShown) {
		BPrivate::AppLoop* app = be_app->fLoop.get();
		// A width is the distance between the first and last pixel, so 99 means 100 pixels across;
		// hence the added 1.
		app->PostTask([app, window = this, w = int32(width) + 1, h = int32(height) + 1] {
			app->ResizeNative(window, w, h);
		});
		Invalidate();
	}
}


void
BWindow::AddChild(BView* view)
{
	fTopView->AddChild(view);
}


int32
BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}


BView*
BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}


bool
BWindow::QuitRequested()
{
	return true;
}


status_t
BWindow::PostMessage(uint32 command)
{
	// The queue exists from construction, so commands posted before Show wait there for the
	// thread. Failure means the loop has closed.
	return fLoop->Post(command) ? B_OK : B_BAD_VALUE;
}


status_t
BWindow::PostMessage(const BMessage* message)
{
	// Only the message's what is queued; any other data it carries doesn't reach the loop.
	return message != nullptr ? PostMessage(message->what) : B_BAD_VALUE;
}


void
BWindow::Invalidate()
{
	// Before Show nothing needs queueing, because RunWindow draws once before it waits.
	if (fShown)
		fLoop->Post(BPrivate::kWindowUpdate);
}


// On the window's thread: the main loop alone talks to the window on the
// screen.
void
BWindow::Render(BPrivate::AppLoop* app)
{
	const BRect bounds = Bounds();
	// Each drawing gets a new canvas, so the main loop can keep presenting the previous one while
	// this thread draws. The task's shared pointer keeps the canvas alive after Render returns.
	auto canvas = std::make_shared<BPrivate::Canvas>(int32(bounds.Width()) + 1,
		int32(bounds.Height()) + 1);
	const BPrivate::ClipRect all{0, 0, canvas->Width() - 1, canvas->Height() - 1};
	fTopView->DrawTree(*canvas, 0, 0, all);
	app->PostTask([app, window = this,
			frame = std::shared_ptr<const BPrivate::Canvas>(canvas)] {
		app->Present(window, frame);
	});
}
