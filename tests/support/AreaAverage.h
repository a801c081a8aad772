// The exact area average of a picture at a smaller size, the reference for
// the hosts' scaling: each new pixel the mean of the old ones it covers,
// each weighed by how much of it lies inside, in doubles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// `rgb` is `width` × `height` pixels of red, green and blue, rows without
// padding; the average at `toWidth` × `toHeight`, the same way round.
inline std::vector<double>
AreaAverage(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, int32_t toWidth,
	int32_t toHeight)
{
	std::vector<double> average;
	average.reserve(size_t(toWidth) * size_t(toHeight) * 3);
	for (int32_t y = 0; y < toHeight; y++) {
		const double top = double(y) * height / toHeight;
		const double bottom = double(y + 1) * height / toHeight;
		for (int32_t x = 0; x < toWidth; x++) {
			const double left = double(x) * width / toWidth;
			const double right = double(x + 1) * width / toWidth;
			double sums[3] = {};
			for (int32_t sy = int32_t(top); sy < height && sy < bottom; sy++) {
				const double down = std::min(double(sy + 1), bottom) - std::max(double(sy), top);
				for (int32_t sx = int32_t(left); sx < width && sx < right; sx++) {
					const double across = std::min(double(sx + 1), right)
						- std::max(double(sx), left);
					const uint8_t* px = rgb.data() + (size_t(sy) * size_t(width) + size_t(sx)) * 3;
					for (int c = 0; c < 3; c++)
						sums[c] += down * across * px[c];
				}
			}
			const double area = (right - left) * (bottom - top);
			for (double sum : sums)
				average.push_back(sum / area);
		}
	}
	return average;
}
