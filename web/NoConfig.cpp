// The configuration hook of the web build, which has no window system to
// show the info view in: the page shows the add-on's name and info line
// itself.
#include "TranslatorTemplate.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** /*outView*/, BRect* /*outExtent*/)
{
	return B_NOT_ALLOWED;
}
