/*
 * Decides what may be opened or replaced and makes the folders for outputs, turning failures into
 * errno values or statuses with words for a report. A batch first calls Look for its folders from
 * one thread. MayHold then answers from the folded names without touching the disk, and where it
 * says true the caller has reason to ask LookAtOutput. Make creates a folder once an output is
 * ready, from any thread. That order matters, because the map of folders is read without a lock
 * and must no longer grow by then.
 */
#include "Files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <wctype.h>

#include <TranslatorAddOn.h>

#include "OutputFile.h"

namespace host {

namespace {

// The code is not checked, so the caller must pass a valid one. U+00E9 is below 0x800 and becomes
// 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void AppendUtf8(uint32 code, std::string* out)
{
	if (code < 0x80) {
		*out += char(code);
	} else if (code < 0x800) {
		*out += char(0xC0 | (code >> 6));
		*out += char(0x80 | (code & 0x3F));
	} else if (code < 0x10000) {
		*out += char(0xE0 | (code >> 12));
		*out += char(0x80 | ((code >> 6) & 0x3F));
		*out += char(0x80 | (code & 0x3F));
	} else {
		*out += char(0xF0 | (code >> 18));
		*out += char(0x80 | ((code >> 12) & 0x3F));
		*out += char(0x80 | ((code >> 6) & 0x3F));
		*out += char(0x80 | (code & 0x3F));
	}
}

// Whether the link `path`, hop by hop, reaches a link of /proc (the links
// of /proc/self/fd name open files, not paths): the first such hop.
bool LeadsIntoProc(std::string path, std::string* hop)
{
	struct stat proc;
	// This supplies the device number of the mounted /proc; where there is none, no link can lead
	// into it.
	if (::stat("/proc/self", &proc) != 0)
		return false;
	// The bound ends a ring of links, which would otherwise be followed for ever.
	for (int hops = 0; hops < 40; hops++) {
		struct stat st;
		if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return false;
		// lstat gives the device the link itself lives on, not that of its target, so a match
		// means that this hop is an entry of /proc.
		if (st.st_dev == proc.st_dev) {
			*hop = path;
			return true;
		}
		char target[4096];
		// readlink does not terminate what it writes, hence the byte kept free for the NUL.
		const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
		if (n <= 0)
			return false;
		target[n] = '\0';
		// A relative target counts from the folder of the link, not from the working directory:
		// "b" read from "x/a" becomes "x/b".
		path = target[0] == '/' ? std::string(target) : DirectoryName(path) + "/" + target;
	}
	return false;
}

}  // namespace


const char*
FileTypeReason(mode_t mode)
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


int
WriteAll(int fd, const void* data, size_t length)
{
	const uint8* bytes = static_cast<const uint8*>(data);
	while (length > 0) {
		const ssize_t n = ::write(fd, bytes, length);
		if (n < 0 && errno == EINTR)
			continue;
		// A write that takes nothing sets no errno and would repeat endlessly, so it ends the loop
		// as a full device.
		if (n <= 0)
			return n == 0 ? ENOSPC : errno;
		bytes += n;
		length -= size_t(n);
	}
	return 0;
}


std::string
ErrnoReason(int error)
{
	// Unlike strerror, this does not translate the text to the user's locale, and it gives null
	// for an unknown number.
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
	// The type is checked before opening, since merely opening a device can have effects.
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
	// The name may have come to mean something else since stat, so the descriptor itself is asked.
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
		// With no BFile made, nothing else owns the descriptor; otherwise closing it is left to
		// the BFile.
		if (!opened)
			::close(fd);
		*reason = StatusReason(B_NO_MEMORY);
		return B_NO_MEMORY;
	}
	*file = std::move(opened);
	return B_OK;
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


status_t
ReadSource(int fd, BGatheredSource* source, std::string* reason)
{
	return source->ReadAll([fd](void* buffer, size_t size) -> ssize_t {
		// An interrupted read is repeated here, so that a signal does not end the gathering; any
		// other failure goes back as a status in place of a count.
		for (;;) {
			const ssize_t n = ::read(fd, buffer, size);
			if (n >= 0)
				return n;
			if (errno != EINTR)
				return StatusFromErrno(errno);
		}
	}, reason);
}


int
MakeFolders(const std::string& path)
{
	if (IsDirectory(path))
		return 0;
	const std::string parent = DirectoryName(path);
	// The climb stops at "/" and ".", which are their own parents. It also stops at "..": for
	// "x/../y" with x missing, x is not made and mkdir reports the error.
	if (parent != path && BaseName(path) != "..") {
		const int error = MakeFolders(parent);
		if (error != 0)
			return error;
	}
	if (::mkdir(path.c_str(), 0777) == 0)
		return 0;
	// Saved at once, because the stat inside IsDirectory may overwrite errno.
	const int error = errno;
	// Made meanwhile by another run, or there already as something else.
	if (error == EEXIST)
		return IsDirectory(path) ? 0 : ENOTDIR;
	return error;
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
ListNames(const std::string& folder, std::vector<std::string>* names)
{
	names->clear();
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr)
		return errno;
	int error = 0;
	for (;;) {
		// readdir returns null both at the end and on failure; only an errno cleared beforehand
		// tells them apart.
		errno = 0;
		const dirent* entry = ::readdir(dir);
		if (entry == nullptr) {
			error = errno;
			break;
		}
		const char* name = entry->d_name;
		if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
			names->emplace_back(name);
	}
	::closedir(dir);
	return error;
}


int
LookAtOutput(const std::string& path, OutputTarget* target)
{
	*target = OutputTarget();
	struct stat st;
	// ENOTDIR: a part of the path is no folder, which making the folder
	// tells in its own words.
	if (::lstat(path.c_str(), &st) != 0)
		return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
	if (S_ISREG(st.st_mode)) {
		target->kind = OutputTarget::kFile;
		target->target = st;
		return 0;
	}
	// Set ahead of the cases below, which then need just a reason; a link to a regular file sets
	// it back to kFile.
	target->kind = OutputTarget::kOther;
	if (!S_ISLNK(st.st_mode)) {
		target->reason = std::string("exists and ") + (S_ISDIR(st.st_mode)
			? "is a directory" : "is not a regular file");
		return 0;
	}
	// Replacing means renaming over the link; writing through it is what
	// a link to a device or a pipe (/dev/stdout) would ask for, which no
	// rename does: it is refused, as is a link that leads nowhere, and one
	// into /proc, which names an open file (/dev/stdout with standard
	// output redirected to a file) and is no link of the user's to replace.
	std::string magic;
	// This must come before stat, which follows such a link to the open file and would let a
	// regular one pass as replaceable.
	if (LeadsIntoProc(path, &magic)) {
		target->reason = "is a link to an open file (" + Printable(magic)
			+ "), not to a regular file";
		return 0;
	}
	if (::stat(path.c_str(), &st) != 0) {
		target->reason = "is a link that leads nowhere (" + ErrnoReason(errno) + ")";
		return 0;
	}
	if (S_ISREG(st.st_mode)) {
		target->kind = OutputTarget::kFile;
		target->target = st;
		return 0;
	}
	target->reason = std::string("is a link to ") + (S_ISDIR(st.st_mode) ? "a folder"
		: S_ISFIFO(st.st_mode) ? "a pipe" : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
		? "a device" : S_ISSOCK(st.st_mode) ? "a socket" : "something")
		+ ", not to a regular file";
	return 0;
}


void
OutputFolders::Look(const std::string& folder)
{
	// The lookup inserts a null pointer for a new folder, so null means not looked at yet. A
	// folder that could not be read keeps its entry with `listed` false and is not tried again.
	std::unique_ptr<Folder>& entry = fFolders[folder];
	if (entry)
		return;
	entry.reset(new Folder);
	std::vector<std::string> names;
	const int error = ListNames(folder, &names);
	// A missing folder counts as listed with no names, so MayHold answers false for outputs there.
	if (error != 0 && error != ENOENT)
		return;  // not listed: every output there is looked at
	entry->listed = true;
	RemoveStaleTemporaries(folder, names);
	entry->folded.reserve(names.size());
	for (const std::string& name : names)
		entry->folded.insert(FoldCase(name));
}


OutputFolders::Folder*
OutputFolders::Find(const std::string& folder) const
{
	const auto found = fFolders.find(folder);
	return found == fFolders.end() ? nullptr : found->second.get();
}


// Doubt answers true: a folder not looked at or not listed may hold anything. With "a.png" listed,
// "A.PNG" folds alike and gives true as well.
bool
OutputFolders::MayHold(const std::string& output) const
{
	const Folder* folder = Find(DirectoryName(output));
	return folder == nullptr || !folder->listed
		|| folder->folded.count(FoldCase(BaseName(output))) > 0;
}


Outcome
OutputFolders::Make(const std::string& path)
{
	Folder* folder = Find(path);
	// The acquire pairs with the release store below, so finished folders cost no lock.
	if (folder != nullptr && folder->made.load(std::memory_order_acquire))
		return Outcome();
	// One lock serves all folders, as different ones can share missing parents. The flag is read
	// again under it, since another thread may have made the folder during the wait.
	std::lock_guard<std::mutex> lock(fMakeLock);
	if (folder != nullptr && folder->made.load(std::memory_order_relaxed))
		return Outcome();
	const int error = MakeFolders(path);
	// `made` stays false after a failure, so a later call tries again.
	if (error != 0)
		return Outcome::Failure("cannot make folder " + Printable(path) + ": "
			+ ErrnoReason(error));
	if (folder != nullptr)
		folder->made.store(true, std::memory_order_release);
	return Outcome();
}


std::string
FoldCase(const std::string& name)
{
	// Created once and kept for the life of the process, so folding does not depend on the user's
	// locale. If it cannot be had, bytes past ASCII are copied unchanged.
	static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
	std::string folded;
	folded.reserve(name.size());
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name.data());
	for (size_t i = 0; i < name.size(); ) {
		const unsigned char c = bytes[i];
		if (c < 0x80) {
			folded += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
			i++;
			continue;
		}
		const size_t length = Utf8Length(bytes + i, name.size() - i);
		if (length == 0 || utf8 == locale_t(0)) {
			folded += char(c);
			i++;
			continue;
		}
		// The mask strips the length bits of the first byte. For C3 89, 0xC3 & 0x1F is 3 and (3 <<
		// 6) | 9 is U+00C9, which folds to U+00E9.
		uint32 code = c & (0x7F >> length);
		for (size_t k = 1; k < length; k++)
			code = (code << 6) | (bytes[i + k] & 0x3F);
		AppendUtf8(uint32(::towlower_l(wint_t(code), utf8)), &folded);
		// Steps by the length read, as the lower-case form may take a different number of bytes.
		i += length;
	}
	return folded;
}


std::string
BaseName(const std::string& path)
{
	// Trailing slashes are skipped, but a lone "/" is kept: "a/b//" gives "b", while "/" gives an
	// empty name.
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
	// Searching from the last kept character ignores trailing slashes: "a/b/" gives "a", "/a"
	// gives "/" and "a" gives ".".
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
	// Enough for a name without escapes; an escaped byte takes two or four characters, and the
	// string then grows.
	out.reserve(path.size());
	EscapeName(path, [&out](const char* text, size_t size) { out.append(text, size); });
	return out;
}

}  // namespace host
