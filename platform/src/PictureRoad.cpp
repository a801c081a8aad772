#include "PictureRoad.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// What a reader is asked for at a time.
constexpr size_t kReadChunk = 64 * 1024;

// The reason of a source too long for any add-on.
std::string
TooLong()
{
	return BTranslatorRoster::Reason(B_NO_TRANSLATOR, nullptr) + ": longer than "
		+ std::to_string(BTranslatorRoster::LargestSource()) + " bytes";
}

// Runs `call`, whose every failure is a status, so that a want of memory in
// the library's own code (a reason's string) is one too and nothing is
// thrown into a host's C.
template<typename Call>
status_t
Guarded(std::string* outReason, Call&& call) noexcept
{
	try {
		return call();
	} catch (...) {
		// Only std::bad_alloc can come: the reason may not be had either.
		try {
			*outReason = BTranslatorRoster::Reason(B_NO_MEMORY, nullptr);
		} catch (...) {
		}
		return B_NO_MEMORY;
	}
}

}  // namespace


BGatheredSource::~BGatheredSource()
{
	delete[] fData;
}


status_t
BGatheredSource::Add(const void* data, size_t size, std::string* outReason) noexcept
{
	return Guarded(outReason, [&]() -> status_t {
		const size_t capacity = size_t(BTranslatorRoster::LargestSource());
		if (size > capacity - fLength) {
			*outReason = TooLong();
			return B_NO_TRANSLATOR;
		}
		if (size == 0)
			return B_OK;
		if (fData == nullptr) {
			fData = new (std::nothrow) uint8[capacity];
			if (fData == nullptr) {
				*outReason = BTranslatorRoster::Reason(B_NO_MEMORY, nullptr);
				return B_NO_MEMORY;
			}
		}
		std::memcpy(fData + fLength, data, size);
		fLength += size;
		return B_OK;
	});
}


status_t
BGatheredSource::ReadAll(reader read, void* cookie, std::string* outReason,
	off_t knownLength) noexcept
{
	return Guarded(outReason, [&]() -> status_t {
		if (knownLength > BTranslatorRoster::LargestSource() - off_t(fLength)) {
			*outReason = TooLong();
			return B_NO_TRANSLATOR;
		}
		// One byte past the room tells a source that is too long.
		uint8 chunk[4096];
		for (;;) {
			const size_t room = size_t(BTranslatorRoster::LargestSource()) - fLength;
			const size_t wanted = std::min(sizeof chunk, std::min(kReadChunk, room + 1));
			const ssize_t got = read(cookie, chunk, wanted);
			if (got < 0) {
				*outReason = BTranslatorRoster::Reason(status_t(got), nullptr);
				return status_t(got);
			}
			if (got == 0)
				return B_OK;
			const status_t status = Add(chunk, size_t(got), outReason);
			if (status != B_OK)
				return status;
		}
	});
}


status_t
IdentifySource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translator_choice* outChoice,
	const translator_format_kind** outKind, std::string* outReason) noexcept
{
	return Guarded(outReason, [&]() -> status_t {
		BMemoryIO in(static_cast<const void*>(bytes.data()), bytes.size());
		translator_choice choice;
		status_t status = roster.Identify(&in, hint, &choice);
		if (status == B_NO_TRANSLATOR) {
			const translator_format_facts* damaged = roster.DamagedFormat(&in);
			status = damaged != nullptr ? B_ERROR : B_NO_TRANSLATOR;
			*outReason = BTranslatorRoster::Reason(status, damaged);
			return status;
		}
		if (status != B_OK) {
			*outReason = BTranslatorRoster::Reason(status, nullptr);
			return status;
		}
		*outChoice = choice;
		if (outKind != nullptr) {
			const translator_format_facts* facts = BTranslatorRoster::FactsFor(choice.info.type);
			*outKind = facts != nullptr ? facts->KindOf(bytes.data(), bytes.size()) : nullptr;
		}
		return B_OK;
	});
}


status_t
TranslateSource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translated_source* out, std::string* outReason) noexcept
{
	return Guarded(outReason, [&]() -> status_t {
		BMemoryIO in(static_cast<const void*>(bytes.data()), bytes.size());
		const status_t status = roster.TranslatePicture(&in, hint, &out->stream, &out->picture,
			outReason, &out->choice);
		if (status != B_OK)
			return status;
		out->facts = BTranslatorRoster::FactsFor(out->choice.info.type);
		out->kind = out->facts != nullptr ? out->facts->KindOf(bytes.data(), bytes.size())
			: nullptr;
		return B_OK;
	});
}


