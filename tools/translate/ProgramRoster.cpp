// stconvert's roster. The program is built twice: linked with the shared
// platform library and C++ runtime, which load add-on files (installed in
// the platform's private folder); and, where the build can, as the program
// users start, with the platform, the C++ runtime and the three add-ons
// linked in, which starts in about half the time but cannot load an add-on
// file: the file would bring the shared platform and runtime into the
// process, and streams and records would cross between the two copies. So
// that build converts with its built-ins only while they are the whole
// default roster, and otherwise becomes the shared build, which gives every
// answer the program gave before there were two.
#include "ProgramRoster.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <BuiltInTranslators.h>
#include <LinkedInHost.h>

#ifndef PROGRAM_NAME
#define PROGRAM_NAME "stconvert"
#endif

namespace {

#if TRANSLATE_LINKED_IN
char** sArguments = nullptr;

// glibc calls each initialiser of a program with the arguments it hands to
// main; the shared build is started with the same ones.
void
KeepArguments(int /*count*/, char** arguments, char** /*environment*/)
{
	sArguments = arguments;
}

__attribute__((section(".init_array"), used))
void (* const kKeepArguments)(int, char**, char**) = KeepArguments;
#endif

}  // namespace


#if TRANSLATE_LINKED_IN
// The program has no RUNPATH, which the loader would search for the C
// library's every possible subfolder first (0.1 ms of its start here): the
// platform library's folder is known relative to the program's own, the
// link the kernel keeps resolved, as $ORIGIN would be. The build tree's
// program and the installed one differ in this relative folder only, as
// their RUNPATHs would.
std::string
HostLibraryFolder()
{
	static const std::string folder = []() -> std::string {
		// The program's file: the name it was started by, which the kernel
		// opened (AT_EXECFN; relative to the folder the program started in,
		// which it has not left), where that is not itself a link, since the
		// folder below is resolved as a whole, links and dots alike; else
		// the kernel's own link to the file, which costs a first look at
		// /proc (30-40 µs here, more than the rest of finding the folder).
		const char* const started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
		struct stat file;
		std::string path;
		if (started != nullptr && ::lstat(started, &file) == 0 && S_ISREG(file.st_mode)) {
			path = started;
		} else {
			char program[PATH_MAX];
			const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
			if (length <= 0 || size_t(length) >= sizeof program)
				return std::string();
			path.assign(program, size_t(length));
		}
		path.erase(path.rfind('/') + 1);
		return CanonicalFolder(path + TRANSLATE_LIBRARY_FROM_PROGRAM);
	}();
	return folder;
}
#endif


const BTranslatorRoster*
DefaultRoster()
{
	static const BTranslatorRoster* const roster
		= BTranslatorRoster::NewHostDefault(BuiltInTranslators()).release();
	return roster;
}


bool
LinksAddOnsIn()
{
	return TRANSLATE_LINKED_IN;
}


int
BecomeSharedBuild()
{
#if TRANSLATE_LINKED_IN
	const std::string library = BTranslatorRoster::LibraryFolder();
	if (library.empty() || sArguments == nullptr) {
		std::fprintf(stderr, PROGRAM_NAME ": cannot tell where the program that loads "
			"add-on files is installed\n");
		return 1;
	}
	const std::string shared = library + "/" TRANSLATE_SHARED_BUILD;
	::execv(shared.c_str(), sArguments);
	std::fprintf(stderr, PROGRAM_NAME ": cannot start %s, which loads add-on files: %s\n",
		shared.c_str(), std::strerror(errno));
#endif
	return 1;
}
