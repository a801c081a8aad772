// Who each add-on says it is: the names TranslatorTemplate fills from the
// format folder's identity when the add-on is loaded, and the entry of its
// input format. One row for each add-on, the test-only Crayon included.
#pragma once

#include <string>

#include <SupportDefs.h>

namespace testing_pictures {

struct AddOnIdentity {
	const char* addOn;        // the add-on file
	const char* name;         // translatorName
	const char* info;         // translatorInfo
	const char* fileName;     // native_translator_file_name, for the signature
	const char* windowTitle;  // native_translator_window_title
	uint32 type;              // inputFormats[0]
	float quality;
	float capability;
	const char* mimeType;
	const char* formatName;
};

inline constexpr AddOnIdentity kAddOnIdentities[] = {
	{"Gesso", "Neochrome Images", "NEO image translator v1.0.0, Aug 30 2002", "NEOTranslator",
		"NEO Settings", 0x2D6E656F, 0.5f, 0.7f, "image/x-neochrome", "Neochrome"},
	{"Easel", "Degas Images", "Degas image translator v1.0.0, Aug 30 2002", "DEGTranslator",
		"Degas Settings", 0x64656745, 0.5f, 0.7f, "image/x-degas", "Degas"},
	{"Prism", "Spectrum 512 Images", "SP* image translator v1.0.0, Aug 30 2002",
		"SP*Translator", "Spectrum 512 Settings", 0x2D73703F, 0.8f, 0.9f,
		"image/x-spectrum512", "Spectrum 512"},
	{"Crayon", "Toy Images", "Toy image translator v1.0.0, Jun 15 2024", "TOYTranslator",
		"TOY Settings", 0x2D746F79, 0.6f, 0.8f, "image/x-toy", "Toy"},
};

// The row of the add-on file `addOn`, or of the add-on of native type `type`;
// null for none.
inline const AddOnIdentity* IdentityOf(const std::string& addOn)
{
	for (const AddOnIdentity& id : kAddOnIdentities) {
		if (addOn == id.addOn)
			return &id;
	}
	return nullptr;
}

inline const AddOnIdentity* IdentityOfType(uint32 type)
{
	for (const AddOnIdentity& id : kAddOnIdentities) {
		if (type == id.type)
			return &id;
	}
	return nullptr;
}

}  // namespace testing_pictures
