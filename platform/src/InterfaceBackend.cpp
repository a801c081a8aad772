// Opens the window system's back end the first time the interface needs it.
// It lives in its own folder beside the platform library: the loader's search
// path is tried only when the platform's own folder cannot be found.
#include "InterfaceBackend.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#if !defined(BE_INTERFACE_BACKEND_FILE) || !defined(BE_INTERFACE_BACKEND_FOLDER)
#error "BE_INTERFACE_BACKEND_FOLDER/FILE name the back end library beside the platform"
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
	std::string path = info.dli_fname;
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void
Open()
{
	const std::string folder = PlatformFolder();
	const std::string path = folder + BE_INTERFACE_BACKEND_FOLDER BE_INTERFACE_BACKEND_FILE;
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr && !folder.empty())
		handle = dlopen(BE_INTERFACE_BACKEND_FILE, RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* why = dlerror();
		sError = std::string("cannot load the window system back end: ")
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
