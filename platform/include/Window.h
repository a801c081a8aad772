// Windows: a titled area of the screen that shows a tree of views, with its
// own message loop on its own thread.
//
// A window is made and filled on any thread and then shown; from Show on its
// views belong to the window's thread, and the window runs until it quits:
// when the user closes it and QuitRequested agrees, or when the application
// quits. A window that quits deletes itself with its views. Windows need the
// application object (be_app) to exist before they are shown.
#pragma once

#include <memory>
#include <string>

#include "Message.h"
#include "Rect.h"
#include "SupportDefs.h"

class BApplication;
class BView;
class BWindow;
namespace BPrivate {
class AppLoop;
class WindowLoop;
void RunWindow(BWindow* window, BPrivate::AppLoop* app);
}

enum window_type {
	B_TITLED_WINDOW = 1,  // a border and a title bar
};

// Window flags.
enum : uint32 {
	B_NOT_RESIZABLE = 0x00000002,
	B_NOT_ZOOMABLE = 0x00000040,
};
static_assert((B_NOT_RESIZABLE | B_NOT_ZOOMABLE) == 0x42);

constexpr uint32 B_CURRENT_WORKSPACE = 0;

class BWindow {
public:
	// `frame` is the content area in screen coordinates: BRect(100, 100,
	// 339, 339) is 240 × 240 pixels with its top left corner at (100, 100).
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();
	BWindow(const BWindow&) = delete;
	BWindow& operator=(const BWindow&) = delete;

	// Puts the window on the screen and starts its thread. The first call
	// does it; later calls do nothing. Without an application object the
	// window is not shown and one line on standard error says so.
	void Show();

	// Gives the content area the new size: `width` and `height` are
	// right - left and bottom - top of the new frame, so ResizeTo(239, 239)
	// makes 240 × 240 pixels. Views follow as their resizing modes say.
	void ResizeTo(float width, float height);

	// Adds `view` to the window's content, after the views already there;
	// the window owns it from then on.
	void AddChild(BView* view);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;

	// Called on the window's thread when the user asks to close the window.
	// true lets the window quit; the default says true.
	virtual bool QuitRequested();

	// Queues a message for the window's thread: B_QUIT_REQUESTED asks
	// QuitRequested as a close by the user does. B_OK, or B_BAD_VALUE once the
	// window is quitting.
	status_t PostMessage(uint32 command);
	status_t PostMessage(const BMessage* message);

	BRect Frame() const { return fFrame; }
	BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
	const char* Title() const { return fTitle.c_str(); }
	window_type Type() const { return fType; }
	uint32 Flags() const { return fFlags; }
	uint32 Workspace() const { return fWorkspace; }
	bool IsHidden() const { return !fShown; }

private:
	friend class BApplication;
	friend class BView;
	friend void BPrivate::RunWindow(BWindow* window, BPrivate::AppLoop* app);

	void Invalidate();
	// Draws the views into a new picture and hands it to the main loop.
	void Render(BPrivate::AppLoop* app);

	BRect fFrame;
	std::string fTitle;
	window_type fType;
	uint32 fFlags;
	uint32 fWorkspace;
	bool fShown = false;
	BView* fTopView;
	std::unique_ptr<BPrivate::WindowLoop> fLoop;
};
