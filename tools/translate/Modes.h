// What stconvert does with its options: list the add-ons, identify the
// inputs, or convert them, one picture or a batch.
#pragma once

#include "Messages.h"
#include "Options.h"
#include "Outcome.h"

namespace host {

// Runs the mode the options ask for. Whatever the mode prints goes to
// `out`; what it says on standard error is said by the time it returns,
// except the outcome's own reason.
Outcome Run(const Options& options, StandardOutput* out);

}  // namespace host
