// Colours of the interface: a colour value, and the colours the user
// interface uses for its parts.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	constexpr bool operator==(const rgb_color& o) const
	{
		return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
	}
	constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

enum color_which {
	B_PANEL_BACKGROUND_COLOR = 1,
};

// The colour of an interface part; an unknown part gives opaque black.
rgb_color ui_color(color_which which);
