// The table through which a host reaches an add-on linked into it (a
// built-in): the eight names of the contract, compiled with the add-on's
// frame and format part into one object whose other names the build makes
// local (cmake/Translator.cmake), so that the built-ins of several add-ons
// do not clash.
#include <TranslatorAddOn.h>

#include "TranslatorTemplate.h"

#ifndef TRANSLATOR_BUILT_IN_NAME
#error "TRANSLATOR_BUILT_IN_NAME names the add-on file this is a build of"
#endif

#define TRANSLATOR_STRING(x) #x
#define TRANSLATOR_NAME_OF(x) TRANSLATOR_STRING(x)
#define TRANSLATOR_TABLE(name) TRANSLATOR_TABLE_OF(name)
#define TRANSLATOR_TABLE_OF(name) translator_built_in_##name

extern "C" const translator_built_in TRANSLATOR_TABLE(TRANSLATOR_BUILT_IN_NAME);

extern "C" const translator_built_in TRANSLATOR_TABLE(TRANSLATOR_BUILT_IN_NAME) = {
	TRANSLATOR_NAME_OF(TRANSLATOR_BUILT_IN_NAME),
	translatorName,
	translatorInfo,
	&translatorVersion,
	inputFormats,
	outputFormats,
	Identify,
	Translate,
	MakeConfig,
};
