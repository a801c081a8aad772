// The platform's interface classes where no display is needed: ownership of
// views, resizing modes, fonts, and what happens without a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include <Alert.h>
#include <Application.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <StringView.h>
#include <View.h>
#include <Window.h>

namespace {

// The tests here must never reach a real display, whoever runs them.
class NoDisplay : public testing::Test {
protected:
	void SetUp() override
	{
		// Both variables are cleared because the start-up message checked below is for neither
		// being set; a death test's child process inherits the cleared environment.
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
	}
};

// Adds one to the caller's counter when destroyed, so the counter must outlive the view.
class CountedView : public BView {
public:
	explicit CountedView(int* destroyed)
		: BView(BRect(0, 0, 9, 9), "counted", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0),
		  fDestroyed(destroyed) {}
	~CountedView() override { ++*fDestroyed; }

private:
	int* fDestroyed;
};

TEST(View, OwnsItsChildrenAndTheirChildren)
{
	int destroyed = 0;
	auto* parent = new BView(BRect(0, 0, 99, 99), "parent", B_FOLLOW_ALL, 0);
	auto* child = new CountedView(&destroyed);
	parent->AddChild(child);
	child->AddChild(new CountedView(&destroyed));
	parent->AddChild(new CountedView(&destroyed));
	// Only direct children count: the view under child is left out here, yet it is one of the
	// three destructions expected below. The parent is a plain BView and adds nothing to the
	// counter.
	ASSERT_EQ(parent->CountChildren(), 2);
	EXPECT_EQ(parent->ChildAt(0), child);
	EXPECT_EQ(child->Parent(), parent);
	EXPECT_EQ(parent->ChildAt(2), nullptr);
	EXPECT_EQ(parent->ChildAt(-1), nullptr);
	delete parent;
	EXPECT_EQ(destroyed, 3);
}

TEST(View, AChildHasOneParent)
{
	BView first(BRect(0, 0, 9, 9), "first", B_FOLLOW_ALL, 0);
	BView second(BRect(0, 0, 9, 9), "second", B_FOLLOW_ALL, 0);
	auto* child = new BView(BRect(0, 0, 1, 1), "child", B_FOLLOW_ALL, 0);
	first.AddChild(child);
	// The first parent keeps the child and deletes it when it leaves scope. Had the second taken
	// it as well, both would delete it.
	second.AddChild(child);
	second.AddChild(nullptr);
	// A view is refused as its own child, so the count stays at 1.
	first.AddChild(&first);
	EXPECT_EQ(first.CountChildren(), 1);
	EXPECT_EQ(second.CountChildren(), 0);
	EXPECT_EQ(child->Parent(), &first);
}

TEST(Window, ViewsFollowTheSidesTheirModesName)
{
	BWindow window(BRect(100, 100, 339, 339), "resized", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
	auto* all = new BView(BRect(0, 0, 239, 239), "all", B_FOLLOW_ALL, 0);
	auto* topLeft = new BView(BRect(10, 15, 50, 27), "top left",
		B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	auto* inner = new BView(BRect(5, 5, 229, 229), "inner", B_FOLLOW_ALL, 0);
	window.AddChild(all);
	all->AddChild(topLeft);
	all->AddChild(inner);
	EXPECT_EQ(all->Window(), &window);
	EXPECT_EQ(inner->Window(), &window);

	// Sizes are right minus left, so 299 by 199 from (100, 100) ends at (399, 299). The width
	// grows by 60 and the height shrinks by 40; inner, two levels down, moves its right side from
	// 229 to 289 and its bottom from 229 to 189.
	window.ResizeTo(299, 199);
	EXPECT_EQ(window.Frame(), BRect(100, 100, 399, 299));
	EXPECT_EQ(window.Bounds(), BRect(0, 0, 299, 199));
	EXPECT_EQ(all->Frame(), BRect(0, 0, 299, 199));
	EXPECT_EQ(topLeft->Frame(), BRect(10, 15, 50, 27));
	EXPECT_EQ(inner->Frame(), BRect(5, 5, 289, 189));
	EXPECT_TRUE(window.IsHidden());
}

TEST(Font, TheTwoFontsAreDifferentFacesOfOneSize)
{
	EXPECT_NE(*be_plain_font, *be_bold_font);
	EXPECT_EQ(be_plain_font->Size(), be_bold_font->Size());
	EXPECT_EQ(BFont(), *be_plain_font);
	EXPECT_EQ(BFont(be_bold_font), *be_bold_font);
	// The cast picks the constructor that takes a pointer; null gives the plain font.
	EXPECT_EQ(BFont(static_cast<const BFont*>(nullptr)), *be_plain_font);

	BStringView line(BRect(0, 0, 9, 9), "line", "text", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
	BFont font;
	line.GetFont(&font);
	EXPECT_EQ(font, *be_plain_font);
	line.SetFont(be_bold_font, 0);
	line.GetFont(&font);
	EXPECT_EQ(font, *be_plain_font) << "a mask naming nothing takes nothing";
	line.SetFont(be_bold_font, B_FONT_ALL);
	line.GetFont(&font);
	EXPECT_EQ(font, *be_bold_font);
}

TEST_F(NoDisplay, TheApplicationEndsTheProgramWithOneLine)
{
	// The constructor exits the process, so it runs in a child process. The closing \n$ requires
	// the output to end with this line.
	EXPECT_EXIT(BApplication("application/x-vnd.test"), testing::ExitedWithCode(1),
		"needs a graphical display, but neither DISPLAY nor WAYLAND_DISPLAY is set\n$");
}

TEST_F(NoDisplay, AWindowIsNotShownWithoutTheApplication)
{
	BWindow window(BRect(0, 0, 9, 9), "alone", B_TITLED_WINDOW, 0);
	testing::internal::CaptureStderr();
	window.Show();
	const std::string said = testing::internal::GetCapturedStderr();
	EXPECT_TRUE(window.IsHidden());
	EXPECT_NE(said.find("needs an application object"), std::string::npos) << said;
}

TEST_F(NoDisplay, AnAlertThatCannotBeShownSaysItsTextOnStandardError)
{
	// The buttons are checked before Go(), which in the Be API deletes the alert, hence new with
	// no delete here.
	BAlert* alert = new BAlert("Nonono!", "Nonono!", "Exit", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT);
	EXPECT_EQ(alert->CountButtons(), 1);
	EXPECT_STREQ(alert->ButtonAt(0), "Exit");
	EXPECT_EQ(alert->ButtonAt(1), nullptr);
	testing::internal::CaptureStderr();
	EXPECT_EQ(alert->Go(), -1);
	const std::string said = testing::internal::GetCapturedStderr();
	// Searching back from position 0 matches only at the start: title, colon, then text.
	EXPECT_EQ(said.rfind("Nonono!: Nonono!", 0), 0u) << said;
}

}  // namespace
