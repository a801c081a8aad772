// An add-on started as a program: one window with the info view, until the
// user closes it.
#include <cstdio>

#include <Application.h>

#include "TranslatorTemplate.h"
#include "TranslatorWindow.h"

int
main()
{
	char signature[64];
	snprintf(signature, sizeof signature, "application/x-vnd.Be-%s",
		native_translator_file_name);
	BApplication app(signature);
	TranslatorWindow* window = new TranslatorWindow(BRect(100, 100, 339, 339),
		native_translator_window_title);
	window->Show();
	app.Run();
	return 0;
}
