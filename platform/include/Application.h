// The application object: the program's connection to the window system and
// its main message loop.
//
// One per program, made on the main thread, which then calls Run. The main
// loop owns the window system's events and puts the windows' frames on the
// screen; windows reach it by posting messages.
#pragma once

#include <memory>
#include <string>

#include "Message.h"
#include "SupportDefs.h"

typedef int32 thread_id;

class BWindow;
namespace BPrivate { class AppLoop; }

class BApplication {
public:
	// Connects to the display named by DISPLAY or WAYLAND_DISPLAY. A program
	// that has no display to open ends here, with one line on standard error
	// saying why and exit status 1: there is nothing else it can do.
	explicit BApplication(const char* signature);
	virtual ~BApplication();
	BApplication(const BApplication&) = delete;
	BApplication& operator=(const BApplication&) = delete;

	// Runs the main loop on the calling thread until the application quits,
	// then closes the windows still open and waits for their threads.
	// Returns the calling thread's id.
	thread_id Run();

	// Ends the main loop once the messages queued before are handled.
	void Quit();

	// Called on the main loop for B_QUIT_REQUESTED (which the window system
	// also sends when the program is told to terminate); true quits. The
	// default says true.
	virtual bool QuitRequested();

	// Queues a message for the main loop. B_OK, or B_BAD_VALUE once the
	// application has quit.
	status_t PostMessage(uint32 command);
	status_t PostMessage(const BMessage* message);

	const char* Signature() const { return fSignature.c_str(); }

private:
	friend class BWindow;
	friend class BPrivate::AppLoop;

	std::string fSignature;
	std::unique_ptr<BPrivate::AppLoop> fLoop;
};

// The program's application object while it exists, else null.
extern BApplication* be_app;
