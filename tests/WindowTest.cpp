// Each add-on started as a program, on a private X server and on a Wayland
// compositor nested in one: its window, what it shows, how it ends; the
// failure paths when the info view cannot be made or the window cannot be
// drawn; and what happens where there is no display or no window system.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <TranslatorAddOn.h>
#include <View.h>

#include "BuildDir.h"
#include "Processes.h"
#include "TemporaryFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds for a loaded machine; a passing run takes a fraction.
constexpr double kStartSeconds = 10;
constexpr double kEndSeconds = 5;
constexpr uint32 kPanel = 0xD8D8D8;  // ui_color(B_PANEL_BACKGROUND_COLOR)

// The window title each deliverable's identity gives.
std::string ExpectedTitle(const std::string& addOn)
{
	if (addOn == "Gesso")
		return "NEO Settings";
	if (addOn == "Easel")
		return "Degas Settings";
	if (addOn == "Prism")
		return "Spectrum 512 Settings";
	return "(no title known for " + addOn + ")";
}

// A client of the test's own X server, looking at the program's windows the
// way a window manager would.
class XClient {
public:
	explicit XClient(const std::string& display)
		: fDisplay(XOpenDisplay(display.c_str())) {}
	~XClient()
	{
		if (fDisplay != nullptr)
			XCloseDisplay(fDisplay);
	}

	bool Connected() const { return fDisplay != nullptr; }
	Window Root() const { return DefaultRootWindow(fDisplay); }

	std::string Title(Window window)
	{
		const Atom netName = XInternAtom(fDisplay, "_NET_WM_NAME", False);
		const Atom utf8 = XInternAtom(fDisplay, "UTF8_STRING", False);
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char* data = nullptr;
		std::string title;
		if (XGetWindowProperty(fDisplay, window, netName, 0, 256, False, utf8, &type,
				&format, &count, &after, &data) == Success && data != nullptr) {
			title.assign(reinterpret_cast<char*>(data), count);
		} else {
			char* name = nullptr;
			if (XFetchName(fDisplay, window, &name) && name != nullptr) {
				title = name;
				XFree(name);
			}
		}
		if (data != nullptr)
			XFree(data);
		return title;
	}

	// The mapped top-level windows with this title.
	std::vector<Window> Find(const std::string& title)
	{
		std::vector<Window> found;
		Window root, parent, *children = nullptr;
		unsigned count = 0;
		if (!XQueryTree(fDisplay, DefaultRootWindow(fDisplay), &root, &parent, &children,
				&count))
			return found;
		for (unsigned i = 0; i < count; i++) {
			XWindowAttributes attributes;
			if (XGetWindowAttributes(fDisplay, children[i], &attributes)
				&& attributes.map_state == IsViewable && Title(children[i]) == title)
				found.push_back(children[i]);
		}
		if (children != nullptr)
			XFree(children);
		return found;
	}

