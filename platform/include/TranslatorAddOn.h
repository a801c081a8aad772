// The host side of the translator contract: loading an add-on file, finding
// its exported names, and calling its hooks.
//
// An add-on exports exactly eight names with C linkage: the data
// translatorName, translatorInfo, translatorVersion, inputFormats and
// outputFormats, and the hooks Identify, Translate and MakeConfig.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DataIO.h"
#include "Message.h"
#include "Rect.h"
#include "TranslatorFormats.h"

class BView;

extern "C" {
typedef status_t (*translator_identify_hook)(BPositionIO* inSource,
	const translation_format* inFormat, BMessage* ioExtension,
	translator_info* outInfo, uint32 outType);
typedef status_t (*translator_translate_hook)(BPositionIO* inSource,
	const translator_info* inInfo, BMessage* ioExtension, uint32 outType,
	BPositionIO* outDestination);
typedef status_t (*translator_make_config_hook)(BMessage* ioExtension,
	BView** outView, BRect* outExtent);
}

class TranslatorAddOn {
public:
	// Loads the add-on at `path` (which must name the file: a bare name is
	// never searched for on the library path). Returns null and sets `error`
	// to one line naming the problem when the file cannot be loaded or lacks
	// one of the eight names.
	static std::unique_ptr<TranslatorAddOn> Load(const std::string& path,
		std::string* error);

	~TranslatorAddOn();  // unloads the file
	TranslatorAddOn(const TranslatorAddOn&) = delete;
	TranslatorAddOn& operator=(const TranslatorAddOn&) = delete;

	const std::string& Path() const { return fPath; }
	const char* Name() const { return fName; }
	const char* Info() const { return fInfo; }
	int32 Version() const { return *fVersion; }
	// The format tables up to, not including, their all-zero end entry.
	const std::vector<const translation_format*>& InputFormats() const
		{ return fInputFormats; }
	const std::vector<const translation_format*>& OutputFormats() const
		{ return fOutputFormats; }

	status_t Identify(BPositionIO* source, const translation_format* hint,
		BMessage* extension, translator_info* outInfo, uint32 outType) const
		{ return fIdentify(source, hint, extension, outInfo, outType); }
	status_t Translate(BPositionIO* source, const translator_info* inInfo,
		BMessage* extension, uint32 outType, BPositionIO* destination) const
		{ return fTranslate(source, inInfo, extension, outType, destination); }
	status_t MakeConfig(BMessage* extension, BView** outView,
		BRect* outExtent) const
		{ return fMakeConfig(extension, outView, outExtent); }

	// The eight names an add-on must export, in the order they are looked up.
	static const std::vector<std::string>& RequiredNames();

private:
	TranslatorAddOn() = default;

	std::string fPath;
	void* fHandle = nullptr;
	const char* fName = nullptr;
	const char* fInfo = nullptr;
	const int32* fVersion = nullptr;
	std::vector<const translation_format*> fInputFormats;
	std::vector<const translation_format*> fOutputFormats;
	translator_identify_hook fIdentify = nullptr;
	translator_translate_hook fTranslate = nullptr;
	translator_make_config_hook fMakeConfig = nullptr;
};

// A short plain-language reason for a status, for messages to users.
const char* StatusReason(status_t status);
