// Gesso: the NEOchrome reader.
#include "Neochrome.h"
#include "FormatRecord.h"
#include "TranslatorTemplate.h"

// The info text takes a name before its three version numbers, so argument order matters.
extern const TranslatorIdentity kTranslatorIdentity = {
	"NEO",
	"Neochrome Images",
	"%s image translator v%d.%d.%d, %s",
	true,
	"%s Settings",
	"Aug 30 2002",
	neochrome::kNativeType,
};

// The zeroed last entry ends the list; a new format goes before it.
translation_format inputFormats[2] = {
	{neochrome::kNativeType, B_TRANSLATOR_BITMAP, 0.5f, 0.7f, TRANSLATOR_FORMAT_MIME_TYPE,
		"Neochrome"},
	{},
};
