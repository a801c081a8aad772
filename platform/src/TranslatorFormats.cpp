/*
 * Converts the bitmap stream's header between a struct and its 32 bytes, and counts the pixels
 * between two edges. Packing and unpacking share one set of offsets and store each field
 * big-endian, so the bytes are the same on any host. Neither checks the values; that is left to
 * the caller.
 */
#include "TranslatorFormats.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Where each field lies in the header's bytes.
constexpr size_t kMagicOffset = 0;
constexpr size_t kBoundsOffset = 4;  // left, top, right, bottom
constexpr size_t kRowBytesOffset = kBoundsOffset + 4 * 4;
constexpr size_t kColorsOffset = kRowBytesOffset + 4;
constexpr size_t kDataSizeOffset = kColorsOffset + 4;
static_assert(kRowBytesOffset == 20 && kDataSizeOffset == 28);
static_assert(kDataSizeOffset + 4 == kTranslatorBitmapHeaderSize);

void
PutBig32(uint8* at, uint32 value)
{
	at[0] = uint8(value >> 24);
	at[1] = uint8(value >> 16);
	at[2] = uint8(value >> 8);
	at[3] = uint8(value);
}

uint32
Big32(const uint8* at)
{
	// Widened before shifting: a byte of 0x80 or more, promoted to int, would reach the sign bit.
	return (uint32(at[0]) << 24) | (uint32(at[1]) << 16) | (uint32(at[2]) << 8) | at[3];
}

// Copies the bit pattern rather than converting the number: 1.0f gives 0x3F800000, not 1.
uint32
FloatBits(float value)
{
	uint32 bits;
	std::memcpy(&bits, &value, sizeof bits);
	return bits;
}

float
BitsFloat(uint32 bits)
{
	float value;
	std::memcpy(&value, &bits, sizeof value);
	return value;
}

}  // namespace


TranslatorBitmapBytes
PackTranslatorBitmap(const TranslatorBitmap& header)
{
	TranslatorBitmapBytes bytes;
	const float edges[4] = {header.bounds.left, header.bounds.top, header.bounds.right,
		header.bounds.bottom};
	PutBig32(bytes.data() + kMagicOffset, header.magic);
	for (size_t i = 0; i < 4; i++)
		PutBig32(bytes.data() + kBoundsOffset + 4 * i, FloatBits(edges[i]));
	PutBig32(bytes.data() + kRowBytesOffset, header.rowBytes);
	PutBig32(bytes.data() + kColorsOffset, uint32(header.colors));
	PutBig32(bytes.data() + kDataSizeOffset, header.dataSize);
	return bytes;
}


// The caller must supply a whole header, as no length is passed in.
TranslatorBitmap
UnpackTranslatorBitmap(const uint8* bytes)
{
	auto edge = [bytes](size_t i) { return BitsFloat(Big32(bytes + kBoundsOffset + 4 * i)); };
	TranslatorBitmap header;
	header.magic = Big32(bytes + kMagicOffset);
	header.bounds = BRect(edge(0), edge(1), edge(2), edge(3));
	header.rowBytes = Big32(bytes + kRowBytesOffset);
	header.colors = color_space(Big32(bytes + kColorsOffset));
	header.dataSize = Big32(bytes + kDataSizeOffset);
	return header;
}


// Both edges are inclusive: 0 and 639 give 640. Reversed edges can succeed with zero or less, so
// callers must check for that.
status_t
TranslatorBitmapSpan(float firstEdge, float lastEdge, int32* outCount)
{
	// The difference in single precision, as BRect gives it, rounded up in
	// double: whole-numbered edges, which every writer of this family uses,
	// give an exact count.
	const double span = std::ceil(double(lastEdge - firstEdge));
	// NaN and infinity have no int32 value, and the maximum itself is refused because adding one
	// would overflow. On failure outCount is left untouched.
	if (!std::isfinite(span) || span >= double(std::numeric_limits<int32>::max())
		|| span < double(std::numeric_limits<int32>::min()))
		return B_BAD_VALUE;
	*outCount = int32(span) + 1;
	return B_OK;
}
