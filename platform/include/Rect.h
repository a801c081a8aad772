// A rectangle in floating-point coordinates; right and bottom are inclusive,
// so BRect(0, 0, 319, 199) covers 320 × 200 pixels.
#pragma once

class BRect {
public:
	float left = 0;
	float top = 0;
	float right = -1;
	float bottom = -1;

	constexpr BRect() = default;
	constexpr BRect(float l, float t, float r, float b)
		: left(l), top(t), right(r), bottom(b) {}

	constexpr float Width() const { return right - left; }
	constexpr float Height() const { return bottom - top; }
	constexpr bool IsValid() const { return left <= right && top <= bottom; }
	constexpr bool operator==(const BRect& o) const
	{
		return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
	}
};
