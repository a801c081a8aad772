#include "TranslatorAddOn.h"

#include <dlfcn.h>

#include "File.h"

namespace {

// A format table can have at most this many entries before its end entry;
// a table that runs on longer is not a table.
constexpr size_t kMaxFormats = 64;

std::vector<const translation_format*>
WalkFormats(const translation_format* table)
{
	std::vector<const translation_format*> formats;
	for (size_t i = 0; i < kMaxFormats && table[i].type != 0; i++)
		formats.push_back(&table[i]);
	return formats;
}

}  // namespace


const std::vector<std::string>&
TranslatorAddOn::RequiredNames()
{
	static const std::vector<std::string> names = {
		"translatorName", "translatorInfo", "translatorVersion", "inputFormats",
		"outputFormats", "Identify", "Translate", "MakeConfig",
	};
	return names;
}


std::unique_ptr<TranslatorAddOn>
TranslatorAddOn::Load(const std::string& path, std::string* error)
{
	if (path.find('/') == std::string::npos) {
		// dlopen would search the library path for a bare name.
		return Load("./" + path, error);
	}
	dlerror();
	void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* why = dlerror();
		*error = path + ": cannot load add-on: " + (why != nullptr ? why : "unknown error");
		return nullptr;
	}
	std::vector<void*> symbols;
	std::string missing;
	for (const std::string& name : RequiredNames()) {
		void* symbol = dlsym(handle, name.c_str());
		if (symbol == nullptr)
			missing += (missing.empty() ? "" : ", ") + name;
		symbols.push_back(symbol);
	}
	if (!missing.empty()) {
		dlclose(handle);
		*error = path + ": not a translator add-on: missing " + missing;
		return nullptr;
	}
	std::unique_ptr<TranslatorAddOn> addOn(new TranslatorAddOn);
	addOn->fPath = path;
	addOn->fHandle = handle;
	addOn->fName = static_cast<const char*>(symbols[0]);
	addOn->fInfo = static_cast<const char*>(symbols[1]);
	addOn->fVersion = static_cast<const int32*>(symbols[2]);
	addOn->fInputFormats = WalkFormats(static_cast<const translation_format*>(symbols[3]));
	addOn->fOutputFormats = WalkFormats(static_cast<const translation_format*>(symbols[4]));
	addOn->fIdentify = reinterpret_cast<translator_identify_hook>(symbols[5]);
	addOn->fTranslate = reinterpret_cast<translator_translate_hook>(symbols[6]);
	addOn->fMakeConfig = reinterpret_cast<translator_make_config_hook>(symbols[7]);
	return addOn;
}


TranslatorAddOn::~TranslatorAddOn()
{
	if (fHandle != nullptr)
		dlclose(fHandle);
}


const char*
StatusReason(status_t status)
{
	switch (status) {
		case B_OK: return "success";
		case B_ERROR: return "damaged or truncated picture";
		case B_NO_MEMORY: return "out of memory";
		case B_IO_ERROR: return "input/output error";
		case B_BAD_VALUE: return "bad value";
		case B_NOT_ALLOWED: return "operation not allowed";
		case B_NO_TRANSLATOR: return "not a picture this translator reads";
		case B_DEVICE_FULL: return "output device full";
		case B_ENTRY_NOT_FOUND: return "no such file or directory";
		case B_FILE_EXISTS: return "file exists";
		case B_PERMISSION_DENIED: return "permission denied";
		case B_IS_A_DIRECTORY: return "is a directory";
		default: return status < 0 ? "stream error" : "unknown status";
	}
}