status_t
MeasureSource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translated_picture* out, std::string* outReason) noexcept
{
	return Guarded(outReason, [&]() -> status_t {
		translator_choice choice;
		const status_t status = IdentifySource(roster, bytes, hint, &choice, nullptr, outReason);
		if (status != B_OK)
			return status;
		BMemoryIO in(static_cast<const void*>(bytes.data()), bytes.size());
		return roster.TranslateHeader(&in, choice, out, outReason);
	});
}


namespace {

// The table of a picture's colours as it is found: an open-addressing hash
// from 24-bit colours to table indices; with at most 257 colours ever
// inserted it stays under a quarter full. A slot holds a colour in its bits
// 8-31, its index in bits 0-7 (one load finds both), and bit 32 when it is
// in use; 0 is a free slot.
class ColourFinder {
public:
	explicit ColourFinder(translated_colours* table) : fTable(table) {}

	int32 Count() const { return fCount; }

	// The table index of a colour (0xBBGGRR as a B_RGB32 pixel holds it),
	// the colour added in its turn; -1 for a colour past the table's room.
	int32 IndexOf(uint32 colour)
	{
		const uint32 key = colour | kUsed;
		const uint64 first = fSlots[(key * 2654435761u) >> 21];
		// A hit in the first slot is the rule.
		if (__builtin_expect((first >> 8) == key, 1))
			return int32(uint8(first));
		return Probe(colour);
	}

private:
	// The slots after the first, and a new colour.
	__attribute__((noinline)) int32 Probe(uint32 colour)
	{
		const uint32 key = colour | kUsed;
		uint32 slot = (key * 2654435761u) >> 21;
		while ((fSlots[slot] >> 8) != key) {
			if (fSlots[slot] == 0) {
				if (fCount == B_MAX_TABLE_COLOURS)
					return -1;
				fSlots[slot] = (uint64(key) << 8) | uint32(fCount);
				fTable->rgb[3 * fCount] = uint8(colour >> 16);
				fTable->rgb[3 * fCount + 1] = uint8(colour >> 8);
				fTable->rgb[3 * fCount + 2] = uint8(colour);
				return fCount++;
			}
			slot = (slot + 1) & (kSlots - 1);
		}
		return int32(uint8(fSlots[slot]));
	}

	static constexpr uint32 kSlots = 2048;
	static_assert(kSlots >= 4 * (B_MAX_TABLE_COLOURS + 1));
	static_assert(kSlots == 1u << 11);
	static constexpr uint32 kUsed = 1u << 24;

