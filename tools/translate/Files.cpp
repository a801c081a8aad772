#include "Files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <TranslatorAddOn.h>

namespace host {

namespace {

mode_t sCreationMode = 0644;
std::atomic<bool> sNamedOnly{false};

// Every named temporary output that exists. A signal that ends the process
// wakes the cleanup thread, which removes them; unnamed outputs need none of
// this, so the thread and the handlers exist only once a named one was made.
// The registry is split into shards, each thread registering in its own, so
// that the workers of a batch do not wait for each other: a name is made and
// registered under its shard's lock, so that an interrupt cannot fall
// between the two, while the slow steps (renaming, writing) hold no lock.
// The cleanup thread takes every shard's lock and never gives them back.
struct TemporaryShard {
	std::mutex lock;
	std::set<std::string> paths;
};
constexpr unsigned kShards = 64;
TemporaryShard sShards[kShards];

unsigned OwnShard()
{
	static std::atomic<unsigned> threads{0};
	thread_local const unsigned shard = threads.fetch_add(1, std::memory_order_relaxed) % kShards;
	return shard;
}

int sWake[2] = {-1, -1};
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

void OnCleanupSignal(int signal)
{
	const int saved = errno;
	const unsigned char number = static_cast<unsigned char>(signal);
	if (::write(sWake[1], &number, 1) < 0) {
		// The pipe is full: a signal is already on its way.
	}
	errno = saved;
}

[[noreturn]] void RemoveTemporariesAndEnd()
{
	unsigned char number = 0;
	while (::read(sWake[0], &number, 1) != 1) {
		if (errno != EINTR)
			std::_Exit(1);
	}
	// The locks are never given back: no named output is begun from here on.
	for (TemporaryShard& shard : sShards) {
		shard.lock.lock();
		for (const std::string& path : shard.paths)
			::unlink(path.c_str());
	}
	std::signal(number, SIG_DFL);
	::raise(number);
	std::_Exit(128 + number);
}

// Called before the first named temporary exists. Once per process: a
// child forked from a process that had started it has no thread of its own
// yet. A signal that the process was started to ignore stays ignored. Every
// later call returns at once, without a lock, once the first has finished.
void StartInterruptCleanup()
{
	static std::mutex startLock;
	static std::atomic<pid_t> startedIn{0};
	const pid_t self = ::getpid();
	if (startedIn.load(std::memory_order_acquire) == self)
		return;
	std::lock_guard<std::mutex> lock(startLock);
	if (startedIn.load(std::memory_order_relaxed) == self)
		return;
	struct Started {
		pid_t self;
		~Started() { startedIn.store(self, std::memory_order_release); }
	} started{self};
	if (::pipe2(sWake, O_CLOEXEC) != 0)
		return;
	::fcntl(sWake[1], F_SETFL, O_NONBLOCK);
	try {
		std::thread(RemoveTemporariesAndEnd).detach();
	} catch (const std::system_error&) {
		return;
	}
	struct sigaction action{};
	action.sa_handler = OnCleanupSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (int signal : kCleanupSignals) {
		struct sigaction old{};
		if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			::sigaction(signal, &action, nullptr);
	}
}

// Linking an unnamed file to a name goes through /proc/self/fd: linkat with
// AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH, which ordinary users lack.
// Without /proc, outputs are named from the start.
bool CanNameUnnamedFiles()
{
	static const bool can = ::access("/proc/self/fd", X_OK) == 0;
	return can;
}

std::string DescriptorPath(int fd)
{
	return "/proc/self/fd/" + std::to_string(fd);
}

// A hidden name in `folder` that no output is likely to have: short, so
// that a final name of up to 255 bytes still has room beside it.
std::string TemporaryName(const std::string& folder)
{
	static std::atomic<uint64> counter{0};
	const uint64 seed = (uint64(::getpid()) << 32) ^ uint64(std::time(nullptr))
		^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
	static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	std::string name = folder + "/.translate-";
	uint64 bits = seed;
	for (int i = 0; i < 8; i++) {
		name += kLetters[bits % 36];
		bits /= 36;
	}
	return name;
}

int WriteAll(int fd, const void* data, size_t length)
{
	const uint8* bytes = static_cast<const uint8*>(data);
	while (length > 0) {
		const ssize_t n = ::write(fd, bytes, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n == 0 ? ENOSPC : errno;
		bytes += n;
		length -= size_t(n);
	}
	return 0;
}

}  // namespace


std::string
ErrnoReason(int error)
{
	const char* text = ::strerrordesc_np(error);
	if (text == nullptr)
		return "error " + std::to_string(error);
	std::string reason = text;
	// "Input/output error" but "file name too long": only a capital that
	// starts a plain word is lowered, never one of an acronym.
	if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z'
		&& !(reason[1] >= 'A' && reason[1] <= 'Z'))
		reason[0] = char(reason[0] - 'A' + 'a');
	return reason;
}


status_t
OpenInput(const std::string& path, std::unique_ptr<BFile>* file, std::string* reason,
	struct stat* identity)
{
	struct stat st;
	if (::stat(path.c_str(), &st) != 0) {
		*reason = ErrnoReason(errno);
		return StatusFromErrno(errno);
	}
	if (!S_ISREG(st.st_mode)) {
		*reason = FileTypeReason(st.st_mode);
		return B_BAD_VALUE;
	}
	// O_NONBLOCK: should the name be swapped for a FIFO after the check,
	// opening it still does not wait for a writer.
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0) {
		*reason = ErrnoReason(errno);
		return StatusFromErrno(errno);
	}
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		*reason = FileTypeReason(st.st_mode);
		::close(fd);
		return B_BAD_VALUE;
	}
	::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	if (identity != nullptr)
		*identity = st;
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


