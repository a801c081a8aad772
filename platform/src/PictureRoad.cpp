#include "PictureRoad.h"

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

// Blue, green and red of a B_RGB32 pixel; its fourth byte is no colour.
uint32
ColourKey(const uint8* pixel)
{
	uint32 value;
	std::memcpy(&value, pixel, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	value = __builtin_bswap32(value);
#endif
	return value & 0xFFFFFF;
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


void
CollectColours(const translated_picture& picture, translated_colours* table, uint8* indices,
	size_t indexRowBytes) noexcept
{
	// An open-addressing table from 24-bit colours to table indices; with at
	// most 257 colours ever inserted it stays under a quarter full. A slot
	// holds a colour in its bits 8-31, its index in bits 0-7 (one load finds
	// both), and bit 32 when it is in use; 0 is a free slot.
	constexpr uint32 kSlots = 2048;
	static_assert(kSlots >= 4 * (B_MAX_TABLE_COLOURS + 1));
	static_assert(kSlots == 1u << 11);
	constexpr uint32 kUsed = 1u << 24;
	uint64 slots[kSlots] = {};
	int32 count = 0;
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* pixel = picture.Row(y);
		uint8* index = indices + size_t(y) * indexRowBytes;
		for (int32 x = 0; x < picture.width; x++, pixel += 4) {
			// No shortcut for a pixel of the last pixel's colour: dithered
			// pictures change colour at random, and the mispredicted branch
			// cost more than the lookup it saved. A hit in the first slot
			// is the rule.
			const uint32 key = ColourKey(pixel) | kUsed;
			uint32 slot = (key * 2654435761u) >> 21;
			while ((slots[slot] >> 8) != key) {
				if (slots[slot] == 0) {
					if (count == B_MAX_TABLE_COLOURS) {
						table->count = 0;
						return;
					}
					slots[slot] = (uint64(key) << 8) | uint32(count);
					table->rgb[3 * count] = pixel[2];
					table->rgb[3 * count + 1] = pixel[1];
					table->rgb[3 * count + 2] = pixel[0];
					count++;
					break;
				}
				slot = (slot + 1) & (kSlots - 1);
			}
			index[x] = uint8(slots[slot]);
		}
	}
	table->count = count;
}
