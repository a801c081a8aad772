// The configuration hook: the add-ons have no settings, so the host gets the
// info view.
#include <new>

#include "TranslatorTemplate.h"
#include "TranslatorView.h"

status_t
MakeConfig(BMessage* /*ioExtension*/, BView** outView, BRect* outExtent)
{
	// A host that passes nowhere to put the view gets nothing, rather than a
	// crash in the add-on.
	if (outView == nullptr || outExtent == nullptr)
		return B_BAD_VALUE;
	// Out of memory the hook fails rather than throw: an exception must not
	// leave a C hook, and the program's window shows its alert instead.
	TranslatorView* view = new (std::nothrow) TranslatorView(kTranslatorViewExtent,
		"TranslatorView");
	if (view == nullptr || view->InitCheck() != B_OK) {
		delete view;
		return B_NO_MEMORY;
	}
	*outExtent = kTranslatorViewExtent;
	*outView = view;
	return B_OK;
}