	// Waits for exactly one window with this title; 0 when none came.
	Window WaitFor(const std::string& title, ChildProcess& program)
	{
		const auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
		while (Clock::now() < deadline && program.Running()) {
			std::vector<Window> found = Find(title);
			if (!found.empty())
				return found.size() == 1 ? found[0] : 0;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return 0;
	}

	struct Geometry {
		int x, y, width, height;
	};
	Geometry Place(Window window)
	{
		XWindowAttributes attributes;
		XGetWindowAttributes(fDisplay, window, &attributes);
		int x = 0, y = 0;
		Window child;
		XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), 0, 0, &x,
			&y, &child);
		return Geometry{x, y, attributes.width, attributes.height};
	}

	XSizeHints SizeHints(Window window)
	{
		XSizeHints hints{};
		long supplied = 0;
		XGetWMNormalHints(fDisplay, window, &hints, &supplied);
		return hints;
	}

	// The window's content as 0xRRGGBB values, row by row.
	std::vector<uint32> Capture(Window window, int width, int height)
	{
		std::vector<uint32> pixels;
		XImage* image = XGetImage(fDisplay, window, 0, 0, unsigned(width),
			unsigned(height), AllPlanes, ZPixmap);
		if (image == nullptr)
			return pixels;
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++)
				pixels.push_back(uint32(XGetPixel(image, x, y)) & 0xFFFFFF);
		}
		XDestroyImage(image);
		return pixels;
	}

	// What a window manager sends when the user clicks the close button.
	void RequestClose(Window window)
	{
		XEvent event{};
		event.xclient.type = ClientMessage;
		event.xclient.window = window;
		event.xclient.message_type = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = long(XInternAtom(fDisplay, "WM_DELETE_WINDOW", False));
		event.xclient.data.l[1] = CurrentTime;
		XSendEvent(fDisplay, window, False, NoEventMask, &event);
		XFlush(fDisplay);
	}

	void PressKey(Window window, KeySym key)
	{
		for (int type : {KeyPress, KeyRelease}) {
			XEvent event{};
			event.xkey.type = type;
			event.xkey.display = fDisplay;
			event.xkey.window = window;
			event.xkey.root = DefaultRootWindow(fDisplay);
			event.xkey.time = CurrentTime;
			event.xkey.same_screen = True;
			event.xkey.keycode = XKeysymToKeycode(fDisplay, key);
			XSendEvent(fDisplay, window, True,
				type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
		}
		XFlush(fDisplay);
	}

private:
	Display* fDisplay;
};

// The line frames of the add-on's info view, as the add-on itself lays them
// out with the fonts it draws with.
std::vector<BRect> LineFrames(const std::string& path)
{
	std::vector<BRect> frames;
	std::string error;
	auto addOn = TranslatorAddOn::Load(path, &error);
	if (!addOn)
		return frames;
	BView* view = nullptr;
	BRect extent;
	if (addOn->MakeConfig(nullptr, &view, &extent) != B_OK || view == nullptr)
		return frames;
	for (int32 i = 0; i < view->CountChildren(); i++)
		frames.push_back(view->ChildAt(i)->Frame());
	delete view;
	return frames;
}

void SavePicture(const std::string& path, const std::vector<uint32>& pixels, int width,
	int height)
{
	std::ofstream out(path, std::ios::binary);
	out << "P6\n" << width << " " << height << "\n255\n";
	for (uint32 p : pixels) {
		const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
		out.write(rgb, 3);
	}
}

// The sum of the three channels of a 0xRRGGBB pixel.
int Luminance(uint32 pixel)
{
	return int((pixel >> 16) & 255) + int((pixel >> 8) & 255) + int(pixel & 255);
}

bool IsInk(uint32 pixel)
{
	// Text is black on the light panel; anti-aliased edges in between.
	return Luminance(pixel) < 3 * 150;
}

// Text lies only inside the four line frames of a window's 240 × 240 pixels,
// and each line's ink runs from its left end to its right end: drawn in the
// font it was measured with.
void ExpectTheInfoView(const std::vector<uint32>& pixels, const std::vector<BRect>& lines)
{
	ASSERT_EQ(pixels.size(), 240u * 240u);
	ASSERT_EQ(lines.size(), 4u);
	auto lineOf = [&lines](int x, int y) {
		for (size_t i = 0; i < lines.size(); i++) {
			if (x >= lines[i].left && x <= lines[i].right && y >= lines[i].top
				&& y <= lines[i].bottom)
				return int(i);
		}
		return -1;
	};
	int strays = 0;
	std::vector<int> ink(4, 0), leftmost(4, 240), rightmost(4, -1);
	for (int y = 0; y < 240; y++) {
		for (int x = 0; x < 240; x++) {
			const uint32 pixel = pixels[size_t(y) * 240 + x];
			const int line = lineOf(x, y);
			if (line < 0) {
				strays += pixel != kPanel;
				continue;
			}
			if (IsInk(pixel)) {
				ink[line]++;
				leftmost[line] = std::min(leftmost[line], x);
				rightmost[line] = std::max(rightmost[line], x);
			}
		}
	}
	EXPECT_EQ(strays, 0) << "pixels off the panel outside the lines";
	for (int line = 0; line < 4; line++) {
		SCOPED_TRACE("line " + std::to_string(line + 1));
		EXPECT_GT(ink[line], 40);
		EXPECT_LE(leftmost[line], lines[line].left + 3);
		EXPECT_GE(rightmost[line], std::min(239.0f, lines[line].right) - 4);
	}
}

