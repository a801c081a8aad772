// Output files that are whole or absent, on every file system: an output
// has no name until it is complete, and never takes one over an existing
// file unless asked to.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include <SupportDefs.h>

namespace host {

// An output file in the making. Create() opens it in the destination's
// folder, without a name where the file system can do that (O_TMPFILE),
// else under a hidden temporary name (see TemporaryWriter); the caller
// writes to it; Commit() gives it its final name. Until then nothing exists
// under the final name. An unnamed output vanishes with the process however
// it ends, even by SIGKILL or a power cut; a named one is removed by the
// destructor, by SIGINT, SIGTERM or SIGHUP, and, should the process die
// otherwise, by the next batch into its folder (RemoveStaleTemporaries).
//
// Where the file system refuses what the usual way needs (FAT and exFAT,
// many FUSE and network file systems: no O_TMPFILE, no hard links, no
// renameat2(RENAME_NOREPLACE)), the output is named first and, where it
// must not replace a file, takes its final name by an exclusive create of
// that name and a rename over it: for the moment between the two, the final
// name shows an empty file.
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
	int CreateNamed(const std::string& folder);
	int CommitUnnamed(bool replace, bool existing, bool sync);
	int CommitNamed(bool replace);
	int NameUnnamed(bool sync);
	void Discard();
	void Unregister();

	int fFd = -1;
	int fWriteError = 0;
	std::string fFinalPath;
	std::string fTemporaryPath;  // a named output's
	unsigned fShard = 0;         // where fTemporaryPath is registered
};

// For tests: the file layer is refused what FAT and exFAT refuse, with the
// errors they give, so that the fallbacks run as they run there.
struct FileSystemRefusals {
	bool unnamedFiles = false;      // open(O_TMPFILE): EOPNOTSUPP
	bool links = false;             // link, linkat: EPERM
	bool noReplaceRenames = false;  // renameat2(RENAME_NOREPLACE): EINVAL
	bool descriptorLinks = false;   // linkat(AT_EMPTY_PATH): ENOENT, as before Linux 6.10
};
void RefuseAsFileSystemsDo(const FileSystemRefusals& refusals);

// The permission bits a new file gets under the process's umask.
void RememberCreationMode();

// The process that made a named temporary, as its name tells: enough for a
// later run to know whether that process is gone. A temporary is named
// .stconvert-MACHINE-BOOT-NAMESPACE-PID-START-UNIQUE, the first three from
// /etc/machine-id, the kernel's boot id and the process's pid namespace,
// START the process's start in clock ticks since boot; all in hexadecimal,
// 0 where the system does not tell.
struct TemporaryWriter {
	uint64 machine = 0;
	uint64 boot = 0;
	uint64 pidNamespace = 0;
	uint64 pid = 0;
	uint64 start = 0;
};

// This process.
TemporaryWriter ThisWriter();
// The name of a temporary of `writer`, without its folder.
std::string TemporaryNameOf(const TemporaryWriter& writer, const std::string& unique);
// Whether `name` is a temporary's name; its writer.
bool ParseTemporaryName(const std::string& name, TemporaryWriter* writer);

// Whether the temporary `name` was left behind by a process that is gone:
// one of an earlier boot of this machine, or one of this boot and pid
// namespace that no longer runs (its pid is free, or taken by a process
// that started later). A temporary of another machine or container, or of a
// process that cannot be looked at, is never taken for stale: it may be a
// live run's.
bool IsStaleTemporary(const std::string& name);

// Removes from `folder` the stale temporaries among `names` (the folder's
// entries): how many.
size_t RemoveStaleTemporaries(const std::string& folder,
	const std::vector<std::string>& names);

}  // namespace host