	translated_colours* fTable;
	int32 fCount = 0;
	uint64 fSlots[kSlots] = {};
};

// Pixels go through in groups of eight, two to a 64-bit word.
constexpr int32 kGroup = 8;
constexpr int32 kGroupWords = kGroup / 2;

// Pictures of up to this many colours so far (Degas's medium and high
// resolutions, 4 and 2) come in groups of eight pixels equal to the group
// before them most of the time, dithered ones too: their patterns repeat
// every 2, 4 or 8 pixels. Pictures of more colours seldom do, and for them
// the comparison is not made.
constexpr int32 kRepeatingColours = 4;

// The fourth bytes of two pixels in a 64-bit word.
constexpr uint64 kFourthBytes = 0xFF000000FF000000ull;

// The colour of pixel `k` of a group's words.
uint32 GroupColour(const uint64 (&words)[kGroupWords], int32 k)
{
	return uint32(words[k / 2] >> (32 * (k % 2))) & 0xFFFFFF;
}

// Puts back the pixels of a picture under the first `written` bytes of its
// memory, which hold the indices of its first `written` pixels, one byte
// each in the order of the pixels: each pixel from its colour in the table
// and `fourth`, the fourth byte every pixel had. Pixel p begins at least 4p
// bytes in, so only the first quarter of those pixels had bytes overwritten,
// and going backwards each index is read before a pixel is stored over it.
void PutBack(const translated_picture& picture, uint8* pixels, const translated_colours& table,
	size_t written, uint8 fourth)
{
	const size_t width = size_t(picture.width);
	const size_t count = std::min(written, (written + 3) / 4);
	if (count == 0)
		return;
	size_t y = (count - 1) / width;
	size_t x = (count - 1) % width;
	for (size_t p = count; p-- > 0; ) {
		const size_t offset = y * picture.rowBytes + x * 4;
		if (offset < written) {
			const uint8* rgb = table.rgb.data() + 3 * size_t(pixels[p]);
			uint8* pixel = pixels + offset;
			pixel[3] = fourth;
			pixel[2] = rgb[0];
			pixel[1] = rgb[1];
			pixel[0] = rgb[2];
		}
		if (x-- == 0) {
			x = width - 1;
			y--;
		}
	}
}

// Little-endian words, as the pixels lie in memory.
uint64 LoadWord(const uint8* at)
{
	uint64 word;
	std::memcpy(&word, at, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	word = __builtin_bswap64(word);
#endif
	return word;
}

void StoreWord(uint8* at, uint64 word)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	word = __builtin_bswap64(word);
#endif
	std::memcpy(at, &word, 8);
}

// CollectColours, and with `inPlace` its form over the pixels themselves:
// `indices` is then the picture's memory with `indexRowBytes` its width.
// Every group's pixels are read before its indices are stored, and an index
// lands at most where its own pixel begins, so no pixel is overwritten
// before it is read. false, the pixels put back, when inPlace finds pixels
// whose fourth bytes differ: those could not be put back.
template<bool inPlace>
bool Collect(const translated_picture& picture, translated_colours* table, uint8* indices,
	size_t indexRowBytes)
{
	ColourFinder finder(table);
	const uint8 fourth = picture.height > 0 && picture.width > 0 ? picture.pixels[3] : 0;
	const uint64 fourths = (uint64(fourth) << 56) | (uint64(fourth) << 24);
	// How many indices lie over the pixels, for PutBack.
	auto written = [&](int32 y, int32 x) { return size_t(y) * indexRowBytes + size_t(x); };
	auto giveUp = [&](int32 y, int32 x, bool tooMany) {
		if (inPlace)
			PutBack(picture, indices, *table, written(y, x), fourth);
		table->count = 0;
		return tooMany;
	};
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* row = picture.Row(y);
		uint8* index = indices + size_t(y) * indexRowBytes;
		int32 x = 0;
		// The group before, once there is one in the row.
		uint64 last[kGroupWords] = {};
		uint64 lastIndices = 0;
		bool lastValid = false;
		for (; x + kGroup <= picture.width && finder.Count() <= kRepeatingColours;
				x += kGroup) {
			uint64 words[kGroupWords];
			uint64 differ = 0;
			for (int32 i = 0; i < kGroupWords; i++) {
				words[i] = LoadWord(row + 4 * size_t(x) + 8 * size_t(i));
				differ |= words[i] ^ last[i];
			}
			// The whole pixels compared, so that in place a repeated group's
			// fourth bytes are known too.
			if (lastValid && differ == 0) {
				StoreWord(index + x, lastIndices);
				continue;
			}
			if (inPlace) {
				uint64 fourthsDiffer = 0;
				for (const uint64 word : words)
					fourthsDiffer |= (word & kFourthBytes) ^ fourths;
				if (fourthsDiffer != 0)
					return giveUp(y, x, false);
			}
			uint64 found = 0;
			for (int32 k = 0; k < kGroup; k++) {
				const int32 i = finder.IndexOf(GroupColour(words, k));
				if (i < 0)
					return giveUp(y, x, true);
				found |= uint64(i) << (8 * k);
			}
			StoreWord(index + x, found);
			for (int32 i = 0; i < kGroupWords; i++)
				last[i] = words[i];
			lastIndices = found;
			lastValid = true;
		}
		// The rest of the row, and every row once the picture has more
		// colours, a pixel at a time. No shortcut for a pixel of the last
		// pixel's colour: dithered pictures change colour at random, and
		// the mispredicted branch cost more than the lookup it saved.
		for (; x < picture.width; x++) {
			uint32 pixel;
			std::memcpy(&pixel, row + 4 * size_t(x), 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
			pixel = __builtin_bswap32(pixel);
#endif
			if (inPlace && uint8(pixel >> 24) != fourth)
				return giveUp(y, x, false);
			const int32 i = finder.IndexOf(pixel & 0xFFFFFF);
			if (i < 0)
				return giveUp(y, x, true);
			index[x] = uint8(i);
		}
	}
	table->count = finder.Count();
	return true;
}

}  // namespace


void
CollectColours(const translated_picture& picture, translated_colours* table, uint8* indices,
	size_t indexRowBytes) noexcept
{
	Collect<false>(picture, table, indices, indexRowBytes);
}


bool
CollectColoursInPlace(const translated_picture& picture, uint8* pixels,
	translated_colours* table) noexcept
{
	return Collect<true>(picture, table, pixels, size_t(picture.width));
}
