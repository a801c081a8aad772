// The road for a host that holds a picture in memory: the desktop toolkits'
// loaders, an image program's plug-in, a web page. It gathers a source from
// a reader the host supplies, never longer than a picture an add-on reads;
// it identifies and translates a span of bytes, told what the host knows of
// it besides (a file name, an extension or a MIME type: translator_hint)
// rather than a made-up file name; and it gives the colour table of a
// picture for a host that makes indexed images.
//
//	BGatheredSource source;
//	std::string reason;
//	status_t status = source.ReadAll([&](void* buffer, size_t size) {
//		return ssize_t(fread(buffer, 1, size, file)); }, &reason);
//	translated_source picture;
//	if (status == B_OK)   // mimeType: what the toolkit took the file for
//		status = TranslateSource(*BTranslatorRoster::Default(), source.Bytes(),
//			translator_hint::MimeType(mimeType), &picture, &reason);
//	// B_OK: picture.picture has the pixels, picture.kind->extension the kind
//
// Every call throws nothing (a want of memory inside is B_NO_MEMORY) and may
// run on many threads at once, each with its own gathering and results. On
// failure a call gives a status and one line in plain words that the roster
// words (BTranslatorRoster::Reason): a host shows the line as it is and maps
// the status to its own kind of error, B_NO_TRANSLATOR meaning "not ours".
#pragma once

#include <array>
#include <span>
#include <string>
#include <type_traits>

#include "DataIO.h"
#include "TranslatorRoster.h"

// The bytes of one source, gathered in memory: at most
// BTranslatorRoster::LargestSource() of them, since no add-on reads more, so
// that whatever a host is fed (a pipe, a toolkit's chunks) it holds no more
// than one picture. Its room is taken at the first byte.
class BGatheredSource {
public:
	BGatheredSource() = default;
	~BGatheredSource();
	BGatheredSource(const BGatheredSource&) = delete;
	BGatheredSource& operator=(const BGatheredSource&) = delete;

	// Takes `size` more bytes. Returns B_OK; B_NO_MEMORY; or B_NO_TRANSLATOR
	// when they would make the source longer than any picture, and then
	// takes none of them. Sets `outReason` on failure.
	status_t Add(const void* data, size_t size, std::string* outReason) noexcept;

	// What a host reads with: up to `size` bytes into `buffer`; returns the
	// count read, 0 at the end of the source, or a negative status.
	typedef ssize_t (*reader)(void* cookie, void* buffer, size_t size);

	// Reads the source to its end through `read`, as Add takes it; a source
	// of `knownLength` (when it is not negative) longer than any picture is
	// refused before anything is read, another one after the first byte too
	// many. Returns B_OK, Add's statuses, or the reader's own negative
	// status (its reason "cannot read: ...").
	status_t ReadAll(reader read, void* cookie, std::string* outReason,
		off_t knownLength = -1) noexcept;
	// The same with any callable of the reader's form, (void*, size_t) ->
	// ssize_t.
	template<typename Read>
	status_t ReadAll(Read&& read, std::string* outReason, off_t knownLength = -1) noexcept
	{
		return ReadAll([](void* cookie, void* buffer, size_t size) -> ssize_t {
				return (*static_cast<std::remove_reference_t<Read>*>(cookie))(buffer, size);
			}, &read, outReason, knownLength);
	}

	std::span<const uint8> Bytes() const noexcept { return {fData, fLength}; }

private:
	uint8* fData = nullptr;
	size_t fLength = 0;
};

// A picture the road read: its bitmap stream, the pixels in it, who read it
// and how it was told, and the kind of file it was.
struct translated_source {
	BMallocIO stream;
	translated_picture picture;                      // points into `stream`
	translator_choice choice;
	const translator_format_facts* facts = nullptr;  // of the format read
	const translator_format_kind* kind = nullptr;    // "pc2"; null for a format the build does not know
};

// Whether `bytes` are a picture of `roster`'s add-ons: B_OK with the choice
// and the kind of file; B_NO_TRANSLATOR when they are no picture of ours;
// B_ERROR when no add-on accepts them but they are a damaged or truncated
// picture of a format it reads (BTranslatorRoster::DamagedFormat), so that a
// host may claim them and fail with the reason. `outKind` may be null.
status_t IdentifySource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translator_choice* outChoice,
	const translator_format_kind** outKind, std::string* outReason) noexcept;

// The whole road for bytes: BTranslatorRoster::TranslatePicture over them,
// with `out` filled on B_OK.
status_t TranslateSource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translated_source* out, std::string* outReason) noexcept;

// The size of the picture in `bytes` without its pixels
// (BTranslatorRoster::TranslateHeader), for a host that asks for it first
// (a toolkit's size option, a "ping"). B_OK with `out` sized; else as
// IdentifySource, or TranslateHeader's status.
status_t MeasureSource(const BTranslatorRoster& roster, std::span<const uint8> bytes,
	const translator_hint& hint, translated_picture* out, std::string* outReason) noexcept;

// The most colours a colour table holds: what an indexed image (a PNG
// palette, an 8-bit indexed image of a toolkit) can show.
constexpr int32 B_MAX_TABLE_COLOURS = 256;

// The distinct colours of a picture, in the order they first appear (top row
// first, left to right), as red, green and blue; `count` is 0 when there are
// more than B_MAX_TABLE_COLOURS.
struct translated_colours {
	int32 count = 0;
	std::array<uint8, 3 * B_MAX_TABLE_COLOURS> rgb{};
};

// Fills `table` from the picture's pixels (their fourth byte is no colour),
// and, when it has at most B_MAX_TABLE_COLOURS colours, `indices` with the
// table index of every pixel: `indexRowBytes` apart, each at least the
// picture's width. With more colours `indices` holds nothing of use.
void CollectColours(const translated_picture& picture, translated_colours* table,
	uint8* indices, size_t indexRowBytes) noexcept;

// The same for a host that owns the picture's memory, `pixels` (the
// picture's own, writable): the indices are written over the pixels, one
// byte each, a row `width` bytes after the one before, from the memory's
// start; a host then needs no memory for them. With more than
// B_MAX_TABLE_COLOURS colours `count` is 0 and every pixel is put back as it
// was, for the host to use. false, the pixels as they were and `table`
// holding nothing of use, when the pixels' fourth bytes are not all the same,
// for then they could not be put back; ST pictures have them all 0.
bool CollectColoursInPlace(const translated_picture& picture, uint8* pixels,
	translated_colours* table) noexcept;
