// Atari ST bit planes. A plane group holds 16 neighbouring pixels as one
// 16-bit big-endian word per plane, plane 0 first; the most significant bit
// is the leftmost pixel, and plane p adds 2^p to a pixel's colour index.
//
// Rather than walk the bits one by one, a plane byte is spread over eight
// index bytes with one table lookup, and the planes are combined with shifts
// and ors on 64-bit words: eight pixels at a time.
#pragma once

#include <array>
#include <cstring>
#include <span>

#include <SupportDefs.h>

#if defined(__x86_64__) || defined(__i386__)
#define PLANES_X86 1
#endif

namespace planes {

// kSpread[b] holds, in the memory order of a uint64, eight bytes of 0 or 1:
// byte k is bit 7 - k of b, the leftmost pixel first.
inline constexpr std::array<uint64, 256> kSpread = [] {
	std::array<uint64, 256> table{};
	for (int b = 0; b < 256; b++) {
		uint64 value = 0;
		for (int k = 0; k < 8; k++) {
			const uint64 bit = (b >> (7 - k)) & 1;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
			value |= bit << (8 * k);
#else
			value |= bit << (8 * (7 - k));
#endif
		}
		table[b] = value;
	}
	return table;
}();

// Eight pixels' bits of one plane, shifted to the plane's weight, as eight
// index bytes in memory order.
constexpr uint64 Spread(uint8 planeByte, int plane)
{
	return kSpread[planeByte] << plane;
}

// Colour indices of the 16 pixels of an interleaved plane group: `group`
// holds `planeCount` big-endian plane words (2 × planeCount bytes).
template<int planeCount>
inline void ExpandGroup(const uint8* group, uint8 indices[16])
{
	uint64 left = 0;
	uint64 right = 0;
	for (int p = 0; p < planeCount; p++) {
		left |= Spread(group[2 * p], p);
		right |= Spread(group[2 * p + 1], p);
	}
	std::memcpy(indices, &left, 8);
	std::memcpy(indices + 8, &right, 8);
}

// Where the next byte of one plane goes in a run of colour indices (a line,
// or a whole picture): the byte's eight pixels, the leftmost in bit 7, are
// or-ed in at the plane's weight, at a position that starts at 0 and moves
// on by 8. The cursor is full once it reaches `full`; it places bytes up to
// `end` (a multiple of 8, at least `full`), and refuses every byte beyond.
// A pixel gets each plane's bit at most once, so with planes below 8 an
// index never passes 2^planes - 1.
class PlaneCursor {
public:
	PlaneCursor(uint8* indices, int32 plane, int32 full, int32 end)
		:
		fIndices(indices),
		fPlane(plane),
		fFull(full),
		fEnd(end)
	{
	}

	bool Full() const { return fX >= fFull; }

	// How many more bytes it places.
	int32 Room() const { return (fEnd - fX) / 8; }

	// False, and nothing placed, past the end.
	bool Place(uint8 planeByte)
	{
		if (fX >= fEnd)
			return false;
		uint64 eight;
		std::memcpy(&eight, fIndices + fX, sizeof eight);
		eight |= Spread(planeByte, fPlane);
		std::memcpy(fIndices + fX, &eight, sizeof eight);
		fX += 8;
		return true;
	}

private:
	uint8* fIndices;
	int32 fPlane;
	int32 fFull;
	int32 fEnd;
	int32 fX = 0;
};


// A decoding step may come in forms for wider vector instructions (see
// PlaneVectors.h), chosen at first use by what the processor has
// (CpuFeatures.h).

// One form of a decoding step, and its name for tests and benchmarks.
template<typename Function>
struct Form {
	const char* name;
	Function run;
};

// The forms of a step that this processor runs, in the order added (the
// fastest first); the portable form, added last, always runs. Made without
// taking memory, so that a decoder short of it never finds the list half
// made.
template<typename Function>
class Forms {
public:
	// Keeps the form when the processor runs it.
	void Add(const char* name, Function run, bool runnable)
	{
		if (runnable && fCount < kMostForms)
			fForm[fCount++] = {name, run};
	}

	std::span<const Form<Function>> Runnable() const { return {fForm, fCount}; }

private:
	static constexpr size_t kMostForms = 5;
	Form<Function> fForm[kMostForms] = {};
	size_t fCount = 0;
};

}  // namespace planes
