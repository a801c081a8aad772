// Spectrum 512 fixtures for Prism's tests: pictures, palettes, the planes of
// compressed files, and the bitmap stream a picture must give, computed with
// the picture writer's own selection rule rather than the decoder's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Pictures.h"
#include "StPictures.h"

namespace spectrum_fixtures {

using testing_pictures::Bytes;
using Palettes = std::vector<uint16>;  // 199 × 48 ST colour words
using Indices = std::vector<uint8>;    // 320 × 199 colour indices

constexpr int kWidth = 320;
constexpr int kHeight = 199;
constexpr int kPixels = kWidth * kHeight;
constexpr int kLineColours = 48;
constexpr size_t kPlaneBytes = kPixels / 8;  // 7960
constexpr size_t kStreamSize = 32 + size_t(kPixels) * 4;  // 254752

// 48 colours per line, all different from each other and none black, so
// that a pixel's colour tells which slot it came from.
inline uint16 SlotColour(int line, int slot)
{
	const int v = (slot + 1 + 48 * line) % 511 + 1;
	return stpictures::STColor(v >> 6, v >> 3, v);
}

inline Palettes DistinctPalettes()
{
	Palettes palettes(size_t(kHeight) * kLineColours);
	for (int y = 0; y < kHeight; y++)
		for (int s = 0; s < kLineColours; s++)
			palettes[size_t(y) * kLineColours + s] = SlotColour(y, s);
	return palettes;
}

// Any words, stray bits outside the three channels included.
inline Palettes RandomPalettes(uint32 seed)
{
	testing_pictures::Noise noise(seed);
	Palettes palettes(size_t(kHeight) * kLineColours);
	for (uint16& word : palettes)
		word = uint16(noise.Next());
	return palettes;
}

inline Indices RandomPicture(uint32 seed, int colours = 16)
{
	return testing_pictures::RandomIndices(kPixels, colours, seed);
}

// What a compressed file can hold of `palettes`: colour 15 of every palette
// black, and with a fixed presence mask every colour whose bit is clear.
inline Palettes AsCompressed(Palettes palettes, std::optional<uint16> mask = {})
{
	for (size_t i = 0; i < palettes.size(); i++) {
		const int k = int(i % 16);
		if (k == 15 || (mask && (*mask & (1 << k)) == 0))
			palettes[i] = 0;
	}
	return palettes;
}

// The four planes of a picture as a compressed file orders them.
inline std::array<Bytes, 4> PlanesOf(const Indices& indices)
{
	std::array<Bytes, 4> planes;
	for (int p = 0; p < 4; p++)
		planes[p] = stpictures::SpectrumPlaneBytes(indices, p);
	return planes;
}

// The colour indices that the planes' bytes give, for the picture's pixels.
inline Indices IndicesOf(const std::array<Bytes, 4>& planes)
{
	Indices indices(kPixels, 0);
	for (int i = 0; i < kPixels; i++)
		for (int p = 0; p < 4; p++)
			indices[i] |= uint8(((planes[p][i / 8] >> (7 - i % 8)) & 1) << p);
	return indices;
}

inline Bytes Pack(const Bytes& bytes, size_t from = 0, size_t to = kPlaneBytes)
{
	return stpictures::PackSpectrumPlane(bytes.data() + from, to - from);
}

// Nothing but literal runs of `runBytes` (the last one shorter): a plane
// coded this way takes ceil(7960 / runBytes) control bytes.
inline Bytes LiteralRuns(const Bytes& bytes, size_t runBytes)
{
	Bytes out;
	for (size_t at = 0; at < bytes.size(); at += runBytes) {
		const size_t n = std::min(runBytes, bytes.size() - at);
		out.push_back(uint8(n - 1));
		out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + n);
	}
	return out;
}

inline void Append(Bytes& to, const Bytes& more)
{
	to.insert(to.end(), more.begin(), more.end());
}

// The header of every Prism conversion: bounds 0, 0, 319, 198.
inline const Bytes kHeader = {
	0x62, 0x69, 0x74, 0x73, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x43, 0x9F, 0x80, 0x00, 0x43, 0x46, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
	0x00, 0x00, 0x00, 0x08, 0x00, 0x03, 0xE3, 0x00,
};

// The bitmap stream of a picture whose line y takes its 48 colours from
// palettes[48y ...].
inline Bytes ExpectedStream(const Palettes& palettes, const Indices& indices)
{
	Bytes stream = kHeader;
	stream.resize(kStreamSize);
	uint8* pixel = stream.data() + 32;
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++, pixel += 4) {
			const int slot = stpictures::SpectrumSlot(x, indices[size_t(y) * kWidth + x]);
			testing_pictures::ExpectedPixel(palettes[size_t(y) * kLineColours + slot], 36,
				pixel);
		}
	}
	return stream;
}

// Equal streams, or where they part: the byte offset and, in the pixels, the
// pixel's position.
inline testing::AssertionResult SameStream(const Bytes& actual, const Bytes& expected)
{
	const size_t common = std::min(actual.size(), expected.size());
	for (size_t i = 0; i < common; i++) {
		if (actual[i] == expected[i])
			continue;
		testing::AssertionResult failure = testing::AssertionFailure();
		failure << "streams differ at byte " << i;
		if (i >= 32) {
			const size_t p = (i - 32) / 4;
			failure << " (pixel " << p % kWidth << "," << p / kWidth << ")";
		}
		return failure << ": " << int(actual[i]) << " instead of " << int(expected[i]);
	}
	if (actual.size() != expected.size()) {
		return testing::AssertionFailure() << "stream of " << actual.size()
			<< " bytes instead of " << expected.size();
	}
	return testing::AssertionSuccess();
}

}  // namespace spectrum_fixtures
