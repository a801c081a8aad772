// A small modal window with a message and up to three buttons, shown by the
// window system's message box.
#pragma once

#include <string>

#include "SupportDefs.h"

enum button_width {
	B_WIDTH_AS_USUAL = 0,
};

enum alert_type {
	B_INFO_ALERT = 1,
};

class BAlert {
public:
	// Buttons left to right; null ones are left out. The last button is the
	// default: Return presses it. The message box sizes the buttons itself,
	// so every width is B_WIDTH_AS_USUAL.
	BAlert(const char* title, const char* text, const char* button0,
		const char* button1 = nullptr, const char* button2 = nullptr,
		button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
	~BAlert();
	BAlert(const BAlert&) = delete;
	BAlert& operator=(const BAlert&) = delete;

	// Shows the alert and waits until a button is pressed; returns the
	// button's index and deletes the alert. When no message box can be shown
	// the title and text go to standard error instead and the result is -1.
	int32 Go();

	const char* Title() const { return fTitle.c_str(); }
	const char* Text() const { return fText.c_str(); }
	int32 CountButtons() const { return fButtonCount; }
	const char* ButtonAt(int32 index) const;  // null outside the buttons
	alert_type Type() const { return fType; }

private:
	static constexpr int32 kMaxButtons = 3;

	std::string fTitle;
	std::string fText;
	std::string fButtons[kMaxButtons];
	int32 fButtonCount = 0;
	alert_type fType;
};
