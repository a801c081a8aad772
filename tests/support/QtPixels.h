// A picture's pixels as one number, the same whether they come from a QImage
// or from a bitmap stream, so that a test can compare what another process
// read with what the roster makes.
#pragma once

#include <QImage>

#include <cstdint>

namespace qtpixels {

class Hash {
public:
	void Add(uint8_t red, uint8_t green, uint8_t blue)
	{
		for (uint8_t byte : {red, green, blue}) {
			fValue ^= byte;
			fValue *= 0x100000001b3ull;  // FNV-1a
		}
	}
	uint64_t Value() const { return fValue; }

private:
	uint64_t fValue = 0xcbf29ce484222325ull;
};

inline uint64_t PixelHash(const QImage& image)
{
	Hash hash;
	for (int y = 0; y < image.height(); y++) {
		for (int x = 0; x < image.width(); x++) {
			const QRgb pixel = image.pixel(x, y);
			hash.Add(uint8_t(qRed(pixel)), uint8_t(qGreen(pixel)), uint8_t(qBlue(pixel)));
		}
	}
	return hash.Value();
}

}  // namespace qtpixels
