/*
 * A tree of views that keeps each view's frame in its parent's coordinates, draws it and lays it
 * out again when a parent's size changes. A parent owns its children and deletes them with itself.
 * Drawing goes down the tree, with the origin accumulating and the clip narrowing at each level.
 * Changes made through a view reach the screen by Invalidate, which asks the window, if there is
 * one, for a new drawing.
 */
#include "View.h"

#include <algorithm>

#include "Canvas.h"
#include "Window.h"

namespace {

// The parent sides a resizing mode's nibbles name.
constexpr uint32 kParentTop = 1;
constexpr uint32 kParentLeft = 2;
constexpr uint32 kParentBottom = 3;
constexpr uint32 kParentRight = 4;
static_assert(B_FOLLOW_ALL == (kParentTop << 12 | kParentLeft << 8 | kParentBottom << 4 | kParentRight));
static_assert(B_FOLLOW_TOP == (kParentTop << 12 | kParentTop << 4));
static_assert(B_FOLLOW_LEFT == (kParentLeft << 8 | kParentLeft));

// How far a view side moves when its parent grows by (dx, dy).
float
Follow(uint32 side, float dx, float dy)
{
	switch (side) {
		case kParentRight: return dx;
		case kParentBottom: return dy;
		default: return 0;
	}
}

// Both edges are inclusive, so rectangles that don't overlap give a right below left or a bottom
// below top, which DrawTree tests for.
BPrivate::ClipRect
Intersect(const BPrivate::ClipRect& a, const BPrivate::ClipRect& b)
{
	return BPrivate::ClipRect{std::max(a.left, b.left), std::max(a.top, b.top),
		std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace


BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	:
	fName(name != nullptr ? name : ""),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags),
	fFont(be_plain_font)
{
}


BView::~BView()
{
	for (BView* child : fChildren)
		delete child;
}


void
BView::AddChild(BView* child)
{
	// A view that already has a parent is left where it is, since two parents would both delete
	// it.
	if (child == nullptr || child->fParent != nullptr || child == this)
		return;
	child->fParent = this;
	fChildren.push_back(child);
	// The whole subtree learns the window here, so a branch can be built before it is attached.
	child->SetWindow(fWindow);
	Invalidate();
}


BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return nullptr;
	return fChildren[size_t(index)];
}


void
BView::SetViewColor(rgb_color color)
{
	fViewColor = color;
	Invalidate();
}


void
BView::SetFont(const BFont* font, uint32 mask)
{
	if (font == nullptr || (mask & B_FONT_ALL) == 0)
		return;
	fFont = *font;
	Invalidate();
}


void
BView::GetFont(BFont* font) const
{
	if (font != nullptr)
		*font = fFont;
}


void
BView::Invalidate()
{
	if (fWindow != nullptr)
		fWindow->Invalidate();
}


void
BView::DrawContent(BPrivate::Canvas& /*canvas*/, BRect /*frame*/,
	const BPrivate::ClipRect& /*clip*/) const
{
}


void
BView::DrawTree(BPrivate::Canvas& canvas, float originX, float originY,
	const BPrivate::ClipRect& parentClip) const
{
	const BRect frame(originX + fFrame.left, originY + fFrame.top,
		originX + fFrame.right, originY + fFrame.bottom);
	const BPrivate::ClipRect clip = Intersect(parentClip, canvas.Clip(frame));
	// Equal edges still leave one pixel to draw. Skipping the children too loses nothing, as their
	// clips lie within this one.
	if (clip.right < clip.left || clip.bottom < clip.top)
		return;
	if (fViewColor.alpha != 0)
		canvas.Fill(clip, fViewColor);
	DrawContent(canvas, frame, clip);
	// Children come after the view's own content and in the order they were added, so later ones
	// paint over earlier ones.
	for (const BView* child : fChildren)
		child->DrawTree(canvas, frame.left, frame.top, clip);
}


void
BView::SetWindow(BWindow* window)
{
	fWindow = window;
	for (BView* child : fChildren)
		child->SetWindow(window);
}


// Each nibble of the mode picks the parent side that a side of this view follows. With
// B_FOLLOW_ALL and dx 10, left stays and right moves by 10, so the children are told 10. If left
// and right both follow the parent's right, the view moves but keeps its width, and its children
// need no change.
void
BView::ParentResizedBy(float dx, float dy)
{
	const float oldWidth = fFrame.Width();
	const float oldHeight = fFrame.Height();
	fFrame.top += Follow((fResizingMode >> 12) & 15, dx, dy);
	fFrame.left += Follow((fResizingMode >> 8) & 15, dx, dy);
	fFrame.bottom += Follow((fResizingMode >> 4) & 15, dx, dy);
	fFrame.right += Follow(fResizingMode & 15, dx, dy);
	const float grownX = fFrame.Width() - oldWidth;
	const float grownY = fFrame.Height() - oldHeight;
	if (grownX != 0 || grownY != 0) {
		for (BView* child : fChildren)
			child->ParentResizedBy(grownX, grownY);
	}
}


// Changes the size directly without consulting this view's own resizing mode, which counts only
// when its parent grows.
void
BView::ResizeBy(float dx, float dy)
{
	fFrame.right += dx;
	fFrame.bottom += dy;
	for (BView* child : fChildren)
		child->ParentResizedBy(dx, dy);
}
