// The host side of the translator contract: loading an add-on file, finding
// its exported names, and calling its hooks.
//
// An add-on exports exactly eight names with C linkage: the data
// translatorName, translatorInfo, translatorVersion, inputFormats and
// outputFormats, and the hooks Identify, Translate and MakeConfig.
//
// A host may also link add-ons in (built-ins): the same code as the add-on
// file, reached through a table of the same eight names instead of a
// loaded file's symbols.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DataIO.h"
#include "Message.h"
#include "Rect.h"
#include "TranslatorFormats.h"

class BView;
struct translator_format_facts;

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

// A built-in add-on: the eight names of the contract as the add-on file of
// `fileName` exports them. The build makes one for each add-on
// (cmake/Translator.cmake); BuiltInTranslators.h lists those a host links.
// Its MakeConfig makes no info view (B_NOT_ALLOWED): a host that links
// add-ons in converts pictures, and the info view is the add-on program's.
struct translator_built_in {
	const char* fileName;  // "Gesso"
	const char* translatorName;
	const char* translatorInfo;
	const int32* translatorVersion;
	const translation_format* inputFormats;
	const translation_format* outputFormats;
	translator_identify_hook identify;
	translator_translate_hook translate;
	translator_make_config_hook makeConfig;
};

class TranslatorAddOn {
public:
	// Loads the add-on at `path` (which must name the file: a bare name is
	// never searched for on the library path). Returns null and sets `error`
	// to one line naming the problem when the file cannot be loaded or lacks
	// one of the eight names.
	static std::unique_ptr<TranslatorAddOn> Load(const std::string& path,
		std::string* error);

	// The built-in `table` in the place of the add-on file at `path`: the
	// same answers, nothing loaded.
	static std::unique_ptr<TranslatorAddOn> BuiltIn(const std::string& path,
		const translator_built_in& table);

	// The installed file at `path` of the build's add-on of the format
	// `record`, loaded when it is first needed (any call below but Path and
	// Record): the roster need not load an add-on it does not ask. One that
	// then cannot be loaded has no name and no formats, refuses every
	// stream, and says why in Problem().
	static std::unique_ptr<TranslatorAddOn> Deferred(const std::string& path,
		const translator_format_facts* record);

	~TranslatorAddOn();  // unloads the file
	TranslatorAddOn(const TranslatorAddOn&) = delete;
	TranslatorAddOn& operator=(const TranslatorAddOn&) = delete;

	const std::string& Path() const { return fPath; }
	// Whether the add-on is linked into the host rather than loaded.
	bool IsBuiltIn() const { return fBuiltIn; }
	// The record of the format this add-on reads when it is the build's own
	// (a built-in, or an installed file of the build's add-on), whose word
	// on the files the add-on accepts the roster may take; null for any
	// other add-on.
	const translator_format_facts* Record() const { return fRecord; }
	// Whether the add-on's code is there, built in or its file loaded, as
	// far as anything asked for it yet (this call loads nothing).
	bool IsLoaded() const { return fLoaded.load(std::memory_order_acquire); }
	// Why a deferred add-on's file could not be loaded; else empty.
	const std::string& Problem() const { return Opened().fProblem; }

	const char* Name() const { return Opened().fName; }
	const char* Info() const { return Opened().fInfo; }
	int32 Version() const { return *Opened().fVersion; }
	// The format tables up to, not including, their all-zero end entry.
	const std::vector<const translation_format*>& InputFormats() const
		{ return Opened().fInputFormats; }
	const std::vector<const translation_format*>& OutputFormats() const
		{ return Opened().fOutputFormats; }

	status_t Identify(BPositionIO* source, const translation_format* hint,
		BMessage* extension, translator_info* outInfo, uint32 outType) const
		{ return Opened().fIdentify(source, hint, extension, outInfo, outType); }
	status_t Translate(BPositionIO* source, const translator_info* inInfo,
		BMessage* extension, uint32 outType, BPositionIO* destination) const
		{ return Opened().fTranslate(source, inInfo, extension, outType, destination); }
	status_t MakeConfig(BMessage* extension, BView** outView,
		BRect* outExtent) const
		{ return Opened().fMakeConfig(extension, outView, outExtent); }

	// The eight names an add-on must export, in the order they are looked up.
	static const std::vector<std::string>& RequiredNames();

private:
	TranslatorAddOn() = default;

	// The add-on with its file loaded, once, whichever thread asks first.
	const TranslatorAddOn& Opened() const
	{
		if (fDeferred)
			std::call_once(fOpening, [this] { const_cast<TranslatorAddOn*>(this)->Open(); });
		return *this;
	}
	void Open();
	// Loads the file at fPath and takes its names: B_OK, or the line why
	// not in `error`.
	status_t LoadFile(std::string* error);

	std::string fPath;
	void* fHandle = nullptr;
	bool fBuiltIn = false;
	bool fDeferred = false;
	const translator_format_facts* fRecord = nullptr;
	mutable std::once_flag fOpening;
	std::atomic<bool> fLoaded{false};
	std::string fProblem;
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
