// The info view every add-on hands out from MakeConfig and shows in its own
// window: the name in bold, the version and build date, the copyright
// notice, and the note that the add-on cannot write images.
#pragma once

#include <View.h>

class TranslatorView : public BView {
public:
	// Every line is allocated with std::nothrow; a line that cannot be made
	// is left out, and InitCheck says so.
	TranslatorView(BRect frame, const char* name);
	~TranslatorView() override;

	// B_OK when all four lines are there, else B_NO_MEMORY.
	status_t InitCheck() const { return fInit; }

private:
	status_t fInit = B_OK;
};

// The info view's size: 240 × 240 pixels.
constexpr BRect kTranslatorViewExtent(0, 0, 239, 239);

// The four lines' view names, top to bottom.
constexpr const char* kTitleLineName = "Title";
constexpr const char* kVersionLineName = "Version";
constexpr const char* kCopyrightLineName = "Copyright";
constexpr const char* kNoteLineName = "Infowaa";

extern const char kTranslatorCopyright[];
extern const char kTranslatorNote[];
