// The configuration hook of a build that shows no info view: an add-on linked
// into a host that converts pictures (a built-in), whose info window is the
// add-on program's, and the web build, whose page shows the add-on's name
// and info line itself.
#include "TranslatorTemplate.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** /*outView*/, BRect* /*outExtent*/)
{
	return B_NOT_ALLOWED;
}
