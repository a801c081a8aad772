// The translator roster: the set of add-ons a host uses, and the one place
// where a stream is identified, translated into a bitmap stream and checked.
// Every host goes through it: translate, the image-loader modules of the
// desktop toolkits, the tests and the benchmarks.
//
//	const BTranslatorRoster* roster = BTranslatorRoster::Default();
//	BMemoryIO in(bytes, length);
//	BMallocIO stream;
//	translated_picture picture;
//	std::string reason;
//	if (roster->TranslatePicture(&in, "DUSK.NEO", &stream, &picture, &reason) != B_OK)
//		...  // reason: one line in plain words
//
// Where the add-ons come from: the folders named in the environment variable
// TRANSLATORS (a colon-separated list, as on the platform), then the installed
// folder, `translators` beside the platform library. A file whose name an
// earlier folder already gave is passed over, so that a user's own build of
// an add-on stands in for the installed one.
//
// A roster is filled once and only read afterwards: every const member may be
// called from many threads at once (the add-ons keep no state between calls).
// It never makes an info view, so a host that only converts pictures never
// loads the window system.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DataIO.h"
#include "File.h"
#include "TranslatorAddOn.h"
#include "TranslatorFormats.h"

// The environment variable that names the user's add-on folders.
#define B_TRANSLATORS_ENVIRONMENT "TRANSLATORS"

// How a roster came to its answer.
enum identify_basis {
	// An add-on's Identify accepted the stream.
	B_IDENTIFIED_BY_CONTENT = 0,
	// No add-on accepted it, but its file name's extension names one format,
	// its size is one that every file of the format has, and it begins as
	// every file of the format does: the format has no mark that tells its
	// files apart, and the add-on's test looks at a field that some writers
	// leave empty.
	B_IDENTIFIED_BY_NAME = 1,
};

// The roster's answer for one stream: which add-on, and the translator_info
// to hand to its Translate.
struct translator_choice {
	const TranslatorAddOn* translator = nullptr;
	translator_info info{};
	identify_basis basis = B_IDENTIFIED_BY_CONTENT;
	// With B_IDENTIFIED_BY_NAME: why the content could not tell, in a few
	// words ("its filename field is empty"); else null.
	const char* note = nullptr;
};

// A mark at the start of every file of one variant of a format, for hosts
// that sort files by signature before they ask the roster (a toolkit's loader
// registry). `bytes` runs from offset 0 and `mask` says for each of its
// bytes what the file must hold there: ' ' that byte, 'z' zero, 'x' anything;
// so neither string holds a NUL. A mark is a hint: only Identify decides.
// The name rule's mark (translator_format_facts::byNameMark) also knows a
// digit: '2' is any byte from 0 to 2, and so on; toolkits' signatures have
// no such letter.
struct translator_format_mark {
	const char* bytes;
	const char* mask;
};

// What the roster knows of a format beyond the add-ons' identity data: the
// extensions its files carry, the marks of the variants that have one, the
// sizes all its files have and the mark that all of them have (for the name
// rule; none where the content always tells), and the longest file of it
// that an add-on reads.
struct translator_format_facts {
	type_code type;                 // the native type code of inputFormats
	const char* extensions[7];      // lower case, without the dot; null ends
	translator_format_mark marks[2];  // a null `bytes` ends
	off_t fixedSizes[2];            // 0 ends; none: the name rule does not apply
	translator_format_mark byNameMark;  // a null `bytes`: none
	off_t largestFile;
	const char* byNameNote;         // translator_choice::note for this format
};

// The pixels of a checked bitmap stream: rows of B_RGB32 pixels (blue, green,
// red, a byte without colour), top row first. `rowBytes` may exceed width × 4.
struct translated_picture {
	int32 width = 0;
	int32 height = 0;
	size_t rowBytes = 0;
	const uint8* pixels = nullptr;

	const uint8* Row(int32 y) const { return pixels + size_t(y) * rowBytes; }
};

// Pictures larger than this on either side are not believed: the largest ST
// picture is 640 × 400.
constexpr int32 B_MAX_PICTURE_DIMENSION = 16384;

// Checks a whole bitmap stream of `length` bytes and points `out` at its
// pixels: the magic, finite bounds of at most B_MAX_PICTURE_DIMENSION pixels
// a side, B_RGB32, a rowBytes that holds a row, a dataSize of height ×
// rowBytes and exactly that many bytes behind the header. Returns B_OK, or
// B_BAD_VALUE with `outReason` saying in a few words what is wrong.
status_t ParseBitmapStream(const void* data, size_t length, translated_picture* out,
	const char** outReason);
// The same checks of the 32-byte header alone: on B_OK `out` has the size
// and rowBytes, no pixels, and `outDataSize` (may be null) the pixel bytes
// that must follow.
status_t ParseBitmapHeader(const void* header, translated_picture* out,
	size_t* outDataSize, const char** outReason);

