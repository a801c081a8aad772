#include "TranslatorWindow.h"

#include <cstdlib>

#include <Alert.h>
#include <Application.h>

#include "TranslatorTemplate.h"

TranslatorWindow::TranslatorWindow(BRect frame, const char* title)
	:
	BWindow(frame, title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
		B_CURRENT_WORKSPACE)
{
	BRect extent(0, 0, 239, 239);
	BView* view = nullptr;
	const status_t status = MakeConfig(nullptr, &view, &extent);
	if (status >= B_OK && view != nullptr) {
		ResizeTo(extent.Width(), extent.Height());
		AddChild(view);
		return;
	}
	// Without its view the window has nothing to show; the program ends
	// once the user has seen why.
	BAlert* alert = new BAlert("Nonono!", "Nonono!", "Exit", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->Go();
	exit(1);
}


TranslatorWindow::~TranslatorWindow() = default;


bool
TranslatorWindow::QuitRequested()
{
	be_app->PostMessage(B_QUIT_REQUESTED);
	return true;
}
