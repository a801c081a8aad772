// Views: rectangles of a window that draw themselves, arranged in a tree.
//
// A view's frame is in its parent's coordinate system (for a view added to a
// window, the window's content area); its bounds are the same rectangle
// moved to (0, 0). A view owns its children and deletes them with itself.
// Once its window is shown, a view is used only from that window's thread.
#pragma once

#include <string>
#include <vector>

#include "Font.h"
#include "InterfaceDefs.h"
#include "Rect.h"
#include "SupportDefs.h"

class BWindow;
namespace BPrivate { class Canvas; struct ClipRect; }

// Resizing modes: which sides of the parent a view's sides keep their
// distance to when the parent is resized. Four nibbles, for top, left, bottom
// and right, each naming the parent side (1 top, 2 left, 3 bottom, 4 right)
// that the view's side follows.
constexpr uint32 B_FOLLOW_TOP = 0x1010;     // top and bottom follow the top
constexpr uint32 B_FOLLOW_LEFT = 0x0202;    // left and right follow the left
constexpr uint32 B_FOLLOW_ALL = 0x1234;     // every side follows its own side
static_assert((B_FOLLOW_LEFT | B_FOLLOW_TOP) == 0x1212);

// View flags.
constexpr uint32 B_WILL_DRAW = 0x20000000;

class BView {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BView();  // deletes the children
	BView(const BView&) = delete;
	BView& operator=(const BView&) = delete;

	// Adds `child` after the children already there and takes ownership of
	// it. A null child, or one that already has a parent, is not added.
	void AddChild(BView* child);
	int32 CountChildren() const { return int32(fChildren.size()); }
	BView* ChildAt(int32 index) const;  // null outside 0 .. CountChildren() - 1
	BView* Parent() const { return fParent; }
	BWindow* Window() const { return fWindow; }

	const char* Name() const { return fName.c_str(); }
	BRect Frame() const { return fFrame; }
	BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
	uint32 ResizingMode() const { return fResizingMode; }
	uint32 Flags() const { return fFlags; }

	// The colour the view's area is filled with before it draws: white until
	// set; a colour of alpha 0 leaves the area as the parent drew it.
	void SetViewColor(rgb_color color);
	rgb_color ViewColor() const { return fViewColor; }

	// Takes over the properties of `font` that `mask` names (B_FONT_ALL:
	// all of them; no bit: none).
	virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
	void GetFont(BFont* font) const;

protected:
	// Asks the window to draw the view tree again.
	void Invalidate();

private:
	friend class BWindow;

	// Draws what the view shows over its filled area; `frame` is the view's
	// frame in window coordinates, `clip` the part of it that may be drawn.
	// Nothing by default.
	virtual void DrawContent(BPrivate::Canvas& canvas, BRect frame,
		const BPrivate::ClipRect& clip) const;

	void DrawTree(BPrivate::Canvas& canvas, float originX, float originY,
		const BPrivate::ClipRect& clip) const;
	void SetWindow(BWindow* window);
	void ParentResizedBy(float dx, float dy);
	void ResizeBy(float dx, float dy);

	std::string fName;
	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	rgb_color fViewColor = {255, 255, 255, 255};
	BFont fFont;
	BView* fParent = nullptr;
	BWindow* fWindow = nullptr;
	std::vector<BView*> fChildren;
};
