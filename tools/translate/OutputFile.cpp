#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "Files.h"

namespace host {

namespace {

mode_t sCreationMode = 0644;

std::atomic<bool> sRefuseUnnamed{false};
std::atomic<bool> sRefuseLinks{false};
std::atomic<bool> sRefuseNoReplace{false};
std::atomic<bool> sRefuseDescriptorLinks{false};
// Set once the kernel has refused to link a descriptor (below): every later
// output goes by /proc at once.
std::atomic<bool> sDescriptorLinksRefused{false};

constexpr char kTemporaryPrefix[] = ".stconvert-";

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
// The process whose cleanup thread reads sWake.
std::atomic<pid_t> sCleanupIn{0};

void OnCleanupSignal(int signal)
{
	// A child forked since, which made no temporary of its own: it has no
	// cleanup thread, and the pipe it inherited leads to its parent's.
	if (::getpid() != sCleanupIn.load(std::memory_order_relaxed)) {
		std::signal(signal, SIG_DFL);
		::raise(signal);
		return;
	}
	const int saved = errno;
	const unsigned char number = static_cast<unsigned char>(signal);
	if (::write(sWake[1], &number, 1) < 0) {
		// The pipe is full: a signal is already on its way.
	}
	errno = saved;
}

// Ends the process by the signal that asked, once its temporaries are
// gone, so that whoever waits for it sees that signal.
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
	const pid_t self = ::getpid();
	if (sCleanupIn.load(std::memory_order_acquire) == self)
		return;
	std::lock_guard<std::mutex> lock(startLock);
	if (sCleanupIn.load(std::memory_order_relaxed) == self)
		return;
	struct Started {
		pid_t self;
		~Started() { sCleanupIn.store(self, std::memory_order_release); }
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

// An unnamed file is linked to its name by its descriptor (linkat with
// AT_EMPTY_PATH). Kernels before 6.10 allow that only with
// CAP_DAC_READ_SEARCH, and refuse anyone else with ENOENT; there the link
// goes through the file's name in /proc/self/fd, which needs no privilege.
// Without /proc on such a kernel, outputs are named from the start. The
// descriptor is tried first because a process's first look at its own /proc
// entries costs more than the rest of the commit here (30-40 µs).
bool CanNameByProc()
{
	static const bool can = ::access("/proc/self/fd", X_OK) == 0;
	return can;
}

bool CanNameUnnamedFiles()
{
	return !sDescriptorLinksRefused.load(std::memory_order_relaxed) || CanNameByProc();
}

std::string DescriptorPath(int fd)
{
	return "/proc/self/fd/" + std::to_string(fd);
}

// --- The calls that file systems refuse, and the errors they refuse them with

int OpenUnnamed(const std::string& folder)
{
	if (sRefuseUnnamed.load(std::memory_order_relaxed)) {
		errno = EOPNOTSUPP;
		return -1;
	}
	// Mode 0666 under the umask, as any new file; readable, so that it can
	// be copied where it cannot be linked.
	return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// A kernel without O_TMPFILE takes the flag for O_DIRECTORY (EISDIR); a file
// system without it says EOPNOTSUPP, some EINVAL.
bool RefusesUnnamed(int error)
{
	return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int LinkFollowing(const std::string& from, const std::string& to)
{
	if (sRefuseLinks.load(std::memory_order_relaxed)) {
		errno = EPERM;
		return -1;
	}
	return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

// FAT and exFAT have no hard links (EPERM); FUSE file systems without them
// say ENOSYS or EOPNOTSUPP.
bool RefusesLinks(int error)
{
	return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

// Links the unnamed file `fd` to `to`, by the descriptor where the kernel
// allows it, else by its name in /proc. ENOENT from the descriptor's link
// is the refusal of an older kernel, or a folder that is gone: the link by
// name tells which, and says the error of a folder that is gone. Where
// neither can be had, the link is refused as by a file system without them
// (EPERM), and the caller copies the file into a named one.
int LinkUnnamed(int fd, const std::string& to)
{
	if (!sDescriptorLinksRefused.load(std::memory_order_relaxed)) {
		int result;
		if (sRefuseLinks.load(std::memory_order_relaxed)) {
			errno = EPERM;
			result = -1;
		} else if (sRefuseDescriptorLinks.load(std::memory_order_relaxed)) {
			errno = ENOENT;
			result = -1;
		} else {
			result = ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
		}
		if (result == 0 || errno != ENOENT)
			return result;
	}
	if (!CanNameByProc()) {
		sDescriptorLinksRefused.store(true, std::memory_order_relaxed);
		errno = EPERM;
		return -1;
	}
	const int result = LinkFollowing(DescriptorPath(fd), to);
	if (result == 0)
		sDescriptorLinksRefused.store(true, std::memory_order_relaxed);
	return result;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
	if (sRefuseNoReplace.load(std::memory_order_relaxed)) {
		errno = EINVAL;
		return -1;
	}
	return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

// A file system without the flag says EINVAL (FUSE, NFS, FAT before Linux
// 6.0), an old kernel ENOSYS.
bool RefusesNoReplace(int error)
{
	return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// --- Temporary names

// The first kilobyte of a small file of the system, or empty.
std::string ReadSmall(const std::string& path)
{
	char buffer[1024];
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return std::string();
	const ssize_t n = ::read(fd, buffer, sizeof buffer);
	::close(fd);
	return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The first 12 hexadecimal digits of an identifier (machine-id, boot_id):
// 48 bits, which two machines share by chance once in 2^48.
uint64 HexPrefix(const std::string& text)
{
	uint64 value = 0;
	int digits = 0;
	for (char c : text) {
		int digit;
		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if (c >= 'a' && c <= 'f')
			digit = c - 'a' + 10;
		else if (c == '-')
			continue;
		else
			break;
		value = (value << 4) | uint64(digit);
		if (++digits == 12)
			break;
	}
	return digits == 12 ? value : 0;
}

// When process `pid` started, in clock ticks since boot (the 22nd field of
// its stat file); 0 when it cannot be read.
uint64 StartOf(uint64 pid)
{
	const std::string stat = ReadSmall("/proc/" + std::to_string(pid) + "/stat");
	const size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return 0;
	// Fields 3 to 21 come between the command's name and the start.
	size_t at = close + 1;
	for (int field = 3; field <= 22; field++) {
		while (at < stat.size() && stat[at] == ' ')
			at++;
		if (field == 22)
			return std::strtoull(stat.c_str() + at, nullptr, 10);
		while (at < stat.size() && stat[at] != ' ')
			at++;
	}
	return 0;
}


TemporaryWriter ReadThisWriter()
{
	TemporaryWriter writer;
	writer.machine = HexPrefix(ReadSmall("/etc/machine-id"));
	writer.boot = HexPrefix(ReadSmall("/proc/sys/kernel/random/boot_id"));
	char link[64];
	const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
	if (n > 0) {
		link[n] = '\0';
		// "pid:[4026531836]"
		if (const char* open = std::strchr(link, '['))
			writer.pidNamespace = std::strtoull(open + 1, nullptr, 10);
	}
	writer.pid = uint64(::getpid());
	writer.start = StartOf(writer.pid);
	return writer;
}

// A part of a name no other temporary of this process has now.
std::string UniquePart()
{
	static std::atomic<uint64> counter{0};
	uint64 bits = (uint64(std::time(nullptr)) << 20)
		^ (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
	static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	std::string unique;
	for (int i = 0; i < 6; i++) {
		unique += kLetters[bits % 36];
		bits /= 36;
	}
	return unique;
}

bool ParseHex(const std::string& text, size_t* at, uint64* value)
{
	size_t digits = 0;
	*value = 0;
	for (; *at < text.size() && digits < 16; (*at)++, digits++) {
		const char c = text[*at];
		int digit;
		if (c >= '0' && c <= '9')
			digit = c - '0';
		else if (c >= 'a' && c <= 'f')
			digit = c - 'a' + 10;
		else
			break;
		*value = (*value << 4) | uint64(digit);
	}
	return digits > 0;
}

// EINVAL: a file that cannot be synchronised (on a special file system)
// is as safe as it gets.
int Sync(int fd)
{
	return ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
}

}  // namespace


TemporaryWriter
ThisWriter()
{
	// Once a thread; again in a child forked since.
	thread_local TemporaryWriter writer;
	if (writer.pid != uint64(::getpid()))
		writer = ReadThisWriter();
	return writer;
}


std::string
TemporaryNameOf(const TemporaryWriter& writer, const std::string& unique)
{
	char name[160];
	std::snprintf(name, sizeof name, "%s%llx-%llx-%llx-%llx-%llx-%s", kTemporaryPrefix,
		static_cast<unsigned long long>(writer.machine),
		static_cast<unsigned long long>(writer.boot),
		static_cast<unsigned long long>(writer.pidNamespace),
		static_cast<unsigned long long>(writer.pid),
		static_cast<unsigned long long>(writer.start), unique.c_str());
	return name;
}


bool
ParseTemporaryName(const std::string& name, TemporaryWriter* writer)
{
	const size_t prefix = sizeof kTemporaryPrefix - 1;
	if (name.compare(0, prefix, kTemporaryPrefix) != 0)
		return false;
	size_t at = prefix;
	uint64* fields[] = {&writer->machine, &writer->boot, &writer->pidNamespace, &writer->pid,
		&writer->start};
	for (uint64* field : fields) {
		if (!ParseHex(name, &at, field) || at >= name.size() || name[at] != '-')
			return false;
		at++;
	}
	if (at == name.size())
		return false;
	for (; at < name.size(); at++) {
		const char c = name[at];
		if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
			return false;
	}
	return true;
}


bool
IsStaleTemporary(const std::string& name)
{
	TemporaryWriter writer;
	if (!ParseTemporaryName(name, &writer))
		return false;
	const TemporaryWriter self = ThisWriter();
	if (writer.boot != 0 && writer.boot == self.boot && writer.pidNamespace != 0
		&& writer.pidNamespace == self.pidNamespace) {
		if (writer.pid == 0 || writer.pid > uint64(INT_MAX))
			return false;
		// EPERM: another user's process, alive.
		if (::kill(pid_t(writer.pid), 0) != 0 && errno == ESRCH)
			return true;
		const uint64 start = StartOf(writer.pid);
		return start != 0 && writer.start != 0 && start != writer.start;
	}
	// Every process of an earlier boot is gone.
	return writer.machine != 0 && writer.machine == self.machine && writer.boot != 0
		&& self.boot != 0 && writer.boot != self.boot;
}


size_t
RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names)
{
	size_t removed = 0;
	for (const std::string& name : names) {
		if (name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) == 0
			&& IsStaleTemporary(name) && ::unlink((folder + "/" + name).c_str()) == 0)
			removed++;
	}
	return removed;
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
	if (CanNameUnnamedFiles()) {
		fFd = OpenUnnamed(folder);
		if (fFd >= 0)
			return 0;
		// Only a file system (or kernel) without O_TMPFILE falls back.
		if (!RefusesUnnamed(errno))
			return errno;
	}
	return CreateNamed(folder);
}


int
TemporaryOutput::CreateNamed(const std::string& folder)
{
	StartInterruptCleanup();
	fShard = OwnShard();
	const TemporaryWriter writer = ThisWriter();
	TemporaryShard& shard = sShards[fShard];
	std::lock_guard<std::mutex> lock(shard.lock);
	for (int attempt = 0; ; attempt++) {
		std::string path = folder + "/" + TemporaryNameOf(writer, UniquePart());
		fFd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
		if (fFd >= 0) {
			shard.paths.insert(path);
			fTemporaryPath = std::move(path);
			break;
		}
		if (errno != EEXIST || attempt == 100)
			return errno;
	}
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
	if (error == 0 && sync)
		error = Sync(fFd);
	if (error == 0 && Unnamed()) {
		error = CommitUnnamed(replace, existing, sync);
		// Copied into a named temporary, where it could not be linked.
		if (error == 0 && fFd >= 0)
			error = CommitNamed(replace);
	} else if (error == 0) {
		error = CommitNamed(replace);
	}
	Discard();
	return error;
}


int
TemporaryOutput::CommitUnnamed(bool replace, bool existing, bool sync)
{
	if (!replace || !existing) {
		// A link never replaces: a file that appeared since the caller
		// looked is kept, or replaced below. Where nothing is in the way,
		// naming the output is this one step in the folder.
		if (LinkUnnamed(fFd, fFinalPath) == 0) {
			::close(fFd);
			fFd = -1;
			return 0;
		}
		if (RefusesLinks(errno))
			return NameUnnamed(sync);
		if (!replace || errno != EEXIST)
			return errno;
	}
	// Replacing takes a name of its own first, for the rename over the old
	// file; only in that moment does the output have a temporary name.
	StartInterruptCleanup();
	const std::string folder = DirectoryName(fFinalPath);
	const TemporaryWriter writer = ThisWriter();
	TemporaryShard& shard = sShards[OwnShard()];
	std::string name;
	bool refused = false;
	{
		std::lock_guard<std::mutex> lock(shard.lock);
		for (int attempt = 0; ; attempt++) {
			name = folder + "/" + TemporaryNameOf(writer, UniquePart());
			if (LinkUnnamed(fFd, name) == 0)
				break;
			refused = RefusesLinks(errno);
			if (refused)
				break;
			if (errno != EEXIST || attempt == 100)
				return errno;
		}
		if (!refused)
			shard.paths.insert(name);
	}
	if (refused)
		return NameUnnamed(sync);
	::close(fFd);
	fFd = -1;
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
TemporaryOutput::NameUnnamed(bool sync)
{
	// The file system makes unnamed files but cannot link them: the bytes
	// go into a named temporary, which takes the final name as any does.
	const int unnamed = fFd;
	fFd = -1;
	int error = CreateNamed(DirectoryName(fFinalPath));
	char chunk[65536];
	for (off_t at = 0; error == 0; ) {
		const ssize_t n = ::pread(unnamed, chunk, sizeof chunk, at);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			error = n < 0 ? errno : 0;
			break;
		}
		error = WriteAll(fFd, chunk, size_t(n));
		at += n;
	}
	::close(unnamed);
	if (error == 0 && sync)
		error = Sync(fFd);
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
		// that, a hard link fails on the existing name, or, where it has no
		// hard links either, the exclusive create of the final name does.
		// Only then is the rename over that empty file safe.
		result = RenameNoReplace(fTemporaryPath, fFinalPath);
		if (result != 0 && RefusesNoReplace(errno)) {
			result = LinkFollowing(fTemporaryPath, fFinalPath);
			if (result == 0) {
				::unlink(fTemporaryPath.c_str());
			} else if (RefusesLinks(errno)) {
				const int placeholder = ::open(fFinalPath.c_str(),
					O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
				result = placeholder < 0 ? -1 : 0;
				if (placeholder >= 0) {
					::close(placeholder);
					result = ::rename(fTemporaryPath.c_str(), fFinalPath.c_str());
					if (result != 0) {
						const int error = errno;
						::unlink(fFinalPath.c_str());
						errno = error;
					}
				}
			}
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
RefuseAsFileSystemsDo(const FileSystemRefusals& refusals)
{
	sRefuseUnnamed.store(refusals.unnamedFiles, std::memory_order_relaxed);
	sRefuseLinks.store(refusals.links, std::memory_order_relaxed);
	sRefuseNoReplace.store(refusals.noReplaceRenames, std::memory_order_relaxed);
	sRefuseDescriptorLinks.store(refusals.descriptorLinks, std::memory_order_relaxed);
	sDescriptorLinksRefused.store(false, std::memory_order_relaxed);
}


void
RememberCreationMode()
{
	const mode_t mask = ::umask(0);
	::umask(mask);
	sCreationMode = 0666 & ~mask;
}

}  // namespace host
