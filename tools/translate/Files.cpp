#include "Files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <TranslatorAddOn.h>

namespace host {

namespace {

// Every temporary output that exists; the interrupt thread removes them.
std::mutex sTemporaryLock;
std::set<std::string> sTemporaries;
mode_t sCreationMode = 0644;

const char* FileTypeReason(mode_t mode)
{
	if (S_ISDIR(mode))
		return "is a directory";
	if (S_ISFIFO(mode))
		return "is a pipe, not a regular file";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "is a device, not a regular file";
	if (S_ISSOCK(mode))
		return "is a socket, not a regular file";
	return "is not a regular file";
}

}  // namespace


status_t
OpenInput(const std::string& path, std::unique_ptr<BFile>* file, std::string* reason)
{
	struct stat st;
	if (::stat(path.c_str(), &st) != 0) {
		const status_t status = StatusFromErrno(errno);
		*reason = StatusReason(status);
		return status;
	}
	if (!S_ISREG(st.st_mode)) {
		*reason = FileTypeReason(st.st_mode);
		return B_BAD_VALUE;
	}
	// O_NONBLOCK: should the name be swapped for a FIFO after the check,
	// opening it still does not wait for a writer.
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0) {
		const status_t status = StatusFromErrno(errno);
		*reason = StatusReason(status);
		return status;
	}
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		*reason = FileTypeReason(st.st_mode);
		::close(fd);
		return B_BAD_VALUE;
	}
	::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	std::unique_ptr<BFile> opened(new (std::nothrow) BFile(fd, true));
	if (!opened || opened->InitCheck() != B_OK) {
		if (!opened)
			::close(fd);
		*reason = StatusReason(B_NO_MEMORY);
		return B_NO_MEMORY;
	}
	*file = std::move(opened);
	return B_OK;
}


TemporaryOutput::~TemporaryOutput()
{
	Discard();
}


status_t
TemporaryOutput::Create(const std::string& finalPath)
{
	Discard();
	fFinalPath = finalPath;
	std::string pattern = DirectoryName(finalPath) + "/." + BaseName(finalPath) + ".XXXXXX";
	int fd;
	{
		// Registered under the lock, so that an interrupt cannot fall
		// between the file's creation and its registration.
		std::lock_guard<std::mutex> lock(sTemporaryLock);
		fd = ::mkostemp(pattern.data(), O_CLOEXEC);
		if (fd < 0)
			return StatusFromErrno(errno);
		sTemporaries.insert(pattern);
	}
	fTemporaryPath = pattern;
	::fchmod(fd, sCreationMode);
	fFile.reset(new (std::nothrow) BFile(fd, true));
	if (!fFile) {
		::close(fd);
		Discard();
		return B_NO_MEMORY;
	}
	if (fFile->InitCheck() != B_OK) {
		const status_t status = fFile->InitCheck();
		Discard();
		return status;
	}
	return B_OK;
}


status_t
TemporaryOutput::Commit(bool replace, bool sync)
{
	if (!fFile)
		return B_ERROR;
	status_t status = fFile->Flush();
	const int fd = fFile->FileDescriptor();
	if (sync && status == B_OK && ::fsync(fd) != 0 && errno != EINVAL)
		status = StatusFromErrno(errno);
	fFile.reset();
	if (status != B_OK) {
		Discard();
		return status;
	}
	std::lock_guard<std::mutex> lock(sTemporaryLock);
	int result;
	if (replace) {
		result = ::rename(fTemporaryPath.c_str(), fFinalPath.c_str());
	} else {
		// Never over a file that appeared since the caller looked: the
		// kernel refuses the rename, or, where the file system cannot do
		// that, a hard link fails on the existing name.
		result = ::renameat2(AT_FDCWD, fTemporaryPath.c_str(), AT_FDCWD,
			fFinalPath.c_str(), RENAME_NOREPLACE);
		if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
			result = ::link(fTemporaryPath.c_str(), fFinalPath.c_str());
			if (result == 0)
				::unlink(fTemporaryPath.c_str());
		}
	}
	if (result != 0) {
		status = StatusFromErrno(errno);
		::unlink(fTemporaryPath.c_str());
	}
	sTemporaries.erase(fTemporaryPath);
	fTemporaryPath.clear();
	return status;
}


status_t
WriteToStandardOutput(const void* data, size_t length)
{
	const uint8* bytes = static_cast<const uint8*>(data);
	while (length > 0) {
		const ssize_t n = ::write(STDOUT_FILENO, bytes, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n == 0 ? B_DEVICE_FULL : StatusFromErrno(errno);
		bytes += n;
		length -= size_t(n);
	}
	return B_OK;
}


void
TemporaryOutput::Discard()
{
	fFile.reset();
	if (fTemporaryPath.empty())
		return;
	std::lock_guard<std::mutex> lock(sTemporaryLock);
	::unlink(fTemporaryPath.c_str());
	sTemporaries.erase(fTemporaryPath);
	fTemporaryPath.clear();
}


void
InstallInterruptCleanup()
{
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGINT);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGHUP);
	pthread_sigmask(SIG_BLOCK, &signals, nullptr);
	std::thread([signals]() {
		int signal = 0;
		sigwait(&signals, &signal);
		// The lock is never given back: no output is committed or begun
		// from here on.
		sTemporaryLock.lock();
		for (const std::string& path : sTemporaries)
			::unlink(path.c_str());
		std::signal(signal, SIG_DFL);
		sigset_t just;
		sigemptyset(&just);
		sigaddset(&just, signal);
		pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
		::raise(signal);
		std::_Exit(128 + signal);
	}).detach();
}


void
RememberCreationMode()
{
	const mode_t mask = ::umask(0);
	::umask(mask);
	sCreationMode = 0666 & ~mask;
}


bool
PathExists(const std::string& path)
{
	struct stat st;
	return ::lstat(path.c_str(), &st) == 0;
}


bool
IsDirectory(const std::string& path)
{
	struct stat st;
	return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


bool
IsReplaceable(const std::string& path)
{
	struct stat st;
	return ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}


std::string
BaseName(const std::string& path)
{
	size_t end = path.size();
	while (end > 1 && path[end - 1] == '/')
		end--;
	const size_t slash = path.rfind('/', end - 1);
	return slash == std::string::npos ? path.substr(0, end)
		: path.substr(slash + 1, end - slash - 1);
}


std::string
DirectoryName(const std::string& path)
{
	size_t end = path.size();
	while (end > 1 && path[end - 1] == '/')
		end--;
	const size_t slash = path.rfind('/', end - 1);
	if (slash == std::string::npos)
		return ".";
	if (slash == 0)
		return "/";
	return path.substr(0, slash);
}


std::string
Printable(const std::string& path)
{
	std::string out;
	out.reserve(path.size());
	for (unsigned char c : path) {
		if (c < 0x20 || c == 0x7F || c == '\\') {
			char escape[8];
			std::snprintf(escape, sizeof escape, c == '\\' ? "\\\\" : "\\x%02X", c);
			out += escape;
		} else {
			out += char(c);
		}
	}
	return out;
}

}  // namespace host
