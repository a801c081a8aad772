/*
 * Starts programs for tests and watches them through a pid and a non-blocking pipe. The argument
 * and environment arrays are built before fork, and the child only rearranges descriptors and
 * calls execve. Waiting, liveness checks and signals go through one waitpid poll whose result is
 * stored, so a reaped pid is not signalled again. The X server and the compositor are each owned
 * as such a child, and count as started only once they have proved ready within ten seconds.
 */
#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestEmulator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollStep = std::chrono::milliseconds(5);

// The emulator's command, empty in a build for this processor.
const char* const kEmulator[] = TRANSLATOR_TEST_EMULATOR;

// Variables named in `changes` are left out of the copy and then appended if they have a value, so
// an overridden name does not appear twice.
std::vector<std::string>
ChangedEnvironment(const EnvironmentChanges& changes)
{
	std::vector<std::string> result;
	for (char** entry = environ; *entry != nullptr; entry++) {
		const std::string variable = *entry;
		const std::string name = variable.substr(0, variable.find('='));
		if (changes.count(name) == 0)
			result.push_back(variable);
	}
	for (const auto& [name, value] : changes) {
		if (value)
			result.push_back(name + "=" + *value);
	}
	return result;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unmodified. execve needs the closing null.
std::vector<char*>
Pointers(std::vector<std::string>& strings)
{
	std::vector<char*> pointers;
	for (std::string& s : strings)
		pointers.push_back(s.data());
	pointers.push_back(nullptr);
	return pointers;
}

}  // namespace


ProgramCommand::ProgramCommand(const std::string& path,
	const std::vector<std::string>& arguments)
{
	for (const char* const* word = kEmulator; *word != nullptr; word++)
		fWords.push_back(*word);
	// Index of the program in the argument array: 2 after a two-word emulator command, 0 without
	// one.
	fEmulatorWords = fWords.size();
	fWords.push_back(path);
	fWords.insert(fWords.end(), arguments.begin(), arguments.end());
	// Comes last, since adding a word could move the strings and leave these pointers dangling.
	fArgv = Pointers(fWords);
}


void
ProgramCommand::Exec(char* const environment[]) const
{
	char* const* program = fArgv.data() + fEmulatorWords;
	execve(program[0], program, environment);
	// Reached only if the first execve failed. Without emulator words both arrays are the same, so
	// a second try would gain nothing.
	if (errno == ENOEXEC && fEmulatorWords > 0)
		execve(fArgv[0], fArgv.data(), environment);
}


ChildProcess::ChildProcess(const std::string& path,
	const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
	int inheritedFd)
{
	const ProgramCommand command(path, arguments);
	std::vector<std::string> environmentStrings = ChangedEnvironment(environment);
	std::vector<char*> envp = Pointers(environmentStrings);

	int output[2];
	// Close-on-exec keeps the pipe out of other children; the dup2 copies at 1 and 2 do not
	// inherit the flag. On failure fPid stays -1.
	if (pipe2(output, O_CLOEXEC) != 0)
		return;
	const pid_t parent = getpid();
	fPid = fork();
	if (fPid == 0) {
		// Dies with the test, whatever way the test ends.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// If the parent died before prctl took effect, no death signal would come; a changed
		// parent pid reveals that.
		if (getppid() != parent)
			_exit(127);
		const int empty = open("/dev/null", O_RDONLY);
		dup2(empty, 0);
		dup2(output[1], 1);
		dup2(output[1], 2);
		// Cleared in the child only, so the test's own copy stays close-on-exec.
		if (inheritedFd >= 0)
			fcntl(inheritedFd, F_SETFD, 0);
		command.Exec(envp.data());
		// A program that cannot be executed still counts as started; Wait() then gives 127.
		_exit(127);
	}
	close(output[1]);
	if (fPid < 0) {
		close(output[0]);
		return;
	}
	fOutput = output[0];
	// Lets ReadOutput() drain the pipe until it is empty without blocking on a child that is still
	// running.
	fcntl(fOutput, F_SETFL, O_NONBLOCK);
}


ChildProcess::~ChildProcess()
{
	// A stored status means the pid has been reaped and may belong to another process by now.
	if (fPid > 0 && !fStatus) {
		kill(fPid, SIGKILL);
		int status;
		waitpid(fPid, &status, 0);
	}
	if (fOutput >= 0)
		close(fOutput);
}


void
ChildProcess::ReadOutput(int timeoutMs)
{
	if (fOutput < 0)
		return;
	pollfd ready = {fOutput, POLLIN, 0};
	if (poll(&ready, 1, timeoutMs) <= 0)
		return;
	char buffer[4096];
	ssize_t got;
	while ((got = read(fOutput, buffer, sizeof buffer)) > 0)
		fOutputText.append(buffer, size_t(got));
}


std::optional<int>
ChildProcess::Wait(double seconds)
{
	if (fPid <= 0 || fStatus)
		return fStatus;
	const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
	for (;;) {
		int status;
		const pid_t ended = waitpid(fPid, &status, WNOHANG);
		if (ended == fPid) {
			// An exit code of 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
			fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			// Collects what the child wrote between the last read and its end.
			ReadOutput(0);
			return fStatus;
		}
		if (Clock::now() >= deadline)
			return std::nullopt;
		// Besides pacing the loop, this empties the pipe, since a child blocked on a full one
		// would never end.
		ReadOutput(int(kPollStep.count()));
	}
}


