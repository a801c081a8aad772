// The window system back end over SDL2 (windows, events, message boxes),
// SDL2_ttf (text) and fontconfig (finding the font files). The platform
// opens this library on first use; nothing else links it.
#include <fontconfig/fontconfig.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "InterfaceBackend.h"

namespace {

using BPrivate::BackendEvent;
using BPrivate::ClipRect;
using BPrivate::PixelBuffer;

// The fonts of the two faces, as fontconfig patterns.
constexpr const char* kFacePatterns[] = {
	"DejaVu Sans:style=Book",
	"DejaVu Sans:style=Bold",
};
constexpr int32 kFaceCount = int32(sizeof kFacePatterns / sizeof kFacePatterns[0]);

void
SetError(char* error, size_t size, const char* what, const char* why)
{
	if (error != nullptr && size > 0)
		snprintf(error, size, "%s: %s", what, why);
}


// SDL_ttf is not thread-safe; windows draw on their own threads and views
// measure on the thread that makes them, so every font call holds this.
std::mutex sFontLock;
bool sTtfReady = false;
std::string sFontFiles[kFaceCount];

// The fonts opened so far, closed when the process ends.
struct FontCache : std::map<std::pair<int32, int32>, TTF_Font*> {
	~FontCache()
	{
		for (auto& [key, font] : *this)
			TTF_CloseFont(font);
		if (sTtfReady)
			TTF_Quit();
	}
} sFonts;

// The font of `face` at `size` pixels, opened once; null with the reason in
// `error`. Needs sFontLock.
TTF_Font*
FontLocked(int32 face, float size, char* error, size_t errorSize)
{
	if (face < 0 || face >= kFaceCount) {
		SetError(error, errorSize, "no such font face", "the platform has two");
		return nullptr;
	}
	const int32 pixels = int32(std::lround(size));
	auto found = sFonts.find({face, pixels});
	if (found != sFonts.end())
		return found->second;

	if (!sTtfReady) {
		if (TTF_Init() != 0) {
			SetError(error, errorSize, "cannot start the font renderer", TTF_GetError());
			return nullptr;
		}
		sTtfReady = true;
	}
	std::string& file = sFontFiles[face];
	if (file.empty()) {
		FcConfig* config = FcInitLoadConfigAndFonts();
		FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFacePatterns[face]));
		if (config != nullptr && pattern != nullptr) {
			FcConfigSubstitute(config, pattern, FcMatchPattern);
			FcDefaultSubstitute(pattern);
			FcResult result;
			FcPattern* match = FcFontMatch(config, pattern, &result);
			FcChar8* path = nullptr;
			if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
				file = reinterpret_cast<const char*>(path);
			if (match != nullptr)
				FcPatternDestroy(match);
		}
		if (pattern != nullptr)
			FcPatternDestroy(pattern);
		if (config != nullptr)
			FcConfigDestroy(config);
		if (file.empty()) {
			SetError(error, errorSize, kFacePatterns[face], "fontconfig finds no such font");
			return nullptr;
		}
	}
	TTF_Font* font = TTF_OpenFont(file.c_str(), pixels);
	if (font == nullptr) {
		SetError(error, errorSize, file.c_str(), TTF_GetError());
		return nullptr;
	}
	sFonts[{face, pixels}] = font;
	return font;
}


bool
FontMetrics(int32 face, float size, float* ascent, float* descent, float* leading,
	char* error, size_t errorSize)
{
	std::lock_guard<std::mutex> lock(sFontLock);
	TTF_Font* font = FontLocked(face, size, error, errorSize);
	if (font == nullptr)
		return false;
	// SDL_ttf counts the descent downwards as negative.
	const int up = TTF_FontAscent(font);
	const int down = -TTF_FontDescent(font);
	*ascent = float(up);
	*descent = float(down);
	*leading = float(std::max(0, TTF_FontLineSkip(font) - up - down));
	return true;
}


float
StringWidth(int32 face, float size, const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return 0;
	std::lock_guard<std::mutex> lock(sFontLock);
	TTF_Font* font = FontLocked(face, size, nullptr, 0);
	int width = 0;
	int height = 0;
	if (font == nullptr || TTF_SizeUTF8(font, text, &width, &height) != 0)
		return 0;
	return float(width);
}


