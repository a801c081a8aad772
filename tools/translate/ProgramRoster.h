// The roster stconvert converts with when no --addons folder is given, and,
// in the build that links its add-ons in, the step to the shared build for
// every other roster.
#pragma once

#include <TranslatorRoster.h>

// The default roster (TRANSLATORS, then the installed folder), with the
// program's built-in add-ons in the place of the installed files of their
// names. Null in the build that links the platform and the C++ runtime in
// when the default roster is not made of its built-ins alone: that build
// loads no add-on file.
const BTranslatorRoster* DefaultRoster();

// Whether this build links its add-ons, the platform and the C++ runtime in,
// and so hands every roster but its built-in default one to the shared
// build.
bool LinksAddOnsIn();

// Runs the shared build in this process, with the program's own arguments
// and environment: it loads add-on files, which this build cannot. Returns
// only when it cannot be started, with the exit status, its line printed.
int BecomeSharedBuild();