bool
ChildProcess::Running()
{
	// A zero wait still polls once, and reaps a child that has ended. Exit status 0 counts as
	// ended, because the optional then holds a value.
	return fPid > 0 && !Wait(0);
}


void
ChildProcess::Signal(int signal)
{
	if (Running())
		kill(fPid, signal);
}


const std::string&
ChildProcess::Output()
{
	ReadOutput(0);
	return fOutputText;
}


XvfbServer::XvfbServer()
{
	// Xvfb picks a free display number and writes it to the descriptor
	// given, once it accepts clients; tests running at the same time each
	// get their own.
	int number[2];
	if (pipe2(number, O_CLOEXEC) != 0) {
		fProblem = "no pipe";
		return;
	}
	fServer.reset(new ChildProcess("/usr/bin/Xvfb",
		{"-displayfd", std::to_string(number[1]), "-screen", "0", "640x480x24",
			"-nolisten", "tcp", "-noreset"},
		{}, number[1]));
	// With the test's write end closed, read() reports end of file if Xvfb exits without writing a
	// number.
	close(number[1]);

	std::string text;
	const auto deadline = Clock::now() + std::chrono::seconds(10);
	// The number may arrive in pieces and is complete only at the newline: "99\n" becomes ":99".
	while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
		pollfd ready = {number[0], POLLIN, 0};
		if (poll(&ready, 1, 50) > 0) {
			char buffer[32];
			const ssize_t got = read(number[0], buffer, sizeof buffer);
			if (got <= 0)
				break;
			text.append(buffer, size_t(got));
		}
		if (!fServer->Running())
			break;
	}
	close(number[0]);
	if (text.find('\n') == std::string::npos) {
		fProblem = "Xvfb did not start: " + fServer->Output();
		fServer.reset();
		return;
	}
	fDisplay = ":" + text.substr(0, text.find('\n'));
}


XvfbServer::~XvfbServer()
{
	if (fServer && fServer->Running()) {
		fServer->Signal(SIGTERM);
		fServer->Wait(2);
	}
	// What still runs is killed by ChildProcess.
}


namespace {

constexpr const char* kWeston = "/usr/bin/weston";

// Whether a Wayland server accepts connections on the socket at `path`.
bool
Listening(const std::string& path)
{
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	// The path's terminating null must fit too, so a path as long as sun_path is refused.
	if (path.size() >= sizeof address.sun_path)
		return false;
	std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	// The socket file exists from bind() on, but connecting succeeds only once the server listens.
	const bool connected
		= connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
	close(fd);
	return connected;
}

}  // namespace


bool
WestonServer::Installed()
{
	return access(kWeston, X_OK) == 0;
}


WestonServer::WestonServer(const std::string& xDisplay, int width, int height)
{
	const char* tmp = getenv("TMPDIR");
	// mkdtemp replaces the six X's in place, so it needs a writable string.
	std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/weston-test.XXXXXX";
	// mkdtemp makes it 0700, as a runtime folder must be.
	if (mkdtemp(folder.data()) == nullptr) {
		fProblem = "no runtime folder";
		return;
	}
	fRuntimeDir = folder;
	// A plain desktop: the panel at the bottom, no animations, which would
	// show a window scaled or faded, and no screen lock.
	const std::string config = fRuntimeDir + "/weston.ini";
	char background[16];
	snprintf(background, sizeof background, "0xff%06x", unsigned(kBackground));
	// The temporary stream is closed at the end of this statement, so the file is complete before
	// weston starts.
	std::ofstream(config) << "[core]\nidle-time=0\n"
		"[shell]\npanel-position=bottom\nlocking=false\nbackground-color=" << background
		<< "\nanimation=none\nclose-animation=none\nstartup-animation=none\n"
		"focus-animation=none\n";
	fServer.reset(new ChildProcess(kWeston,
		{"--backend=x11-backend.so", "--use-pixman", "--socket=wayland-test",
			"--config=" + config, "--width=" + std::to_string(width),
			"--height=" + std::to_string(height)},
		{{"DISPLAY", xDisplay}, {"XDG_RUNTIME_DIR", fRuntimeDir},
			{"WAYLAND_DISPLAY", std::nullopt}, {"WAYLAND_SOCKET", std::nullopt}}));

	const std::string socket = fRuntimeDir + "/wayland-test";
	const auto deadline = Clock::now() + std::chrono::seconds(10);
	while (Clock::now() < deadline && fServer->Running()) {
		if (Listening(socket)) {
			fSocket = "wayland-test";
			return;
		}
		std::this_thread::sleep_for(kPollStep);
	}
	fProblem = "weston did not start: " + fServer->Output();
}


WestonServer::~WestonServer()
{
	if (fServer && fServer->Running()) {
		fServer->Signal(SIGTERM);
		fServer->Wait(2);
	}
	// Weston must be gone before its folder is removed, or it could still be using files there.
	fServer.reset();
	if (!fRuntimeDir.empty()) {
		// With an error code, a failed removal is not thrown out of the destructor.
		std::error_code ignored;
		std::filesystem::remove_all(fRuntimeDir, ignored);
	}
}


EnvironmentChanges
WestonServer::ClientEnvironment() const
{
	// The socket name is relative to XDG_RUNTIME_DIR, so a client needs both. fSocket is empty
	// until weston has accepted a connection.
	return {{"WAYLAND_DISPLAY", fSocket}, {"XDG_RUNTIME_DIR", fRuntimeDir},
		{"DISPLAY", std::nullopt}, {"WAYLAND_SOCKET", std::nullopt}};
}
