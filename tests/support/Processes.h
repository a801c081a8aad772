// Child processes for tests that start programs: a program with its standard
// error captured, a private X server on a free display, and a Wayland
// compositor nested in one. Every child is killed when the test process
// dies, and waited for with a time limit, so a hanging program fails its
// test instead of stalling the suite.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The environment of the test process with some variables changed: a
// variable mapped to std::nullopt is removed.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// A program's command line, made before fork so that the child only calls
// execve: the program itself or, when the kernel cannot start it (a program
// of a build for another processor, where binfmt_misc has no entry for it),
// the same command through the emulator that runs this build's tests.
class ProgramCommand {
public:
	ProgramCommand(const std::string& path, const std::vector<std::string>& arguments);
	ProgramCommand(const ProgramCommand&) = delete;
	ProgramCommand& operator=(const ProgramCommand&) = delete;

	// Async-signal-safe; returns only when the program cannot be started.
	void Exec(char* const environment[]) const;

private:
	std::vector<std::string> fWords;  // the emulator's, the program, its arguments
	std::vector<char*> fArgv;
	size_t fEmulatorWords = 0;
};

class ChildProcess {
public:
	// Starts `path` with `arguments` after argv[0], standard output and
	// error captured, standard input empty. `inheritedFd`, when not -1,
	// stays open in the child.
	ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
		const EnvironmentChanges& environment, int inheritedFd = -1);
	~ChildProcess();  // kills the child if it still runs
	ChildProcess(const ChildProcess&) = delete;
	ChildProcess& operator=(const ChildProcess&) = delete;

	bool Started() const { return fPid > 0; }
	pid_t Pid() const { return fPid; }

	// Waits up to `seconds` for the child to end. Its exit status, 128 + the
	// signal that ended it, or std::nullopt when it still runs.
	std::optional<int> Wait(double seconds);
	bool Running();
	void Signal(int signal);

	// What the child wrote to standard output and error so far.
	const std::string& Output();

private:
	void ReadOutput(int timeoutMs);

	pid_t fPid = -1;
	int fOutput = -1;
	std::string fOutputText;
	std::optional<int> fStatus;
};

class XvfbServer {
public:
	// Starts Xvfb on a display number it chooses itself.
	XvfbServer();
	~XvfbServer();
	XvfbServer(const XvfbServer&) = delete;
	XvfbServer& operator=(const XvfbServer&) = delete;

	bool Started() const { return !fDisplay.empty(); }
	// ":N", for DISPLAY.
	const std::string& Display() const { return fDisplay; }
	const std::string& Problem() const { return fProblem; }

private:
	std::unique_ptr<ChildProcess> fServer;
	std::string fDisplay;
	std::string fProblem;
};


class WestonServer {
public:
	// Whether weston is installed.
	static bool Installed();

	// The colour of weston's background, 0xRRGGBB.
	static constexpr uint32_t kBackground = 0x203040;

	// Starts weston nested in the X server `xDisplay`, its output a window
	// there of `width` × `height` pixels at the top left corner, with a
	// runtime folder (XDG_RUNTIME_DIR) of its own: the panel at the bottom,
	// no animations, a background of kBackground.
	WestonServer(const std::string& xDisplay, int width, int height);
	~WestonServer();  // stops weston and removes its runtime folder
	WestonServer(const WestonServer&) = delete;
	WestonServer& operator=(const WestonServer&) = delete;

	bool Started() const { return !fSocket.empty(); }
	const std::string& Problem() const { return fProblem; }
	// The environment of a client of this compositor alone: WAYLAND_DISPLAY
	// and XDG_RUNTIME_DIR set, DISPLAY removed.
	EnvironmentChanges ClientEnvironment() const;

private:
	std::unique_ptr<ChildProcess> fServer;
	std::string fRuntimeDir;
	std::string fSocket;
	std::string fProblem;
};
