// The host's dealings with the file system: opening inputs so that no FIFO,
// device or folder is ever read as a picture, looking at what is where an
// output would go, the folders a batch writes into, and names as a report
// line or a file system that folds case sees them. The output files
// themselves are OutputFile.h's.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <File.h>
#include <PictureRoad.h>

#include "Outcome.h"

namespace host {

// An errno value in plain words, as the C library names it, in lower case:
// "file name too long", "read-only file system".
std::string ErrnoReason(int error);

// Opens `path` for reading through the buffered BFile. Only a regular file
// is opened; anything else gives `reason` ("is a directory", "is not a
// regular file") and B_BAD_VALUE, and a file that cannot be opened gives its
// status with the system's reason. Opening never blocks and never has the
// side effects that opening a device can have.
// `identity` (may be null) gets the opened file's status, whose device and
// inode tell whether an output would be this very file.
status_t OpenInput(const std::string& path, std::unique_ptr<BFile>* file,
	std::string* reason, struct stat* identity = nullptr);

// Reads all of `fd` into `source`, as the in-memory road gathers a source:
// never more than the longest picture an add-on reads. Returns B_OK, or
// BGatheredSource::ReadAll's status (B_NO_TRANSLATOR for a source longer
// than any picture, the status of a read that failed) with the roster's
// `reason`.
status_t ReadSource(int fd, BGatheredSource* source, std::string* reason);

// Makes the folder `path` and every missing folder above it. A folder that
// exists already, or that another process makes meanwhile, is taken as it
// is. 0, or the errno of the step that failed (ENOTDIR where a part of the
// path is no folder).
int MakeFolders(const std::string& path);

// True when a file or folder of that name exists (a dangling link counts).
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Writes all of `data` to standard output: 0, or the errno of the write
// that failed.
int WriteToStandardOutput(const void* data, size_t length);
// Why writing standard output failed, in plain words: as ErrnoReason, but
// a closed standard output (EBADF) is called so.
std::string StandardOutputReason(int error);

// Writes all of `data` to `fd`: 0, or the errno of the write that failed
// (ENOSPC for a write that took nothing).
int WriteAll(int fd, const void* data, size_t length);

// Why what has this mode is no file to read or replace: "is a directory",
// "is a pipe, not a regular file", ...
const char* FileTypeReason(mode_t mode);

// The names in `folder` (without "." and ".."): 0, ENOENT for a folder
// that does not exist (and no names), or the errno of the step that failed.
int ListNames(const std::string& folder, std::vector<std::string>* names);

// What is at the path an output would take.
struct OutputTarget {
	enum Kind {
		kNothing,
		kFile,        // a regular file, or a link to one: it may be replaced
		kOther,       // anything else, never replaced: `reason` says what
	} kind = kNothing;
	struct stat target{};   // what a kFile path names, through a link
	std::string reason;     // "is a device, not a regular file", "is a link
	                        // to a pipe, not to a regular file"
};
// 0, or the errno of looking (not ENOENT or ENOTDIR, which are kNothing).
int LookAtOutput(const std::string& path, OutputTarget* target);

// The folders a batch writes into. Each is read once while the batch is
// planned (Look: the names it holds, case folded, and the temporaries that
// runs gone left there removed), and made, parents and all, only once an
// output is ready for it (Make), so that a batch that converts nothing
// makes nothing.
class OutputFolders {
public:
	// From one thread, before any Make: reads `folder` unless read already.
	void Look(const std::string& folder);
	// Whether its folder held a name that folds as `output`'s does, or could
	// not be read: only then need the output path be looked at.
	bool MayHold(const std::string& output) const;
	// From any thread: makes `folder`, looked at or not.
	Outcome Make(const std::string& folder);

private:
	struct Folder {
		bool listed = false;
		std::unordered_set<std::string> folded;
		std::atomic<bool> made{false};
	};
	Folder* Find(const std::string& folder) const;

	std::unordered_map<std::string, std::unique_ptr<Folder>> fFolders;
	std::mutex fMakeLock;
};

// The name as a file system that folds case compares it: letters in lower
// case, by the simple case mapping of Unicode for UTF-8 names (bytes that
// are no UTF-8 stay as they are). FAT, exFAT and the shares of macOS and
// Windows take two names that fold alike for one.
std::string FoldCase(const std::string& name);

// The path's last component, and the folder that holds it ("." for none).
std::string BaseName(const std::string& path);
std::string DirectoryName(const std::string& path);

// The length of the well-formed UTF-8 sequence that `bytes` begin with (of
// `size` bytes at most): 1 to 4, or 0 where they begin none (a stray
// continuation byte, an overlong form, a surrogate, a code past U+10FFFF, a
// sequence cut short).
inline size_t Utf8Length(const unsigned char* bytes, size_t size) noexcept
{
	const unsigned char c = bytes[0];
	if (c < 0x80)
		return 1;
	size_t length;
	uint32 smallest;
	if ((c & 0xE0) == 0xC0) {
		length = 2;
		smallest = 0x80;
	} else if ((c & 0xF0) == 0xE0) {
		length = 3;
		smallest = 0x800;
	} else if ((c & 0xF8) == 0xF0) {
		length = 4;
		smallest = 0x10000;
	} else {
		return 0;
	}
	if (size < length)
		return 0;
	uint32 code = c & (0x7F >> length);
	for (size_t k = 1; k < length; k++) {
		if ((bytes[k] & 0xC0) != 0x80)
			return 0;
		code = (code << 6) | (bytes[k] & 0x3F);
	}
	if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
		return 0;
	return length;
}

// The path as one printable line: control characters (C0, DEL and the C1
// controls U+0080 to U+009F, which some terminals obey), backslashes and
// bytes that are no UTF-8 become escapes (\x0A, \\), so that a file name
// cannot break or forge a report line, nor command the terminal.
std::string Printable(const std::string& path);

// The same, handed to `put(const char*, size_t)` in pieces: nothing is
// allocated here.
template<typename Put>
void EscapeName(const std::string& path, Put&& put)
{
	static const char kDigits[] = "0123456789ABCDEF";
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path.data());
	auto escape = [&](unsigned char c) {
		const char text[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
		if (c == '\\')
			put("\\\\", 2);
		else
			put(text, 4);
	};
	size_t plain = 0;
	for (size_t i = 0; i < path.size(); ) {
		const unsigned char c = bytes[i];
		const size_t length = Utf8Length(bytes + i, path.size() - i);
		const bool control = c < 0x20 || c == 0x7F || c == '\\'
			|| (length == 2 && c == 0xC2 && bytes[i + 1] < 0xA0);
		if (length != 0 && !control) {
			i += length;
			continue;
		}
		put(path.data() + plain, i - plain);
		const size_t escaped = length == 0 ? 1 : length;
		for (size_t k = 0; k < escaped; k++)
			escape(bytes[i + k]);
		i += escaped;
		plain = i;
	}
	put(path.data() + plain, path.size() - plain);
}

}  // namespace host