SDL_Surface*
Wrap(const PixelBuffer* buffer)
{
	return SDL_CreateRGBSurfaceWithFormatFrom(buffer->pixels, buffer->width,
		buffer->height, 32, buffer->stride * 4, SDL_PIXELFORMAT_ARGB8888);
}


void
DrawString(int32 face, float size, const char* text, uint32 color,
	const PixelBuffer* target, int32 x, int32 y, const ClipRect* clip)
{
	if (text == nullptr || text[0] == '\0')
		return;
	SDL_Surface* line = nullptr;
	{
		std::lock_guard<std::mutex> lock(sFontLock);
		TTF_Font* font = FontLocked(face, size, nullptr, 0);
		if (font == nullptr)
			return;
		const SDL_Color sdlColor = {Uint8(color >> 16), Uint8(color >> 8), Uint8(color),
			Uint8(color >> 24)};
		line = TTF_RenderUTF8_Blended(font, text, sdlColor);
	}
	SDL_Surface* canvas = Wrap(target);
	if (line != nullptr && canvas != nullptr) {
		const SDL_Rect area = {clip->left, clip->top, clip->right - clip->left + 1,
			clip->bottom - clip->top + 1};
		SDL_SetClipRect(canvas, &area);
		SDL_SetSurfaceBlendMode(line, SDL_BLENDMODE_BLEND);
		SDL_Rect where = {x, y, line->w, line->h};
		SDL_BlitSurface(line, nullptr, canvas, &where);
	}
	SDL_FreeSurface(canvas);
	SDL_FreeSurface(line);
}


std::atomic<bool> sDisplayOpen{false};
Uint32 sWakeEvent = 0;

status_t
OpenDisplay(char* error, size_t errorSize)
{
	// Only the displays the environment names: SDL's own fallback, an
	// invisible off-screen driver, would leave the program running with
	// nothing to see, and a Wayland client looks for a default display of
	// its own when none is named.
	const char* x11 = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	std::string drivers;
	if (x11 != nullptr && x11[0] != '\0')
		drivers = "x11";
	if (wayland != nullptr && wayland[0] != '\0')
		drivers += drivers.empty() ? "wayland" : ",wayland";
	if (drivers.empty()) {
		SetError(error, errorSize, "no display", "neither DISPLAY nor WAYLAND_DISPLAY is set");
		return B_ERROR;
	}
	SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
	// Closing the last window is the window's own business: it asks its
	// QuitRequested first.
	SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
	// An info window has no reason to keep the screen saver away.
	SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
	if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
		snprintf(error, errorSize, "%s", SDL_GetError());
		return B_ERROR;
	}
	// On X a window's frame is a plain X surface: fewer libraries, a first
	// frame several times sooner, and no re-creation of the window for a GL
	// context. SDL's Wayland driver has no such surface: there a window's
	// frame is a texture of a renderer, and forbidding it leaves the window
	// without a frame, so that the compositor never shows it.
	if (strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
		SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
	sWakeEvent = SDL_RegisterEvents(1);
	if (sWakeEvent == Uint32(-1)) {
		SetError(error, errorSize, "SDL", "no user event left");
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		return B_ERROR;
	}
	sDisplayOpen = true;
	return B_OK;
}


void
CloseDisplay()
{
	if (!sDisplayOpen.exchange(false))
		return;
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
	SDL_Quit();
}


uint32
CreateWindow(const char* title, int32 x, int32 y, int32 width, int32 height,
	bool resizable, char* error, size_t errorSize)
{
	Uint32 flags = SDL_WINDOW_SHOWN;
	if (resizable)
		flags |= SDL_WINDOW_RESIZABLE;
	SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags);
	if (window == nullptr) {
		SetError(error, errorSize, "SDL", SDL_GetError());
		return 0;
	}
	// The frame's surface is made now, not at the first frame: on Wayland it
	// needs a renderer and so EGL and an OpenGL driver, and a window that
	// cannot be drawn into is better refused than shown empty for ever.
	if (SDL_GetWindowSurface(window) == nullptr) {
		const char* why = SDL_GetError();
		SetError(error, errorSize, "cannot draw into the window",
			why[0] != '\0' ? why : "SDL has no surface for it");
		SDL_DestroyWindow(window);
		return 0;
	}
	return SDL_GetWindowID(window);
}


