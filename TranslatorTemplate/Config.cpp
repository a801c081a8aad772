// Until the info view exists the add-on has nothing to show.
#include "TranslatorTemplate.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** /*outView*/, BRect* /*outExtent*/)
{
	return B_ERROR;
}