EnvironmentChanges OnDisplay(const std::string& display)
{
	return {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}};
}


class StandaloneWindow : public testing::TestWithParam<std::string> {};

TEST_P(StandaloneWindow, ShowsTheInfoViewAndEndsWithStatus0WhenClosed)
{
	const std::string addOn = GetParam();
	const std::string path = BuildDir() + "/lib/translators/" + addOn;
	const std::vector<BRect> lines = LineFrames(path);
	ASSERT_EQ(lines.size(), 4u);

	XvfbServer server;
	ASSERT_TRUE(server.Started()) << server.Problem();
	ChildProcess program(path, {}, OnDisplay(server.Display()));
	ASSERT_TRUE(program.Started());
	XClient x(server.Display());
	ASSERT_TRUE(x.Connected());

	const Window window = x.WaitFor(ExpectedTitle(addOn), program);
	ASSERT_NE(window, 0u) << "no single window titled " << ExpectedTitle(addOn)
		<< "; the program said: " << program.Output();

	const XClient::Geometry place = x.Place(window);
	EXPECT_EQ(place.x, 100);
	EXPECT_EQ(place.y, 100);
	ASSERT_EQ(place.width, 240);
	ASSERT_EQ(place.height, 240);
	const XSizeHints hints = x.SizeHints(window);
	EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
	EXPECT_EQ(hints.min_width, 240);
	EXPECT_EQ(hints.max_width, 240);
	EXPECT_EQ(hints.min_height, 240);
	EXPECT_EQ(hints.max_height, 240);

	// The first frame arrives a moment after the window is mapped.
	std::vector<uint32> pixels;
	const auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
	do {
		pixels = x.Capture(window, 240, 240);
		if (pixels.size() == 240u * 240u && pixels[0] == kPanel)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	} while (Clock::now() < deadline);
	ASSERT_EQ(pixels.size(), 240u * 240u);
	SavePicture(BuildDir() + "/tests/window-" + addOn + ".ppm", pixels, 240, 240);
	ASSERT_EQ(pixels[0], kPanel) << "the window shows no panel";
	ExpectTheInfoView(pixels, lines);

	x.RequestClose(window);
	EXPECT_EQ(program.Wait(kEndSeconds), std::optional<int>(0)) << program.Output();
	EXPECT_TRUE(x.Find(ExpectedTitle(addOn)).empty());
}

INSTANTIATE_TEST_SUITE_P(AddOns, StandaloneWindow, testing::ValuesIn(BuiltAddOns()),
	[](const testing::TestParamInfo<std::string>& info) { return info.param; });


// Wayland, as a user of a Wayland session sees it: weston nested in the
// test's X server, the program with only WAYLAND_DISPLAY, and the screen
// read from the X server's root window, where weston shows its output.
constexpr int kScreenWidth = 640;   // XvfbServer's screen
constexpr int kScreenHeight = 480;
constexpr int kOutputWidth = 480;   // weston's output, at the screen's top left
constexpr int kOutputHeight = 360;
constexpr int kPanelHeight = 32;   // weston's panel, at the bottom of the output
// The title bar that libdecor's cairo plugin draws above the content: 24
// pixels high, its buttons 32 pixels wide, the close button rightmost.
constexpr int kTitleBarHeight = 24;
constexpr int kTitleButtonWidth = 32;

struct Point {
	int x, y;
};

