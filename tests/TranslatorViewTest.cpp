// The info view as MakeConfig hands it out, laid out from the real font
// metrics; measuring text needs no display.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <Font.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <StringView.h>

#include "FailingAllocator.h"
#include "TranslatorTemplate.h"
#include "TranslatorView.h"

namespace {

// The view has no parent, so the caller owns it, hence the unique_ptr. A function that returns a
// value cannot use ASSERT; tests that use the view assert the pointer first.
std::unique_ptr<BView> MadeView(BMessage* message = nullptr)
{
	BView* view = nullptr;
	BRect extent(1, 2, 3, 4);
	EXPECT_EQ(MakeConfig(message, &view, &extent), B_OK);
	EXPECT_EQ(extent, BRect(0, 0, 239, 239));
	return std::unique_ptr<BView>(view);
}

struct Line {
	const char* name;
	std::string text;
	const BFont* font;
	float gapAbove;  // from the previous line's bottom; the first: its top
};

std::vector<Line> ExpectedLines()
{
	return {
		{"Title", "Neochrome Images", be_bold_font, 15},
		{"Version", "v1.0.0 Aug 30 2002", be_plain_font, 20},
		{"Copyright", kTranslatorCopyright, be_plain_font, 10},
		{"Infowaa", "Note - this translator cannot write images!", be_plain_font, 10},
	};
}

TEST(MakeConfig, HandsOutTheInfoViewWhateverTheMessage)
{
	BMessage message(MakeTypeCode("abcd"));
	// The cast gives both list elements one type; with a bare nullptr the loop's list would have
	// no deducible type.
	for (BMessage* given : {static_cast<BMessage*>(nullptr), &message}) {
		std::unique_ptr<BView> view = MadeView(given);
		ASSERT_TRUE(view);
		EXPECT_NE(dynamic_cast<TranslatorView*>(view.get()), nullptr);
		EXPECT_STREQ(view->Name(), "TranslatorView");
		EXPECT_EQ(view->Frame(), BRect(0, 0, 239, 239));
		EXPECT_EQ(view->ResizingMode(), 0x1234u);
		EXPECT_EQ(view->Flags(), 0x20000000u);
		EXPECT_EQ(view->ViewColor(), ui_color(B_PANEL_BACKGROUND_COLOR));
		EXPECT_EQ(view->Parent(), nullptr);
		EXPECT_EQ(view->CountChildren(), 4);
	}
}

TEST(MakeConfig, RefusesNowhereToPutTheView)
{
	BView* view = nullptr;
	BRect extent;
	EXPECT_EQ(MakeConfig(nullptr, nullptr, &extent), B_BAD_VALUE);
	EXPECT_EQ(MakeConfig(nullptr, &view, nullptr), B_BAD_VALUE);
	// Still null after the call that lacked only the extent: a missing pointer is refused before a
	// view is handed out.
	EXPECT_EQ(view, nullptr);
}

TEST(MakeConfig, OutOfMemoryReturnsNoMemoryAndHandsOutNothing)
{
	// The view and each of its four lines are allocations of their own: every
	// one of them refused in turn, then none. The fonts are loaded first:
	// they stay loaded.
	MadeView();
	int refused = 0;
	// Run nth refuses the nth allocation, so the loop walks through them until a run has none left
	// to refuse. Five runs fail, and the sixth succeeds and leaves the loop.
	for (int nth = 1;; nth++) {
		SCOPED_TRACE(nth);
		BView* view = nullptr;
		BRect extent(1, 2, 3, 4);
		const long live = LiveAllocations();
		status_t status;
		bool anyRefused;
		{
			// The scope closes before the checks, which may allocate for their own messages; the
			// refusal count is read while it is still open.
			AllocationFailure fail(nth);
			status = MakeConfig(nullptr, &view, &extent);
			anyRefused = AllocationFailure::Refused() > 0;
		}
		if (!anyRefused) {
			EXPECT_EQ(status, B_OK);
			delete view;
			break;
		}
		EXPECT_EQ(status, B_NO_MEMORY);
		EXPECT_EQ(view, nullptr);
		// The extent keeps the caller's value on failure, so it must not be written before the
		// view and its lines are complete.
		EXPECT_EQ(extent, BRect(1, 2, 3, 4));
		EXPECT_EQ(LiveAllocations(), live) << "what was made is released";
		refused++;
		// Ends the test if refusals go on without end, as the loop has no bound of its own.
		ASSERT_LT(nth, 100);
	}
	EXPECT_EQ(refused, 5);
}

TEST(TranslatorView, TheFourLinesInTheirFontsAndPlaces)
{
	std::unique_ptr<BView> view = MadeView();
	ASSERT_TRUE(view);
	const std::vector<Line> expected = ExpectedLines();
	ASSERT_EQ(view->CountChildren(), int32(expected.size()));

	// The tops are chained: the first line starts at 0 + 15, each next one at the bottom of the
	// line before plus its gap. The bottom is taken from the actual frame, so one misplaced line
	// does not fail those below it.
	float previousBottom = 0;
	for (int32 i = 0; i < view->CountChildren(); i++) {
		const Line& line = expected[size_t(i)];
		SCOPED_TRACE(line.name);
		auto* child = dynamic_cast<BStringView*>(view->ChildAt(i));
		ASSERT_NE(child, nullptr);
		EXPECT_EQ(child->Parent(), view.get());
		EXPECT_STREQ(child->Name(), line.name);
		EXPECT_EQ(child->Text(), line.text);
		EXPECT_EQ(child->ResizingMode(), 0x1212u);
		EXPECT_EQ(child->Flags(), 0x20000000u);
		BFont font;
		child->GetFont(&font);
		EXPECT_EQ(font, *line.font);

		font_height height;
		line.font->GetHeight(&height);
		const BRect frame = child->Frame();
		EXPECT_EQ(frame.left, 10);
		EXPECT_EQ(frame.top, previousBottom + line.gapAbove);
		EXPECT_EQ(frame.right, 10 + line.font->StringWidth(line.text.c_str()));
		// The height is ascent plus descent; leading is not added, so the space between lines
		// comes from gapAbove alone.
		EXPECT_EQ(frame.bottom, frame.top + height.ascent + height.descent);
		previousBottom = frame.bottom;
	}
}

TEST(TranslatorView, OnlyTheTitleIsBold)
{
	std::unique_ptr<BView> view = MadeView();
	ASSERT_TRUE(view);
	for (int32 i = 0; i < view->CountChildren(); i++) {
		BFont font;
		view->ChildAt(i)->GetFont(&font);
		EXPECT_EQ(font == *be_bold_font, i == 0) << i;
		EXPECT_EQ(font == *be_plain_font, i != 0) << i;
	}
}

TEST(TranslatorView, MetricsComeFromTwoRealFaces)
{
	font_height plain, bold;
	be_plain_font->GetHeight(&plain);
	be_bold_font->GetHeight(&bold);
	for (const font_height& h : {plain, bold}) {
		EXPECT_GT(h.ascent, 5);
		EXPECT_GT(h.descent, 0);
		EXPECT_GE(h.leading, 0);
	}
	// The bold face is wider for the same text, and width grows with it.
	const char* text = "Neochrome Images";
	// If both fonts had the same widths, the layout test could not notice a line measured in the
	// wrong one.
	EXPECT_GT(be_bold_font->StringWidth(text), be_plain_font->StringWidth(text));
	EXPECT_GT(be_plain_font->StringWidth("Images"), be_plain_font->StringWidth("Image"));
	EXPECT_EQ(be_plain_font->StringWidth(""), 0);
}

TEST(TranslatorView, EveryLineFitsTheView)
{
	// Nothing clips a line, so the texts are chosen to fit.
	std::unique_ptr<BView> view = MadeView();
	ASSERT_TRUE(view);
	for (int32 i = 0; i < view->CountChildren(); i++) {
		// The limit of 229 leaves the same margin of 10 on the right that the lines have on the
		// left; 239 is the last coordinate inside the view.
		EXPECT_LE(view->ChildAt(i)->Frame().right, 239 - 10) << view->ChildAt(i)->Name();
		EXPECT_LE(view->ChildAt(i)->Frame().bottom, 239) << view->ChildAt(i)->Name();
	}
}

}  // namespace
