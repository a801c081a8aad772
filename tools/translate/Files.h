// The host's dealings with the file system: opening inputs so that no FIFO,
// device or folder is ever read as a picture, and writing outputs so that a
// failed, interrupted or killed conversion never leaves a partial or
// clobbered file.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

#include <File.h>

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

// Reads all of `fd` into `bytes`, refusing more than `limit` bytes: 0, EFBIG
// when there is more, or the errno of the read that failed.
int ReadAll(int fd, size_t limit, std::string* bytes);

// Makes the folder `path` and every missing folder above it. A folder that
// exists already, or that another process makes meanwhile, is taken as it
// is. 0, or the errno of the step that failed (ENOTDIR where a part of the
// path is no folder).
int MakeFolders(const std::string& path);

// An output file in the making. Create() opens it in the destination's
// folder, without a name where the file system can do that (O_TMPFILE),
// else under a short hidden temporary name; the caller writes to it;
// Commit() gives it its final name. Until then nothing exists under the
// final name. An unnamed output vanishes with the process however it ends,
// even by SIGKILL or a power cut; a named one is removed by the destructor,
// and by SIGINT, SIGTERM or SIGHUP (see below).
//
// Every call returns 0 or the errno of the step that failed.
class TemporaryOutput {
public:
	TemporaryOutput() = default;
	~TemporaryOutput();
	TemporaryOutput(const TemporaryOutput&) = delete;
	TemporaryOutput& operator=(const TemporaryOutput&) = delete;

	int Create(const std::string& finalPath);
	// Writes all of `data`. The first failure is kept: Commit returns it and
	// names nothing.
	int Write(const void* data, size_t length);
	// `replace`: an existing file under the final name is replaced;
	// otherwise it is kept and the result is EEXIST. `sync`: the data reach
	// the disk before the file takes its name, so that not even a crash of
	// the machine can leave an empty file under the final name. Whatever
	// fails, nothing is left behind. `existing`: whether the caller saw a
	// file under the final name; it only orders the steps (replacing
	// begins with a temporary name, a new name is linked at once), and a
	// file that came or went since is handled all the same.
	int Commit(bool replace, bool sync = false, bool existing = true);

	// Whether this output has no name until Commit (O_TMPFILE).
	bool Unnamed() const { return fFd >= 0 && fTemporaryPath.empty(); }

private:
	int CommitUnnamed(bool replace, bool existing);
	int CommitNamed(bool replace);
	void Discard();
	void Unregister();

	int fFd = -1;
	int fWriteError = 0;
	std::string fFinalPath;
	std::string fTemporaryPath;  // a named output's
	unsigned fShard = 0;         // where fTemporaryPath is registered
};

// For tests: outputs are made as on a file system without O_TMPFILE.
void UseNamedOutputsOnly(bool namedOnly);

// The permission bits a new file gets under the process's umask.
void RememberCreationMode();

// True when a file or folder of that name exists (a dangling link counts).
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Writes all of `data` to standard output: 0, or the errno of the write
// that failed.
int WriteToStandardOutput(const void* data, size_t length);
// Why writing standard output failed, in plain words: as ErrnoReason, but
// a closed standard output (EBADF) is called so.
std::string StandardOutputReason(int error);

// The names in `folder` (without "." and ".."): 0, ENOENT for a folder
// that does not exist (and no names), or the errno of the step that failed.
int ListNames(const std::string& folder, std::unordered_set<std::string>* names);

// True for a regular file or a symbolic link: what an output may replace.
bool IsReplaceable(const std::string& path);

// The path's last component, and the folder that holds it ("." for none).
std::string BaseName(const std::string& path);
std::string DirectoryName(const std::string& path);

// The path as one printable line: control characters and backslashes become
// escapes, so that a file name cannot break or forge a report line.
std::string Printable(const std::string& path);

// The same, handed to `put(const char*, size_t)` in pieces: nothing is
// allocated here.
template<typename Put>
void EscapeName(const std::string& path, Put&& put)
{
	static const char kDigits[] = "0123456789ABCDEF";
	size_t plain = 0;
	for (size_t i = 0; i < path.size(); i++) {
		const unsigned char c = static_cast<unsigned char>(path[i]);
		if (c >= 0x20 && c != 0x7F && c != '\\')
			continue;
		put(path.data() + plain, i - plain);
		const char escape[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
		if (c == '\\')
			put("\\\\", 2);
		else
			put(escape, 4);
		plain = i + 1;
	}
	put(path.data() + plain, path.size() - plain);
}

}  // namespace host
