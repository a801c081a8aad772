#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "Conversion.h"
#include "Files.h"

namespace host {

namespace {

// The folders and files a plan holds already, by device and inode.
using Identities = std::set<std::pair<dev_t, ino_t>>;

bool FirstTime(Identities* seen, const struct stat& st)
{
	return seen->insert({st.st_dev, st.st_ino}).second;
}

// An entry found in a folder, and the status of what it names (through a
// link), which tells the plan whether it is a file and whether it was met
// before.
struct Found {
	std::string path;
	struct stat st{};
	// kSpecial: a pipe, device or socket, or a link to one.
	enum { kUnknown, kFile, kDangling, kSpecial, kOther } kind = kUnknown;
};

// Looks at one entry: a file, a link to one, a dangling or looping link, a
// pipe, device or socket (or a link to one), or a folder. ENOENT (removed
// since its folder was read) is no problem; any other failure is one
// problem line (a path longer than the system takes).
void LookAt(Found* entry, std::string* problem)
{
	struct stat& st = entry->st;
	entry->kind = Found::kOther;
	if (::lstat(entry->path.c_str(), &st) != 0) {
		if (errno != ENOENT)
			*problem = Printable(entry->path) + ": " + ErrnoReason(errno);
		st = {};  // nothing to walk into
		return;
	}
	if (S_ISLNK(st.st_mode)) {
		if (::stat(entry->path.c_str(), &st) != 0)
			entry->kind = Found::kDangling;
		else if (!S_ISDIR(st.st_mode))
			entry->kind = S_ISREG(st.st_mode) ? Found::kFile : Found::kSpecial;
		else
			st = {};  // a link to a folder is not walked into
		return;
	}
	if (S_ISREG(st.st_mode))
		entry->kind = Found::kFile;
	else if (!S_ISDIR(st.st_mode))
		entry->kind = Found::kSpecial;
}

// A problem line of a walk, and how many entries had been found before it.
using Problem = std::pair<size_t, std::string>;

// Adds the entries of `folder` to `found` in name order, and with
// `recursive` those of its subfolders. Links to files are read as those
// files; links to folders are not followed, and no folder is walked twice
// (a bind mount of a folder inside itself), so that no walk can loop. An
// entry that the folder says is a plain file or a link is looked at later
// (LookAt), so that those look-ups can be made on all threads at once;
// only where the folder does not tell, and for folders, it is looked at
// here.
void Walk(const std::string& folder, bool recursive, Identities* seen,
	std::vector<Found>* found, std::vector<Problem>* problems)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr) {
		problems->push_back({found->size(),
			Printable(folder) + ": cannot read folder: " + ErrnoReason(errno)});
		return;
	}
	struct stat self;
	if (::fstat(::dirfd(dir), &self) == 0 && !FirstTime(seen, self)) {
		::closedir(dir);
		return;
	}
	std::vector<std::pair<std::string, unsigned char>> names;
	errno = 0;
	while (const dirent* entry = ::readdir(dir)) {
		const char* name = entry->d_name;
		if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
			names.emplace_back(name, entry->d_type);
		errno = 0;
	}
	if (errno != 0)
		problems->push_back({found->size(),
			Printable(folder) + ": cannot read folder: " + ErrnoReason(errno)});
	::closedir(dir);
	std::sort(names.begin(), names.end());
	const std::string prefix = folder.back() == '/' ? folder : folder + "/";
	for (const auto& [name, type] : names) {
		Found entry;
		entry.path = prefix + name;
		if (type == DT_REG || type == DT_LNK) {
			found->push_back(std::move(entry));
			continue;
		}
		if (type != DT_DIR && type != DT_UNKNOWN) {
			// A device, a pipe, a socket: never read, but where its name
			// says it should be a picture, it fails with its reason.
			entry.kind = Found::kSpecial;
			found->push_back(std::move(entry));
			continue;
		}
		std::string problem;
		LookAt(&entry, &problem);
		if (!problem.empty())
			problems->push_back({found->size(), problem});
		if (entry.kind != Found::kOther)
			found->push_back(std::move(entry));
		else if (recursive && S_ISDIR(entry.st.st_mode))
			Walk(entry.path, recursive, seen, found, problems);
	}
}

}  // namespace


std::vector<Job>
GatherInputs(const std::vector<std::string>& arguments, const GatherRules& rules,
	std::vector<std::string>* problems, WorkerPool* workers)
{
	std::vector<Job> jobs;
	Identities folders, files;
	bool standardInput = false;
	// `known`: the status of what `path` names, if looked at already.
	auto add = [&](const std::string& path, std::string relative, bool walked,
			const struct stat* known) {
		struct stat st{};
		if (path == kStandardInputName) {
			if (standardInput && rules.oncePerFile)
				return;
			standardInput = true;
		} else if (known != nullptr) {
			st = *known;
		} else if (::stat(path.c_str(), &st) != 0) {
			st = {};
		}
		if (st.st_ino != 0 && !FirstTime(&files, st) && rules.oncePerFile)
			return;
		Job job;
		job.input = path;
		job.relative = std::move(relative);
		job.walked = walked;
		job.device = st.st_dev;
		job.inode = st.st_ino;
		jobs.push_back(std::move(job));
	};
	for (const std::string& argument : arguments) {
		if (argument == kStandardInputName || !IsDirectory(argument)) {
			add(argument, BaseName(argument), false, nullptr);
			continue;
		}
		std::vector<Found> found;
		std::vector<Problem> walkProblems;
		Walk(argument, rules.recursive, &folders, &found, &walkProblems);
		std::vector<std::string> entryProblems(found.size());
		auto look = [&](size_t i) {
			if (found[i].kind == Found::kUnknown)
				LookAt(&found[i], &entryProblems[i]);
		};
		if (workers != nullptr)
			workers->ForEach(found.size(), 16, look);
		else
			for (size_t i = 0; i < found.size(); i++)
				look(i);
		// In the order of the walk.
		size_t w = 0;
		for (size_t i = 0; i <= found.size(); i++) {
			for (; w < walkProblems.size() && walkProblems[w].first == i; w++)
				problems->push_back(walkProblems[w].second);
			if (i < found.size() && !entryProblems[i].empty())
				problems->push_back(entryProblems[i]);
		}
		// Walked paths begin with the folder as given, and a slash.
		const size_t below = argument.back() == '/' ? argument.size() : argument.size() + 1;
		jobs.reserve(jobs.size() + found.size());
		for (const Found& entry : found) {
			std::string relative = entry.path.substr(below);
			// A dangling or looping link, a pipe or a device counts only
			// where its name says it should be a picture; opening it tells
			// why it is none.
			if (entry.kind == Found::kFile)
				add(entry.path, std::move(relative), true, &entry.st);
			else if (HasPictureExtension(entry.path))
				add(entry.path, std::move(relative), true,
					entry.kind == Found::kSpecial ? &entry.st : nullptr);
		}
	}
	return jobs;
}

}  // namespace host
