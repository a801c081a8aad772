// The window of an add-on started as a program: it shows the info view and
// ends the program when it is closed.
#pragma once

#include <Window.h>

class TranslatorWindow : public BWindow {
public:
	TranslatorWindow(BRect frame, const char* title);
	~TranslatorWindow() override;

	bool QuitRequested() override;
};
