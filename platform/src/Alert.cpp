/*
 * Collects an alert's texts and button labels, shows them through the back end, and answers with
 * the index of the pressed button or a negative number.
 */
#include "Alert.h"

#include <cstdio>

#include "InterfaceBackend.h"

BAlert::BAlert(const char* title, const char* text, const char* button0,
	const char* button1, const char* button2, button_width /*width*/,
	alert_type type)
	:
	fTitle(title != nullptr ? title : ""),
	fText(text != nullptr ? text : ""),
	fType(type)
{
	// Null labels leave no gap: "OK", null, "Cancel" become buttons 0 and 1.
	for (const char* label : {button0, button1, button2}) {
		if (label != nullptr)
			fButtons[fButtonCount++] = label;
	}
}


BAlert::~BAlert() = default;


const char*
BAlert::ButtonAt(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return nullptr;
	return fButtons[index].c_str();
}


int32
BAlert::Go()
{
	const char* labels[kMaxButtons];
	for (int32 i = 0; i < fButtonCount; i++)
		labels[i] = fButtons[i].c_str();

	int32 pressed = -1;
	char error[256] = "";
	const BPrivate::InterfaceBackend* backend = BPrivate::Backend();
	if (backend != nullptr) {
		pressed = backend->showAlert(fTitle.c_str(), fText.c_str(), labels,
			fButtonCount, error, sizeof error);
	} else {
		snprintf(error, sizeof error, "%s", BPrivate::BackendError());
	}
	// A negative result without an error text is passed on silently.
	if (pressed < 0 && error[0] != '\0') {
		fprintf(stderr, "%s: %s (the alert cannot be shown: %s)\n", fTitle.c_str(),
			fText.c_str(), error);
	}
	// The alert frees itself, so it must come from new and Go may be called once.
	delete this;
	return pressed;
}