class BTranslatorRoster {
public:
	BTranslatorRoster() = default;
	~BTranslatorRoster();
	BTranslatorRoster(const BTranslatorRoster&) = delete;
	BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;

	// The roster of the default folders (TRANSLATORS, then the installed
	// folder), filled on the first call, which is safe from any thread.
	static const BTranslatorRoster* Default();

	// Adds every add-on file in each folder of the colon-separated list
	// `folders`, folder by folder and in name order within one; empty
	// entries are passed over. A file that is not an add-on is skipped with
	// one line in Problems(). B_OK when every folder could be read, else
	// B_ENTRY_NOT_FOUND (the readable ones are still added).
	status_t AddTranslators(const char* folders);
	// The folders of TRANSLATORS, then InstalledFolder().
	status_t AddDefaultTranslators();

	// `translators` beside the platform library; empty when that cannot be
	// told.
	static std::string InstalledFolder();

	int32 CountTranslators() const { return int32(fTranslators.size()); }
	const TranslatorAddOn* TranslatorAt(int32 index) const;
	// The add-on whose file is named `name`, ignoring case ("prism" finds
	// Prism), or null.
	const TranslatorAddOn* FindTranslator(const char* name) const;
	// The name an add-on is known by: its file's name.
	static std::string ShortName(const TranslatorAddOn& translator);
	// One line for every file of the folders that was not loaded.
	const std::vector<std::string>& Problems() const { return fProblems; }

	// Asks every add-on to identify `source` for the bitmap stream and picks
	// the one that accepts with the highest quality × capability (the first
	// added among equals). When none accepts and `fileName` (may be null; only
	// its last component counts) passes the name rule (its extension names a
	// format, and the stream has one of the format's fixed sizes and its
	// name rule's mark), the add-on of that format is chosen by name. The
	// stream is at position 0 afterwards. Returns B_OK with `outChoice`
	// filled; B_NO_TRANSLATOR when nothing reads it; the stream's own status
	// when reading fails, whether in an add-on's Identify or in the name
	// rule: then no add-on is chosen, not even one that had accepted, since
	// the add-on whose reading failed might have been the one to read it.
	// (An add-on's Identify that fails otherwise than with B_NO_TRANSLATOR
	// is taken for a failed read.)
	status_t Identify(BPositionIO* source, const char* fileName,
		translator_choice* outChoice) const;

	// The choice of `translator` for its native format, skipping Identify
	// (what --as does). B_NO_TRANSLATOR for an add-on without input formats.
	static status_t ChoiceFor(const TranslatorAddOn* translator,
		translator_choice* outChoice);

	// Rewinds `source` and has the chosen add-on translate it into a bitmap
	// stream on `destination`. Returns the add-on's status.
	status_t Translate(BPositionIO* source, const translator_choice& choice,
		BPositionIO* destination) const;

	// The size of the picture the chosen add-on makes of `source`, from the
	// header of its bitmap stream, without keeping any pixel: the add-on
	// translates onto a stream that takes the header and refuses the rest.
	// Cheap for the add-ons that write the header first; one that decodes
	// the whole picture before it does pays that decoding. B_OK with `out`
	// sized (no pixels); the add-on's status, or B_BAD_VALUE with
	// `outReason` set, when no believable header comes.
	status_t TranslateHeader(BPositionIO* source, const translator_choice& choice,
		translated_picture* out, std::string* outReason) const;

	// The whole road for a host: Identify (with the name rule for
	// `fileName`), Translate into `stream`, and ParseBitmapStream. On B_OK
	// `outPicture` points into `stream`, and `outChoice` (may be null) says
	// who read it. On failure `outReason` is one line in plain words.
	status_t TranslatePicture(BPositionIO* source, const char* fileName,
		BMallocIO* stream, translated_picture* outPicture, std::string* outReason,
		translator_choice* outChoice = nullptr) const;

	// The format facts the roster holds, ending with an entry of type 0.
	static const translator_format_facts* FormatFacts();
	// The facts of the format `type`, or null.
	static const translator_format_facts* FactsFor(type_code type);
	// The longest source that any format's add-on reads: a host that has to
	// gather a picture in memory (from a pipe, a toolkit's chunks) refuses
	// more than this.
	static off_t LargestSource();

private:
	status_t AddFolder(const std::string& folder);
	// The only add-on that reads the format named by the extension of
	// `fileName`, when the stream's size is one the format always has and
	// it begins with the format's name rule mark: B_OK, B_NO_TRANSLATOR, or
	// the status of the Read of the mark when it fails.
	status_t ChooseByName(BPositionIO* source, const char* fileName,
		translator_choice* outChoice) const;

	std::vector<std::unique_ptr<TranslatorAddOn>> fTranslators;
	std::vector<std::string> fProblems;
};
