#include "Font.h"

#include <atomic>
#include <cstdio>

#include "InterfaceBackend.h"

namespace {

// The platform's two fonts. BeOS's were 10 points; DejaVu Sans at 10 pixels
// keeps the lines of a 240-pixel info view inside it.
constexpr BFont sPlainFont(BFont::kPlainFace, 10.0f);
constexpr BFont sBoldFont(BFont::kBoldFace, 10.0f);

std::atomic<bool> sComplained{false};

// Says once per process why fonts measure 0.
void
Complain(const char* why)
{
	if (!sComplained.exchange(true))
		fprintf(stderr, "beplatform: fonts are not available: %s\n", why);
}

}  // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;


BFont::BFont(const BFont* font)
{
	if (font != nullptr)
		*this = *font;
}


void
BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	*height = font_height{0, 0, 0};
	const BPrivate::InterfaceBackend* backend = BPrivate::Backend();
	if (backend == nullptr) {
		Complain(BPrivate::BackendError());
		return;
	}
	char error[256];
	if (!backend->fontMetrics(fFace, fSize, &height->ascent, &height->descent,
			&height->leading, error, sizeof error))
		Complain(error);
}


float
BFont::StringWidth(const char* text) const
{
	if (text == nullptr)
		return 0;
	const BPrivate::InterfaceBackend* backend = BPrivate::Backend();
	if (backend == nullptr) {
		Complain(BPrivate::BackendError());
		return 0;
	}
	return backend->stringWidth(fFace, fSize, text);
}