// The top left corner of the one 240 × 240 area of panel colour framed by
// other colours in a screen of `width` pixels a row: a window's content.
std::optional<Point> FindWindowContent(const std::vector<uint32>& screen, int width)
{
	const int height = int(screen.size()) / width;
	auto at = [&](int x, int y) {
		return x >= 0 && y >= 0 && x < width && y < height ? screen[size_t(y) * width + x]
			: ~kPanel;
	};
	for (int y = 0; y + 240 <= height; y++) {
		for (int x = 0; x + 240 <= width; x++) {
			if (at(x, y) != kPanel || at(x - 1, y) == kPanel || at(x, y - 1) == kPanel
				|| at(x + 240, y) == kPanel || at(x, y + 240) == kPanel)
				continue;
			bool edges = true;
			for (int i = 0; i < 240 && edges; i++) {
				edges = at(x + i, y) == kPanel && at(x + i, y + 239) == kPanel
					&& at(x, y + i) == kPanel && at(x + 239, y + i) == kPanel;
			}
			if (edges)
				return Point{x, y};
		}
	}
	return std::nullopt;
}

// Whether weston's desktop shell has drawn its background and its panel, so
// that windows go above the panel.
bool DesktopIsUp(const std::vector<uint32>& screen)
{
	auto at = [&screen](int x, int y) { return screen[size_t(y) * kScreenWidth + x]; };
	return at(kOutputWidth / 2, kOutputHeight / 2) == WestonServer::kBackground
		&& at(kOutputWidth / 2, kOutputHeight - kPanelHeight / 2) != WestonServer::kBackground
		&& at(kOutputWidth / 2, kOutputHeight - kPanelHeight / 2) != 0;
}

// The title bar above a window's content, with the title and the buttons
// drawn light on it (white on black when the window is active, grey on dark
// grey when not). On weston it is the client's own, drawn by libdecor, and
// it shows only with a frame of the window drawn after it.
struct TitleBar {
	int background = -1;  // pixels of weston's background
	int light = 0;        // pixels of the title and the buttons

	bool Drawn() const { return background == 0 && light > 100; }
};

TitleBar TitleBarOf(const std::vector<uint32>& screen, Point content)
{
	TitleBar bar;
	if (content.y < kTitleBarHeight)
		return bar;
	bar.background = 0;
	for (int y = content.y - kTitleBarHeight; y < content.y; y++) {
		for (int x = content.x; x < content.x + 240; x++) {
			const uint32 pixel = screen[size_t(y) * kScreenWidth + x];
			bar.background += pixel == WestonServer::kBackground;
			bar.light += Luminance(pixel) >= 3 * 100;
		}
	}
	return bar;
}

// Runs xdotool on the X server `display` with `arguments`; whether it ran.
bool XDoTool(const std::string& display, const std::vector<std::string>& arguments)
{
	ChildProcess tool("/usr/bin/xdotool", arguments, {{"DISPLAY", display}});
	return tool.Wait(kEndSeconds) == std::optional<int>(0);
}


// The environment of a program on weston. SDL's Wayland driver, libdecor
// and Mesa leak at exit, from libraries already unloaded by then, which no
// suppression can name: under the leak checker a program on Wayland is not
// checked for leaks (the same platform code is, on X11).
EnvironmentChanges OnWayland(const WestonServer& weston)
{
	EnvironmentChanges environment = weston.ClientEnvironment();
	const char* asan = getenv("ASAN_OPTIONS");
	environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "")
		+ (asan != nullptr && asan[0] != '\0' ? ":" : "") + "detect_leaks=0";
	return environment;
}


class StandaloneWindowOnWayland : public testing::TestWithParam<std::string> {};

