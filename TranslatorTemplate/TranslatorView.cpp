/*
 * Lays out the info view as a column of four string views. The constructor formats the version
 * text, then walks a table of lines, placing each below the last by its font's height. The strings
 * in TranslatorTemplate's globals must be filled in before a view is constructed.
 */
#include "TranslatorView.h"

#include <cstdio>
#include <new>

#include <Font.h>
#include <InterfaceDefs.h>
#include <StringView.h>

#include "TranslatorTemplate.h"

const char kTranslatorCopyright[] = "Copyright 2026 Atari ST Translators project";
const char kTranslatorNote[] = "Note - this translator cannot write images!";

namespace {

// Every line starts 10 pixels in; the first line's top is 15 down, the
// version line 20 below the title, the last two 10 below the line above.
constexpr float kLineLeft = 10;
constexpr float kFirstLineTop = 15;
constexpr float kGapBelowTitle = 20;
constexpr float kGapBetweenLines = 10;

}  // namespace


TranslatorView::TranslatorView(BRect frame, const char* name)
	:
	BView(frame, name, B_FOLLOW_ALL, B_WILL_DRAW)
{
	SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

	char version[32];
	snprintf(version, sizeof version, "v%d.%d.%d %s",
		int(VersionMajor(translatorVersion)), int(VersionMiddle(translatorVersion)),
		int(VersionMinor(translatorVersion)), kTranslatorIdentity.buildDate);

	const struct {
		const char* name;
		const char* text;
		const BFont* font;
		float gapAbove;
	} lines[] = {
		{kTitleLineName, translatorName, be_bold_font, 0},
		{kVersionLineName, version, be_plain_font, kGapBelowTitle},
		{kCopyrightLineName, kTranslatorCopyright, be_plain_font, kGapBetweenLines},
		{kNoteLineName, kTranslatorNote, be_plain_font, kGapBetweenLines},
	};

	// Carries each line's bottom edge to the next: with a title 12 pixels high, the title spans 15
	// to 27 and the version line starts at 47.
	float bottom = kFirstLineTop;
	for (const auto& line : lines) {
		// The leading is not used: the gaps alone space the lines.
		font_height height;
		line.font->GetHeight(&height);
		const float top = bottom + line.gapAbove;
		bottom = top + height.ascent + height.descent;
		BStringView* view = new (std::nothrow) BStringView(
			BRect(kLineLeft, top, kLineLeft + line.font->StringWidth(line.text), bottom),
			line.name, line.text, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
		// The bottom edge has already moved on, so a missing line leaves a gap and the later ones
		// keep their places.
		if (view == nullptr) {
			fInit = B_NO_MEMORY;
			continue;
		}
		// Must be the font measured above, or the text may not fit its frame.
		view->SetFont(line.font, B_FONT_ALL);
		AddChild(view);
	}
}


// The lines are child views, which BView's destructor deletes.
TranslatorView::~TranslatorView() = default;
