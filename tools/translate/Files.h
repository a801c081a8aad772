// The host's dealings with the file system: opening inputs so that no FIFO,
// device or folder is ever read as a picture, and writing outputs so that a
// failed or interrupted conversion never leaves a partial or clobbered file.
#pragma once

#include <memory>
#include <string>

#include <File.h>

namespace host {

// Opens `path` for reading through the buffered BFile. Only a regular file
// is opened; anything else gives `reason` ("is a directory", "is not a
// regular file") and B_BAD_VALUE, and a file that cannot be opened gives its
// status. Opening never blocks and never has the side effects that opening a
// device can have.
status_t OpenInput(const std::string& path, std::unique_ptr<BFile>* file,
	std::string* reason);

// An output file in the making. Create() makes a hidden temporary file in
// the destination's folder; the caller writes to Stream(); Commit() flushes
// it and renames it into place. Until then nothing exists under the final
// name, and a TemporaryOutput that is destroyed without a commit, or a
// process ended by SIGINT, SIGTERM or SIGHUP, removes its temporary file.
class TemporaryOutput {
public:
	TemporaryOutput() = default;
	~TemporaryOutput();
	TemporaryOutput(const TemporaryOutput&) = delete;
	TemporaryOutput& operator=(const TemporaryOutput&) = delete;

	status_t Create(const std::string& finalPath);
	BPositionIO* Stream() { return fFile.get(); }
	// `replace`: an existing file under the final name is replaced;
	// otherwise it is kept and the result is B_FILE_EXISTS. `sync`: the
	// data reach the disk before the rename, so that not even a crash of
	// the machine can leave an empty file under the final name. Without it
	// a failed or interrupted conversion still leaves nothing behind.
	status_t Commit(bool replace, bool sync = false);

private:
	void Discard();

	std::string fFinalPath;
	std::string fTemporaryPath;
	std::unique_ptr<BFile> fFile;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread it starts afterwards) and starts a thread that waits for them,
// removes every temporary output that exists at that moment, and then ends
// the process by the same signal. Call once, before starting other threads.
void InstallInterruptCleanup();

// The permission bits a new file gets under the process's umask.
void RememberCreationMode();

// True when a file or folder of that name exists (a dangling link counts).
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Writes all of `data` to standard output: B_OK, or the status of the write
// that failed.
status_t WriteToStandardOutput(const void* data, size_t length);

// True for a regular file or a symbolic link: what an output may replace.
bool IsReplaceable(const std::string& path);

// The path's last component, and the folder that holds it ("." for none).
std::string BaseName(const std::string& path);
std::string DirectoryName(const std::string& path);

// The path as one printable line: control characters and backslashes become
// escapes, so that a file name cannot break or forge a report line.
std::string Printable(const std::string& path);

}  // namespace host