void
ResizeWindow(uint32 id, int32 width, int32 height)
{
	if (SDL_Window* window = SDL_GetWindowFromID(id))
		SDL_SetWindowSize(window, width, height);
}


void
DestroyWindow(uint32 id)
{
	if (SDL_Window* window = SDL_GetWindowFromID(id))
		SDL_DestroyWindow(window);
}


void
Present(uint32 id, const PixelBuffer* frame)
{
	SDL_Window* window = SDL_GetWindowFromID(id);
	if (window == nullptr)
		return;
	SDL_Surface* screen = SDL_GetWindowSurface(window);
	SDL_Surface* picture = Wrap(frame);
	if (screen != nullptr && picture != nullptr) {
		SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
		SDL_BlitSurface(picture, nullptr, screen, nullptr);
		SDL_UpdateWindowSurface(window);
	}
	SDL_FreeSurface(picture);
}


bool
WaitEvent(int32 timeoutMs, BackendEvent* event)
{
	SDL_Event e;
	if (SDL_WaitEventTimeout(&e, timeoutMs) == 0)
		return false;
	*event = BackendEvent{BackendEvent::kNothing, 0};
	if (e.type == sWakeEvent) {
		event->kind = BackendEvent::kWake;
	} else if (e.type == SDL_QUIT) {
		// SDL turns SIGTERM and SIGINT into this.
		event->kind = BackendEvent::kQuit;
	} else if (e.type == SDL_WINDOWEVENT) {
		event->window = e.window.windowID;
		switch (e.window.event) {
			case SDL_WINDOWEVENT_CLOSE:
				event->kind = BackendEvent::kClose;
				break;
			// On Wayland the title bar and frame that libdecor draws around
			// the window are surfaces of its own, redrawn whenever the
			// compositor changes the window's state (shown, focused or not),
			// and what is drawn there appears only with the window's next
			// frame: each change puts the frame on the screen again.
			case SDL_WINDOWEVENT_SHOWN:
			case SDL_WINDOWEVENT_EXPOSED:
			case SDL_WINDOWEVENT_RESTORED:
			case SDL_WINDOWEVENT_SIZE_CHANGED:
			case SDL_WINDOWEVENT_FOCUS_GAINED:
			case SDL_WINDOWEVENT_FOCUS_LOST:
				event->kind = BackendEvent::kExpose;
				break;
		}
	}
	return true;
}


void
Wake()
{
	if (!sDisplayOpen)
		return;
	SDL_Event e;
	SDL_zero(e);
	e.type = sWakeEvent;
	SDL_PushEvent(&e);
}


int32
ShowAlert(const char* title, const char* text, const char* const* labels,
	int32 count, char* error, size_t errorSize)
{
	SDL_MessageBoxButtonData buttons[3];
	if (count < 1 || count > 3) {
		SetError(error, errorSize, "alert", "one to three buttons");
		return -1;
	}
	for (int32 i = 0; i < count; i++) {
		buttons[i].flags = i == count - 1 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
		buttons[i].buttonid = i;
		buttons[i].text = labels[i];
	}
	SDL_MessageBoxData box;
	SDL_zero(box);
	box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
	box.title = title;
	box.message = text;
	box.numbuttons = count;
	box.buttons = buttons;
	int pressed = -1;
	if (SDL_ShowMessageBox(&box, &pressed) != 0) {
		SetError(error, errorSize, "SDL", SDL_GetError());
		return -1;
	}
	return pressed >= 0 && pressed < count ? pressed : -1;
}


const BPrivate::InterfaceBackend sBackend = {
	BPrivate::kInterfaceBackendVersion,
	FontMetrics,
	StringWidth,
	DrawString,
	OpenDisplay,
	CloseDisplay,
	CreateWindow,
	ResizeWindow,
	DestroyWindow,
	Present,
	WaitEvent,
	Wake,
	ShowAlert,
};

}  // namespace


extern "C" __attribute__((visibility("default"))) const BPrivate::InterfaceBackend*
be_interface_backend()
{
	return &sBackend;
}