int
TemporaryOutput::Create(const std::string& finalPath)
{
	Discard();
	fFinalPath = finalPath;
	fWriteError = 0;
	const std::string folder = DirectoryName(finalPath);
	if (!sNamedOnly.load(std::memory_order_relaxed) && CanNameUnnamedFiles()) {
		// Mode 0666 under the umask, as any new file.
		fFd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (fFd >= 0)
			return 0;
		// Only a file system (or kernel) without O_TMPFILE falls back.
		if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
			return errno;
	}

	StartInterruptCleanup();
	std::string pattern = folder + "/.translate-XXXXXX";
	fShard = OwnShard();
	{
		TemporaryShard& shard = sShards[fShard];
		std::lock_guard<std::mutex> lock(shard.lock);
		fFd = ::mkostemp(pattern.data(), O_CLOEXEC);
		if (fFd < 0)
			return errno;
		shard.paths.insert(pattern);
	}
	fTemporaryPath = pattern;
	::fchmod(fFd, sCreationMode);
	return 0;
}


int
TemporaryOutput::Write(const void* data, size_t length)
{
	if (fFd < 0)
		return EBADF;
	if (fWriteError == 0)
		fWriteError = WriteAll(fFd, data, length);
	return fWriteError;
}


int
TemporaryOutput::Commit(bool replace, bool sync, bool existing)
{
	if (fFd < 0)
		return EBADF;
	int error = fWriteError;
	// EINVAL: a file that cannot be synchronised (on a special file system)
	// is as safe as it gets.
	if (error == 0 && sync && ::fsync(fFd) != 0 && errno != EINVAL)
		error = errno;
	if (error == 0)
		error = Unnamed() ? CommitUnnamed(replace, existing) : CommitNamed(replace);
	Discard();
	return error;
}