TEST_P(StandaloneWindowOnWayland, ShowsTheInfoViewAndEndsWithStatus0WhenClosed)
{
	if (!WestonServer::Installed())
		GTEST_SKIP() << "weston is not installed";
	const std::string addOn = GetParam();
	const std::string path = BuildDir() + "/lib/translators/" + addOn;
	const std::vector<BRect> lines = LineFrames(path);
	ASSERT_EQ(lines.size(), 4u);

	XvfbServer server;
	ASSERT_TRUE(server.Started()) << server.Problem();
	WestonServer weston(server.Display(), kOutputWidth, kOutputHeight);
	ASSERT_TRUE(weston.Started()) << weston.Problem();
	XClient x(server.Display());
	ASSERT_TRUE(x.Connected());
	// Weston draws the pointer where it is, over the window maybe: it waits
	// on the panel, where no window goes, once the panel is there. It comes
	// from outside weston's output, which weston follows only once it has
	// entered.
	const auto desktop = Clock::now() + std::chrono::duration<double>(kStartSeconds);
	while (!DesktopIsUp(x.Capture(x.Root(), kScreenWidth, kScreenHeight))
		&& Clock::now() < desktop)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	ASSERT_TRUE(DesktopIsUp(x.Capture(x.Root(), kScreenWidth, kScreenHeight)))
		<< "weston shows no background and panel";
	ASSERT_TRUE(XDoTool(server.Display(), {"mousemove", std::to_string(kScreenWidth - 1),
		std::to_string(kScreenHeight - 1), "mousemove", std::to_string(kOutputWidth / 2),
		std::to_string(kOutputHeight - kPanelHeight / 2)}));
	ChildProcess program(path, {}, OnWayland(weston));
	ASSERT_TRUE(program.Started());

	// The window appears with its first frame, without any event or input,
	// and its title bar a moment later. The screen is read until it shows
	// both and is the same in two readings in a row, so that no reading
	// catches weston halfway through putting a frame on it.
	std::vector<uint32> screen, previous;
	std::optional<Point> content;
	TitleBar bar;
	const auto deadline = Clock::now() + std::chrono::duration<double>(kStartSeconds);
	do {
		previous.swap(screen);
		screen = x.Capture(x.Root(), kScreenWidth, kScreenHeight);
		content = FindWindowContent(screen, kScreenWidth);
		if (content) {
			bar = TitleBarOf(screen, *content);
			if (bar.Drawn() && screen == previous)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	} while (Clock::now() < deadline && program.Running());
	SavePicture(BuildDir() + "/tests/wayland-" + addOn + ".ppm", screen, kScreenWidth,
		kScreenHeight);
	ASSERT_TRUE(content) << "no 240 × 240 window on the screen; the program said: "
		<< program.Output();
	std::vector<uint32> pixels;
	for (int y = 0; y < 240; y++) {
		const auto row = screen.begin() + (content->y + y) * kScreenWidth + content->x;
		pixels.insert(pixels.end(), row, row + 240);
	}
	ExpectTheInfoView(pixels, lines);
	EXPECT_EQ(bar.background, 0) << "no title bar above the window";
	EXPECT_GT(bar.light, 100) << "no title or buttons on the title bar";

	// Closed as a user closes it, with the close button of its title bar.
	const Point close = {content->x + 240 - kTitleButtonWidth / 2,
		content->y - kTitleBarHeight / 2};
	ASSERT_TRUE(XDoTool(server.Display(),
		{"mousemove", std::to_string(close.x), std::to_string(close.y), "click", "1"}));
	EXPECT_EQ(program.Wait(kEndSeconds), std::optional<int>(0)) << program.Output();
}

INSTANTIATE_TEST_SUITE_P(AddOns, StandaloneWindowOnWayland, testing::ValuesIn(BuiltAddOns()),
	[](const testing::TestParamInfo<std::string>& info) { return info.param; });


TEST(StandaloneOnWayland, AWindowThatCannotBeDrawnIsReportedInOneLine)
{
	if (!WestonServer::Installed())
		GTEST_SKIP() << "weston is not installed";
	XvfbServer server;
	ASSERT_TRUE(server.Started()) << server.Problem();
	WestonServer weston(server.Display(), kOutputWidth, kOutputHeight);
	ASSERT_TRUE(weston.Started()) << weston.Problem();
	// No EGL driver at all: SDL has no way to draw into a Wayland window.
	EnvironmentChanges environment = OnWayland(weston);
	environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent/egl-vendor.json";
	ChildProcess program(BuildDir() + "/lib/translators/Gesso", {}, environment);
	const std::optional<int> status = program.Wait(kEndSeconds);
	ASSERT_TRUE(status) << "still running without a way to draw";
	EXPECT_EQ(*status, 1);
	const std::string& said = program.Output();
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	EXPECT_EQ(said.rfind("Gesso: cannot open the window \"NEO Settings\": ", 0), 0u) << said;
}


TEST(Standalone, TerminationEndsTheProgramLikeAClose)
{
	XvfbServer server;
	ASSERT_TRUE(server.Started()) << server.Problem();
	ChildProcess program(BuildDir() + "/lib/translators/Gesso", {}, OnDisplay(server.Display()));
	XClient x(server.Display());
	ASSERT_TRUE(x.Connected());
	ASSERT_NE(x.WaitFor("NEO Settings", program), 0u) << program.Output();
	program.Signal(SIGTERM);
	EXPECT_EQ(program.Wait(kEndSeconds), std::optional<int>(0)) << program.Output();
}


// Builds of Gesso whose info view cannot be made: a configuration hook that
// fails, and one that runs out of memory.
class StandaloneWithoutView : public testing::TestWithParam<const char*> {
};

TEST_P(StandaloneWithoutView, ShowsTheAlertAndExitsWithStatus1)
{
	XvfbServer server;
	ASSERT_TRUE(server.Started()) << server.Problem();
	ChildProcess program(BuildDir() + "/tests/" + GetParam(), {},
		OnDisplay(server.Display()));
	XClient x(server.Display());
	ASSERT_TRUE(x.Connected());
	const Window alert = x.WaitFor("Nonono!", program);
	ASSERT_NE(alert, 0u) << "no alert; the program said: " << program.Output();
	EXPECT_TRUE(x.Find("NEO Settings").empty()) << "the window was shown";
	// The alert waits for its button.
	EXPECT_FALSE(program.Wait(0.1));
	x.PressKey(alert, XK_Return);
	EXPECT_EQ(program.Wait(kEndSeconds), std::optional<int>(1)) << program.Output();
	EXPECT_TRUE(x.Find("NEO Settings").empty()) << "the window was shown";
}

INSTANTIATE_TEST_SUITE_P(Builds, StandaloneWithoutView,
	testing::Values("GessoWithoutView", "GessoOutOfMemory"),
	[](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });


TEST(Standalone, WithoutTheWindowSystemNamesItsPackageInOneLineAndFails)
{
	// The add-on and the platform library as the main package installs
	// them, without the window package's back end beside them.
	const std::filesystem::path folder = MakeTemporaryFolder("no-window-system");
	ASSERT_FALSE(folder.empty());
	std::filesystem::create_directories(folder / "lib/translators");
	std::filesystem::copy_file(BuildDir() + "/lib/libbeplatform.so.1",
		folder / "lib/libbeplatform.so.1");
	std::filesystem::copy_file(BuildDir() + "/lib/translators/Gesso",
		folder / "lib/translators/Gesso");
	ChildProcess program((folder / "lib/translators/Gesso").string(), {},
		OnDisplay(":64999"));
	const std::optional<int> status = program.Wait(kEndSeconds);
	std::filesystem::remove_all(folder);
	ASSERT_TRUE(status) << "still running without a window system";
	EXPECT_EQ(*status, 1);
	const std::string& said = program.Output();
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	EXPECT_EQ(said.rfind("Gesso: the window system is not installed", 0), 0u) << said;
	EXPECT_NE(said.find("the package " TRANSLATOR_WINDOW_PACKAGE), std::string::npos) << said;
}


TEST(Standalone, ADisplayThatIsNotThereIsReportedInOneLine)
{
	// No X server listens on this display number, and nothing offers a
	// Wayland one.
	ChildProcess program(BuildDir() + "/lib/translators/Gesso", {},
		{{"DISPLAY", ":64999"}, {"WAYLAND_DISPLAY", std::nullopt}});
	const std::optional<int> status = program.Wait(kEndSeconds);
	ASSERT_TRUE(status) << "still running without a display";
	EXPECT_NE(*status, 0);
	EXPECT_LT(*status, 128) << "ended by a signal";
	const std::string& said = program.Output();
	EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
	EXPECT_NE(said.find("cannot open the graphical display"), std::string::npos) << said;
}

}  // namespace
