// Easel: the Degas reader.
#include "Degas.h"
#include "FormatRecord.h"
#include "TranslatorTemplate.h"

// The info line starts with the format's name, not the short tag.
extern const TranslatorIdentity kTranslatorIdentity = {
	"DEG",
	"Degas Images",
	"Degas image translator v%d.%d.%d, %s",
	false,
	"Degas Settings",
	"Aug 30 2002",
	degas::kNativeType,
};

translation_format inputFormats[2] = {
	{degas::kNativeType, B_TRANSLATOR_BITMAP, 0.5f, 0.7f, TRANSLATOR_FORMAT_MIME_TYPE, "Degas"},
	{},
};
