// The facts of every format the build knows, ending with an entry of type 0:
// made by the build from the formats' records (cmake/FormatFacts.cmake), so
// that the platform knows each format without including a format's header.
#pragma once

#include "TranslatorRoster.h"

extern const translator_format_facts kTranslatorFormatFacts[];
