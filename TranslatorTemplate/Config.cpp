// The configuration hook: the add-ons have no settings, so the host gets the
// info view.
#include "TranslatorTemplate.h"
#include "TranslatorView.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** outView, BRect* outExtent)
{
	// A host that passes nowhere to put the view gets nothing, rather than a
	// crash in the add-on.
	if (outView == nullptr || outExtent == nullptr)
		return B_BAD_VALUE;
	*outExtent = kTranslatorViewExtent;
	*outView = new TranslatorView(*outExtent, "TranslatorView");
	return B_OK;
}
