// Opens the window system's back end the first time the interface needs it.
// It lives in its own folder beside the platform library: the loader's search
// path is tried only when the platform's own folder cannot be found, never a
// path relative to the working folder.
#include "InterfaceBackend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#if !defined(BE_INTERFACE_BACKEND_FILE) || !defined(BE_INTERFACE_BACKEND_FOLDER) \
	|| !defined(BE_INTERFACE_BACKEND_PACKAGE)
#error "BE_INTERFACE_BACKEND_FOLDER/FILE name the back end library beside the platform, _PACKAGE its package"
#endif

namespace BPrivate {
namespace {

std::once_flag sOnce;
const InterfaceBackend* sBackend = nullptr;
std::string sError;

std::string
PlatformFolder()
{
	Dl_info info;
	if (dladdr(reinterpret_cast<void*>(&Backend), &info) == 0 || info.dli_fname == nullptr)
		return std::string();
	// The name the loader found it by, through the add-on's RUNPATH
	// (translators/../), made plain for the messages that name the folder.
	char* real = realpath(info.dli_fname, nullptr);
	std::string path = real != nullptr ? real : info.dli_fname;
	free(real);
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void
Open()
{
	const std::string folder = PlatformFolder();
	const std::string path = folder.empty() ? std::string(BE_INTERFACE_BACKEND_FILE)
		: folder + BE_INTERFACE_BACKEND_FOLDER BE_INTERFACE_BACKEND_FILE;
	if (!folder.empty() && access(path.c_str(), F_OK) != 0) {
		// Packaged on its own, so that converting pictures needs no window
		// system: a program that wants a window says which package it lacks.
		sError = "the window system is not installed (" + path + " is missing; it comes with"
			" the package " BE_INTERFACE_BACKEND_PACKAGE ")";
		return;
	}
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* why = dlerror();
		sError = std::string("cannot load the window system: ")
			+ (why != nullptr ? why : path.c_str());
		return;
	}
	// Never closed: fonts, windows and the display stay with the process.
	auto entry = reinterpret_cast<be_interface_backend_entry>(
		dlsym(handle, BE_INTERFACE_BACKEND_ENTRY));
	const InterfaceBackend* backend = entry != nullptr ? entry() : nullptr;
	if (backend == nullptr || backend->version != kInterfaceBackendVersion) {
		sError = path + ": not the window system back end of this platform";
		return;
	}
	sBackend = backend;
}

}  // namespace


const InterfaceBackend*
Backend()
{
	std::call_once(sOnce, Open);
	return sBackend;
}


const char*
BackendError()
{
	Backend();
	return sError.c_str();
}

}  // namespace BPrivate
