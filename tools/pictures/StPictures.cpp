/*
 * Packs colour indices into the ST's interleaved bit planes and builds a NEOchrome file from them:
 * a 128-byte header holding the palette, then 32000 bytes of plane groups.
 */
#include "StPictures.h"

namespace stpictures {

Bytes
EncodePlaneGroups(const std::vector<uint8>& indices, int width, int height, int planes)
{
	Bytes out;
	out.reserve(size_t(width) * height * planes / 8);
	for (int y = 0; y < height; y++) {
		const uint8* line = indices.data() + size_t(y) * width;
		for (int x0 = 0; x0 < width; x0 += 16) {
			for (int p = 0; p < planes; p++) {
				// Pixel j goes to bit 15 - j, so the leftmost pixel is the high bit: index 5 there
				// gives 0x8000 in planes 0 and 2.
				uint16 word = 0;
				for (int j = 0; j < 16; j++)
					word |= uint16(((line[x0 + j] >> p) & 1) << (15 - j));
				out.push_back(uint8(word >> 8));
				out.push_back(uint8(word));
			}
		}
	}
	return out;
}


Bytes
WriteNeochrome(const Palette16& palette, const std::vector<uint8>& indices,
	const NeochromeOptions& options)
{
	Bytes file(128, 0);
	for (int i = 0; i < 16; i++) {
		file[4 + 2 * i] = uint8(palette[i] >> 8);
		file[5 + 2 * i] = uint8(palette[i]);
	}
	if (options.fileName) {
		const char name[] = "        .   ";
		for (int i = 0; i < 12; i++)
			file[36 + i] = uint8(name[i]);
	}
	Bytes picture = EncodePlaneGroups(indices, 320, 200, 4);
	file.insert(file.end(), picture.begin(), picture.end());
	return file;
}

}  // namespace stpictures
