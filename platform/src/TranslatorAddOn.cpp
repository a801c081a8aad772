#include "TranslatorAddOn.h"

#include <cstring>
#include <dlfcn.h>

#include "File.h"
#include "TranslatorRoster.h"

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
	std::unique_ptr<TranslatorAddOn> addOn(new TranslatorAddOn);
	addOn->fPath = path;
	if (addOn->LoadFile(error) != B_OK)
		return nullptr;
	return addOn;
}


status_t
TranslatorAddOn::LoadFile(std::string* error)
{
#if BE_PLATFORM_LINKED_IN
	// This copy of the platform is linked into its host with the host's own
	// C++ runtime; an add-on file links the shared ones, and would bring a
	// second platform and runtime into the process, with streams and
	// records crossing between them. Such a host takes its built-in add-ons
	// only (BTranslatorRoster::AddBuiltInDefault) and leaves add-on files to
	// its shared build.
	*error = fPath + ": cannot load add-on: this host loads no add-on file";
	return B_NOT_ALLOWED;
#else
	dlerror();
	void* handle = dlopen(fPath.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* why = dlerror();
		*error = fPath + ": cannot load add-on: " + (why != nullptr ? why : "unknown error");
		return B_ERROR;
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
		*error = fPath + ": not a translator add-on: missing " + missing;
		return B_ERROR;
	}
	fHandle = handle;
	fName = static_cast<const char*>(symbols[0]);
	fInfo = static_cast<const char*>(symbols[1]);
	fVersion = static_cast<const int32*>(symbols[2]);
	fInputFormats = WalkFormats(static_cast<const translation_format*>(symbols[3]));
	fOutputFormats = WalkFormats(static_cast<const translation_format*>(symbols[4]));
	fIdentify = reinterpret_cast<translator_identify_hook>(symbols[5]);
	fTranslate = reinterpret_cast<translator_translate_hook>(symbols[6]);
	fMakeConfig = reinterpret_cast<translator_make_config_hook>(symbols[7]);
	fLoaded.store(true, std::memory_order_release);
	return B_OK;
#endif
}


std::unique_ptr<TranslatorAddOn>
TranslatorAddOn::BuiltIn(const std::string& path, const translator_built_in& table)
{
	std::unique_ptr<TranslatorAddOn> addOn(new TranslatorAddOn);
	addOn->fPath = path;
	addOn->fBuiltIn = true;
	addOn->fName = table.translatorName;
	addOn->fInfo = table.translatorInfo;
	addOn->fVersion = table.translatorVersion;
	addOn->fInputFormats = WalkFormats(table.inputFormats);
	addOn->fOutputFormats = WalkFormats(table.outputFormats);
	addOn->fIdentify = table.identify;
	addOn->fTranslate = table.translate;
	addOn->fMakeConfig = table.makeConfig;
	// Built by this build: its format's record speaks for it.
	if (!addOn->fInputFormats.empty()) {
		const translator_format_facts* record
			= BTranslatorRoster::FactsFor(addOn->fInputFormats[0]->type);
		if (record != nullptr && record->addOn != nullptr
				&& std::strcmp(record->addOn, table.fileName) == 0)
			addOn->fRecord = record;
	}
	addOn->fLoaded.store(true, std::memory_order_release);
	return addOn;
}


std::unique_ptr<TranslatorAddOn>
TranslatorAddOn::Deferred(const std::string& path, const translator_format_facts* record)
{
	std::unique_ptr<TranslatorAddOn> addOn(new TranslatorAddOn);
	addOn->fPath = path;
	addOn->fDeferred = true;
	addOn->fRecord = record;
	return addOn;
}


namespace {

constexpr int32 kNoVersion = 0;
const translation_format kNoFormats[1] = {};

status_t
RefuseEverything(BPositionIO*, const translation_format*, BMessage*, translator_info*, uint32)
{
	return B_NO_TRANSLATOR;
}

status_t
TranslateNothing(BPositionIO*, const translator_info*, BMessage*, uint32, BPositionIO*)
{
	return B_NO_TRANSLATOR;
}

status_t
ConfigureNothing(BMessage*, BView**, BRect*)
{
	return B_ERROR;
}

}  // namespace


void
TranslatorAddOn::Open()
{
	if (LoadFile(&fProblem) == B_OK)
		return;
	fName = "";
	fInfo = "";
	fVersion = &kNoVersion;
	fInputFormats = WalkFormats(kNoFormats);
	fOutputFormats = WalkFormats(kNoFormats);
	fIdentify = RefuseEverything;
	fTranslate = TranslateNothing;
	fMakeConfig = ConfigureNothing;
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
