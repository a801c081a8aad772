#include "Neochrome.h"

#include <array>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "PlaneGroup.h"
#include "TranslatorTemplate.h"

namespace neochrome {

bool
IsNeochrome(BPositionIO* source)
{
	uint8 probe[kProbeSize];
	if (source->Read(probe, sizeof probe) != kProbeSize)
		return false;
	if (probe[0] != 0 || probe[1] != 0 || probe[2] != 0 || probe[3] != 0)
		return false;
	if (probe[kFileNameDotOffset] != '.')
		return false;

	// Exactly kFileSize bytes: the last byte is there and nothing follows it.
	uint8 byte;
	source->Seek(kFileSize - 1, SEEK_SET);
	if (source->Read(&byte, 1) != 1)
		return false;
	return source->Read(&byte, 1) != 1;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	int32 rows;
	uint32 rowBytes;
	status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, kWidth - 1, kHeight - 1), &rows, &rowBytes);
	if (status != B_OK)
		return status;

	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[rowBytes]());
	if (!row)
		return B_NO_MEMORY;

	// A palette byte that cannot be read leaves its colour black; the
	// picture rows decide whether the conversion succeeds.
	std::array<uint32, kPaletteColors> palette{};
	source->Seek(kPaletteOffset, SEEK_SET);
	for (int32 n = 0; n < kPaletteColors; n++) {
		uint8 high, low;
		const bool gotHigh = source->Read(&high, 1) == 1;
		const bool gotLow = source->Read(&low, 1) == 1;
		if (gotHigh && gotLow)
			palette[n] = ExpandSTColor(high, low, kChannelScale).Pixel();
	}

	source->Seek(kPictureOffset, SEEK_SET);
	uint8 line[kLineBytes];
	for (int32 y = 0; y < rows; y++) {
		if (source->Read(line, sizeof line) != kLineBytes)
			return B_ERROR;
		// Pixels are stored as whole words; the fourth byte of each is 0.
		uint8* pixel = row.get();
		for (int32 group = 0; group < kGroupsPerLine; group++) {
			uint8 indices[16];
			planes::ExpandGroup<kPlanes>(line + group * kGroupBytes, indices);
			for (int32 j = 0; j < 16; j++, pixel += 4)
				std::memcpy(pixel, &palette[indices[j]], 4);
		}
		status = WriteBitmapRow(destination, row.get(), rowBytes);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

}  // namespace neochrome


bool
NativeFormatTest(BPositionIO* source)
{
	return neochrome::IsNeochrome(source);
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return neochrome::Decode(inSource, outDestination);
}
