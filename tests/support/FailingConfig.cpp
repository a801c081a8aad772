// A configuration hook that cannot make its view, for the test-only build of
// an add-on whose window has to show the alert instead.
#include "TranslatorTemplate.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** /*outView*/, BRect* /*outExtent*/)
{
	return B_ERROR;
}
