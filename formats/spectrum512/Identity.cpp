// Prism: the Spectrum 512 reader.
#include "Spectrum512.h"
#include "FormatRecord.h"
#include "TranslatorTemplate.h"

// Spelled extern because a const at namespace scope is otherwise local to its file.
extern const TranslatorIdentity kTranslatorIdentity = {
	"SP*",
	"Spectrum 512 Images",
	"%s image translator v%d.%d.%d, %s",
	true,
	"Spectrum 512 Settings",
	"Aug 30 2002",
	spectrum512::kNativeType,
};

// The empty braces zero the second entry: type, group, both ratings and strings.
translation_format inputFormats[2] = {
	{spectrum512::kNativeType, B_TRANSLATOR_BITMAP, 0.8f, 0.9f, TRANSLATOR_FORMAT_MIME_TYPE,
		"Spectrum 512"},
	{},
};
