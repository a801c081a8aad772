// Small helpers shared by the format tests: reference pixels and stream
// views, so that expected output is computed independently of the decoders.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <ByteOrder.h>
#include <DataIO.h>
#include <SupportDefs.h>

namespace testing_pictures {

using Bytes = std::vector<uint8>;

// The colour index of pixel x of a line of four-plane groups, bit by bit:
// plane p's word holds the pixel in bit 15 - x % 16 and adds 2^p.
inline int FourPlaneIndex(const uint8* line, int x)
{
	const uint8* group = line + 8 * (x / 16);
	int index = 0;
	for (int p = 0; p < 4; p++) {
		const int word = group[2 * p] << 8 | group[2 * p + 1];
		index |= ((word >> (15 - x % 16)) & 1) << p;
	}
	return index;
}

// Blue, green, red of an ST colour word at the given channel scale.
inline void ExpectedPixel(uint16 word, int scale, uint8 out[4])
{
	out[0] = uint8((word & 7) * scale);
	out[1] = uint8(((word >> 4) & 7) * scale);
	out[2] = uint8(((word >> 8) & 7) * scale);
	out[3] = 0;
}

// The bytes of pixel (x, y) of a bitmap stream with the given row length.
inline const uint8* PixelAt(const Bytes& stream, int x, int y, int rowBytes)
{
	return stream.data() + 32 + size_t(y) * rowBytes + size_t(x) * 4;
}

inline Bytes ToBytes(const BMallocIO& io)
{
	const uint8* p = static_cast<const uint8*>(io.Buffer());
	return Bytes(p, p + io.BufferLength());
}

// A deterministic pseudo-random sequence for fixtures.
class Noise {
public:
	explicit Noise(uint32 seed) : fState(seed * 2654435761u + 1) {}
	uint32 Next()
	{
		fState ^= fState << 13;
		fState ^= fState >> 17;
		fState ^= fState << 5;
		return fState;
	}

private:
	uint32 fState;
};

inline std::vector<uint8> RandomIndices(size_t count, int colours, uint32 seed)
{
	Noise noise(seed);
	std::vector<uint8> indices(count);
	for (auto& i : indices)
		i = uint8(noise.Next() % colours);
	return indices;
}

}  // namespace testing_pictures
