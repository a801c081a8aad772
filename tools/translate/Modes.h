// What stconvert does with its options: list the add-ons, identify the
// inputs, or convert them, one picture or a batch.
#pragma once

#include "Options.h"

namespace host {

// Runs the mode the options ask for: the exit status.
int Run(const Options& options);

}  // namespace host
