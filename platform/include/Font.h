// Fonts: a face and a size, measured by the window system's font renderer.
//
// A BFont is only a description until it is measured or drawn: the first
// GetHeight or StringWidth in the process brings in the window system's back
// end (which needs no display for this). When the back end or the font files
// cannot be had, every measure is 0 and one line on standard error says why.
#pragma once

#include "SupportDefs.h"

struct font_height {
	float ascent;   // from the top of the line to the baseline
	float descent;  // from the baseline to the bottom of the line
	float leading;  // the space between two lines
};

// Which properties of a font BView::SetFont takes over.
constexpr uint32 B_FONT_ALL = 0xFF;

class BFont {
public:
	// The faces the platform has: DejaVu Sans and DejaVu Sans Bold.
	enum Face : uint8 { kPlainFace = 0, kBoldFace = 1 };

	constexpr BFont() = default;  // the plain font
	constexpr BFont(Face face, float size) : fFace(face), fSize(size) {}
	explicit BFont(const BFont* font);
	BFont(const BFont&) = default;
	BFont& operator=(const BFont&) = default;

	bool operator==(const BFont& o) const { return fFace == o.fFace && fSize == o.fSize; }
	bool operator!=(const BFont& o) const { return !(*this == o); }

	Face FontFace() const { return fFace; }
	float Size() const { return fSize; }

	// The font's vertical metrics in pixels.
	void GetHeight(font_height* height) const;
	// The width in pixels of the UTF-8 text as the font draws it on one line.
	float StringWidth(const char* text) const;

private:
	Face fFace = kPlainFace;
	float fSize = 10.0f;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