int
TemporaryOutput::CommitUnnamed(bool replace, bool existing)
{
	const std::string self = DescriptorPath(fFd);
	if (!replace || !existing) {
		// A link never replaces: a file that appeared since the caller
		// looked is kept, or replaced below. Where nothing is in the way,
		// naming the output is this one step in the folder.
		if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fFinalPath.c_str(),
				AT_SYMLINK_FOLLOW) == 0)
			return 0;
		if (!replace || errno != EEXIST)
			return errno;
	}
	// Replacing takes a name of its own first, for the rename over the old
	// file; only in that moment does the output have a temporary name.
	StartInterruptCleanup();
	const std::string folder = DirectoryName(fFinalPath);
	TemporaryShard& shard = sShards[OwnShard()];
	std::string name;
	{
		std::lock_guard<std::mutex> lock(shard.lock);
		for (int attempt = 0; ; attempt++) {
			name = TemporaryName(folder);
			if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
					AT_SYMLINK_FOLLOW) == 0)
				break;
			if (errno != EEXIST || attempt == 100)
				return errno;
		}
		shard.paths.insert(name);
	}
	// Should the cleanup remove the name meanwhile, either the rename has
	// happened (the output is complete under its final name) or it fails.
	int error = 0;
	if (::rename(name.c_str(), fFinalPath.c_str()) != 0) {
		error = errno;
		::unlink(name.c_str());
	}
	std::lock_guard<std::mutex> lock(shard.lock);
	shard.paths.erase(name);
	return error;
}


int
TemporaryOutput::CommitNamed(bool replace)
{
	// Closed first: a file system that reports write errors only at close
	// (NFS) has them seen before the file takes its name.
	const int fd = fFd;
	fFd = -1;
	if (::close(fd) != 0 && errno != EINTR)
		return errno;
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
	const int error = result == 0 ? 0 : errno;
	if (error != 0)
		::unlink(fTemporaryPath.c_str());
	Unregister();
	return error;
}


void
TemporaryOutput::Discard()
{
	if (fFd >= 0) {
		::close(fFd);
		fFd = -1;
	}
	if (fTemporaryPath.empty())
		return;
	::unlink(fTemporaryPath.c_str());
	Unregister();
}


void
TemporaryOutput::Unregister()
{
	TemporaryShard& shard = sShards[fShard];
	{
		std::lock_guard<std::mutex> lock(shard.lock);
		shard.paths.erase(fTemporaryPath);
	}
	fTemporaryPath.clear();
}


void
UseNamedOutputsOnly(bool namedOnly)
{
	sNamedOnly.store(namedOnly, std::memory_order_relaxed);
}


int
WriteToStandardOutput(const void* data, size_t length)
{
	return WriteAll(STDOUT_FILENO, data, length);
}


std::string
StandardOutputReason(int error)
{
	return error == EBADF ? "standard output is closed" : ErrnoReason(error);
}


int
ReadAll(int fd, size_t limit, std::string* bytes)
{
	bytes->clear();
	char chunk[65536];
	for (;;) {
		const ssize_t n = ::read(fd, chunk, sizeof chunk);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno;
		if (n == 0)
			return 0;
		if (size_t(n) > limit - bytes->size())
			return EFBIG;
		bytes->append(chunk, size_t(n));
	}
}


int
MakeFolders(const std::string& path)
{
	if (IsDirectory(path))
		return 0;
	const std::string parent = DirectoryName(path);
	if (parent != path && BaseName(path) != "..") {
		const int error = MakeFolders(parent);
		if (error != 0)
			return error;
	}
	if (::mkdir(path.c_str(), 0777) == 0)
		return 0;
	const int error = errno;
	// Made meanwhile by another run, or there already as something else.
	if (error == EEXIST)
		return IsDirectory(path) ? 0 : ENOTDIR;
	return error;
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


int
ListNames(const std::string& folder, std::unordered_set<std::string>* names)
{
	names->clear();
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr)
		return errno;
	int error = 0;
	for (;;) {
		errno = 0;
		const dirent* entry = ::readdir(dir);
		if (entry == nullptr) {
			error = errno;
			break;
		}
		const char* name = entry->d_name;
		if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
			names->insert(name);
	}
	::closedir(dir);
	return error;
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
	EscapeName(path, [&out](const char* text, size_t size) { out.append(text, size); });
	return out;
}

}  // namespace host
