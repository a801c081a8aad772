// The add-ons linked into a host (built-ins), in the order of their files'
// names: the build makes the list of every add-on it builds
// (cmake/Translator.cmake, the library translator_built_ins). A host hands
// them to its roster (BTranslatorRoster::AddDefaultTranslators or
// AddBuiltInDefault), where each stands in for the installed file of its
// name.
#pragma once

#include <span>

#include <TranslatorAddOn.h>

std::span<const translator_built_in* const> BuiltInTranslators();
