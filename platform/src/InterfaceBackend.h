// The window system as the platform's interface classes see it: a table of
// plain functions, filled by the back end library (libbeplatform_sdl.so,
// over SDL2, SDL2_ttf and fontconfig), which the platform opens on the first
// use of a font, a view's drawing, a window or an alert. Loading an add-on
// to convert pictures therefore never loads the window system.
//
// Fonts and the alert can be used on any thread and need no display for
// measuring; the display functions belong to the thread that runs the
// application's main loop, except Wake.
#pragma once

#include "SupportDefs.h"

namespace BPrivate {

// Raised whenever the table changes, so that a platform never uses a back
// end built for another.
constexpr uint32 kInterfaceBackendVersion = 2;

// The name of the function the back end exports; it returns the table.
#define BE_INTERFACE_BACKEND_ENTRY "be_interface_backend"

// 32-bit pixels, 0xAARRGGBB in native byte order, `stride` pixels a row.
struct PixelBuffer {
	uint32* pixels;
	int32 width;
	int32 height;
	int32 stride;
};

struct ClipRect {
	int32 left, top, right, bottom;  // inclusive
};

struct BackendEvent {
	enum Kind : int32 {
		kNothing,  // nothing the platform handles
		kWake,     // Wake was called
		kClose,    // the user asks to close `window`
		kExpose,   // `window` needs its content put on the screen again
		kQuit,     // the program is told to terminate (SIGTERM, SIGINT)
	};
	Kind kind;
	uint32 window;
};

struct InterfaceBackend {
	uint32 version;

	// Fonts: face 0 is DejaVu Sans, face 1 DejaVu Sans Bold; sizes in
	// pixels. False (and the reason in `error`) when the font cannot be had.
	bool (*fontMetrics)(int32 face, float size, float* ascent, float* descent,
		float* leading, char* error, size_t errorSize);
	float (*stringWidth)(int32 face, float size, const char* text);
	// Draws `text` with the top left corner of its line at (x, y), blended
	// over what is there, inside `clip`.
	void (*drawString)(int32 face, float size, const char* text, uint32 color,
		const PixelBuffer* target, int32 x, int32 y, const ClipRect* clip);

	// The display. openDisplay connects to the one the environment names;
	// B_ERROR with the reason in `error` when there is none.
	status_t (*openDisplay)(char* error, size_t errorSize);
	void (*closeDisplay)();
	// A window with its content area at (x, y), width × height pixels, ready
	// to be drawn into. 0, with the reason in `error`, when it cannot be
	// made or cannot be drawn into.
	uint32 (*createWindow)(const char* title, int32 x, int32 y, int32 width,
		int32 height, bool resizable, char* error, size_t errorSize);
	void (*resizeWindow)(uint32 window, int32 width, int32 height);
	void (*destroyWindow)(uint32 window);
	void (*present)(uint32 window, const PixelBuffer* frame);
	// Waits up to `timeoutMs` for the next event; false when none came.
	bool (*waitEvent)(int32 timeoutMs, BackendEvent* event);
	// Makes a waitEvent on the main loop's thread return (any thread).
	void (*wake)();

	// A message box; blocks until a button is pressed and returns its index.
	// -1 when it was closed without one, or, with the reason in `error`,
	// when it cannot be shown.
	int32 (*showAlert)(const char* title, const char* text,
		const char* const* buttons, int32 buttonCount, char* error,
		size_t errorSize);
};

// The back end, opened on first use; null when it cannot be loaded, with
// the reason in BackendError(). Thread-safe.
const InterfaceBackend* Backend();
const char* BackendError();

}  // namespace BPrivate

extern "C" typedef const BPrivate::InterfaceBackend* (*be_interface_backend_entry)();
