// A view that shows one line of text in its font, its top at the top of the
// view and its left end at the view's left side, in black over its parent's
// colour (its own view colour starts with alpha 0).
#pragma once

#include <string>

#include "View.h"

class BStringView : public BView {
public:
	BStringView(BRect frame, const char* name, const char* text,
		uint32 resizingMode, uint32 flags);
	~BStringView() override;

	const char* Text() const { return fText.c_str(); }

private:
	void DrawContent(BPrivate::Canvas& canvas, BRect frame,
		const BPrivate::ClipRect& clip) const override;

	std::string fText;
};
