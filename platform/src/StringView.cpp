/*
 * Shows one line of text in opaque black, using the view's own font and starting from the left and
 * top of the frame it is given.
 */
#include "StringView.h"

#include "Canvas.h"

namespace {
constexpr rgb_color kTextColor = {0, 0, 0, 255};
constexpr rgb_color kNoBackground = {0, 0, 0, 0};
}  // namespace


// A null text becomes the empty string, since fText cannot be built from null.
BStringView::BStringView(BRect frame, const char* name, const char* text,
	uint32 resizingMode, uint32 flags)
	:
	BView(frame, name, resizingMode, flags),
	fText(text != nullptr ? text : "")
{
	SetViewColor(kNoBackground);
}


BStringView::~BStringView() = default;


void
BStringView::DrawContent(BPrivate::Canvas& canvas, BRect frame,
	const BPrivate::ClipRect& clip) const
{
	BFont font;
	GetFont(&font);
	canvas.DrawString(font, fText.c_str(), frame.left, frame.top, kTextColor, clip);
}
