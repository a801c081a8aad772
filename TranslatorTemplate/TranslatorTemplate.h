// TranslatorTemplate, shared by every translator add-on: the exported
// identity and format tables, the hooks the host calls, and the pieces each
// format part plugs in.
#pragma once

#include <DataIO.h>
#include <Message.h>
#include <Rect.h>
#include <TranslatorFormats.h>

class BView;

#define TRANSLATOR_EXPORT __attribute__((visibility("default")))

// What each deliverable's format folder says about itself. TranslatorTemplate
// formats the exported strings from it once, when the add-on is loaded.
struct TranslatorIdentity {
	const char* shortTag;     // "SP*", "DEG", "NEO"
	const char* nameFormat;   // -> translatorName, with the short tag
	const char* infoFormat;   // -> translatorInfo
	bool infoStartsWithTag;   // the info format's first conversion is the tag
	const char* titleFormat;  // -> native_translator_window_title, with the tag
	const char* buildDate;    // "Mmm dd yyyy"
	type_code nativeType;     // must equal inputFormats[0].type
};

constexpr int32 kTranslatorVersion = 0x100;

constexpr int32 VersionMajor(int32 version) { return version >> 8; }
constexpr int32 VersionMiddle(int32 version) { return (version >> 4) & 15; }
constexpr int32 VersionMinor(int32 version) { return version & 15; }

extern "C" {
TRANSLATOR_EXPORT extern char translatorName[32];
TRANSLATOR_EXPORT extern char translatorInfo[100];
TRANSLATOR_EXPORT extern int32 translatorVersion;
// Defined by the format folder: entry 0 is the native format, entry 1 ends
// the table.
TRANSLATOR_EXPORT extern translation_format inputFormats[2];
TRANSLATOR_EXPORT extern translation_format outputFormats[2];

TRANSLATOR_EXPORT status_t Identify(BPositionIO* inSource,
	const translation_format* inFormat, BMessage* ioExtension,
	translator_info* outInfo, uint32 outType);
TRANSLATOR_EXPORT status_t Translate(BPositionIO* inSource,
	const translator_info* inInfo, BMessage* ioExtension, uint32 outType,
	BPositionIO* outDestination);
TRANSLATOR_EXPORT status_t MakeConfig(BMessage* ioExtension, BView** outView,
	BRect* outExtent);
}

extern char native_translator_file_name[32];
extern char native_translator_window_title[32];

// Provided by the format folder.
extern const TranslatorIdentity kTranslatorIdentity;
// The format test that Identify runs between its two rewinds: B_OK accepts,
// B_NO_TRANSLATOR refuses, and a Read of the test that fails gives its own
// status (a stream that fails cannot be told to hold a picture or not).
// Identify returns whatever is not B_OK as it is.
status_t NativeFormatTest(BPositionIO* source);
// The decoder: native picture in, bitmap stream out.
status_t NativeBitmapToTranslatorBitmap(BPositionIO* inSource,
	BPositionIO* outDestination);

// Provided by TranslatorTemplate.
status_t CopyInToOut(BPositionIO* inSource, BPositionIO* outDestination);
status_t TranslatorBitmapToNativeBitmap(BPositionIO* inSource,
	BPositionIO* outDestination);
