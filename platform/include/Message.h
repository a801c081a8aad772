// A message: a command code and nothing more. The translators ignore the
// extension messages they are handed; the window layer posts commands.
#pragma once

#include "SupportDefs.h"

constexpr uint32 B_QUIT_REQUESTED = MakeTypeCode("_QRQ");

class BMessage {
public:
	uint32 what;

	explicit BMessage(uint32 command = 0) : what(command) {}
};
