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
#include <span>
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

// A mark at the start of every file of one kind, in the notation of
// gdk-pixbuf's loader registry: `bytes` runs from offset 0 and `mask` says for
// each of its bytes what the file must hold there: ' ' that byte, 'z' zero,
// 'x' anything; so neither string holds a NUL. A null `bytes` is no mark. A
// mark is a hint: only Identify decides.
struct translator_format_mark {
	const char* bytes;
	const char* mask;

	// Whether the `length` bytes at `start` begin as the mark says; false
	// for no mark and for bytes shorter than it.
	bool Matches(const void* start, size_t length) const;
};

// One kind of file of a format ("pc2": compressed medium resolution Degas),
// and what its first bytes hold: `certain` when the mark tells its files
// from other files (the add-on's test looks for it), else only from the
// other kinds of the format, once its add-on has accepted a file.
struct translator_format_kind {
	const char* extension;    // lower case, without the dot
	const char* description;  // "Degas, medium resolution, compressed"
	translator_format_mark mark;
	bool certain;
	// The lengths its files have, both inclusive; 0 and 0 for any.
	off_t shortest;
	off_t longest;
};

// What the hosts know of a format before they ask an add-on, made by the
// build from the format's own record (formats/X/Facts.cmake): its names,
// the kinds of its files, the name rule's sizes, and the longest file of it
// that an add-on reads.
struct translator_format_facts {
	const char* key;        // the format's folder, "degas"
	type_code type;         // the native type code of the add-on's inputFormats
	const char* name;       // as users call it, "Degas"
	const char* mimeType;   // as the add-on's inputFormats give it
	std::span<const translator_format_kind> kinds;
	// The name rule: the sizes every file of the format has (none: the rule
	// does not apply), what a candidate's first bytes must hold (one of the
	// marks), and why the content could not tell (translator_choice::note).
	std::span<const off_t> fixedSizes;
	std::span<const translator_format_mark> nameRuleMarks;
	const char* byNameNote;
	off_t largestFile;
	// The widest and the tallest picture its add-on makes.
	struct {
		int32 width;
		int32 height;
	} largestPicture;
	// Whether the add-on of the build that reads the format (`addOn`, the
	// name of its file) accepts only files of its kinds, each carrying its
	// kind's mark and one of its lengths.
	bool onlyItsKinds;
	const char* addOn;

	// Whether files of the format carry `extension` (without the dot, any
	// case).
	bool HasExtension(const char* extension) const;
	// The kind a file of this format is, from its first `length` bytes: the
	// first kind whose mark they match, else the first kind.
	const translator_format_kind* KindOf(const void* start, size_t length) const;
	// Whether the build's add-on of the format may accept the file of
	// `length` bytes at `start`: false only when the record says it accepts
	// only its kinds and the file is none of them.
	bool Admits(const void* start, size_t length) const;
};

// What a host knows of a source besides its bytes: the name of the file it
// came from, an extension (a toolkit's format key), or a MIME type (the
// desktop's guess, or a loader's own). It counts only where the content
// cannot tell: for the name rule. Its text is not copied: it must outlive
// the calls.
enum translator_hint_kind {
	B_HINT_NONE = 0,
	B_HINT_FILE_NAME,   // a path; only its last component counts
	B_HINT_EXTENSION,   // "neo", without the dot, any case
	B_HINT_MIME_TYPE,   // the desktop's guess, or a loader's own
};

struct translator_hint {
	translator_hint_kind kind = B_HINT_NONE;
	const char* text = nullptr;

	static translator_hint FileName(const char* path) { return {B_HINT_FILE_NAME, path}; }
	static translator_hint Extension(const char* extension)
		{ return {B_HINT_EXTENSION, extension}; }
	static translator_hint MimeType(const char* type) { return {B_HINT_MIME_TYPE, type}; }

	// The format the hint names, or null (none, or one the roster does not
	// know).
	const translator_format_facts* Facts() const;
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
	// The folders of TRANSLATORS, then InstalledFolder(). When the installed
	// folder holds the files of the build's own add-ons and nothing else,
	// each is loaded only when it is first needed (TranslatorAddOn::Deferred):
	// Identify of a source in memory asks only the add-ons whose records
	// admit it, so reading a picture loads its format's add-on alone.
	status_t AddDefaultTranslators();
	// The same with `builtIns`, the add-ons linked into the host, in the place
	// of the installed folder's files of their names: such a file is not
	// loaded, and its built-in takes its place in the roster, under its path.
	// The folders of TRANSLATORS are loaded as they are, so that a user's own
	// build of an add-on still stands in for the installed one.
	status_t AddDefaultTranslators(std::span<const translator_built_in* const> builtIns);
	// For a host that loads no add-on file, because it links its own copy of
	// the C++ runtime and of the platform, which an add-on file would bring
	// again: the default roster made of `builtIns` alone, when it is one. It
	// is when no folder of TRANSLATORS holds a file, the platform library
	// that the host's shared build would load is the one of
	// LibraryFolder() (none comes first through LD_LIBRARY_PATH, none is
	// loaded already), and the installed folder holds no file but the
	// built-ins'. Then the roster is the shared build's default roster, and
	// the status is the one AddDefaultTranslators would give; else
	// B_NOT_ALLOWED, the roster stays empty, and the host hands its work to
	// its shared build. No file is loaded either way.
	status_t AddBuiltInDefault(std::span<const translator_built_in* const> builtIns);
	// A host's default roster with `builtIns`, the add-ons linked into it: in
	// the shared platform library, AddDefaultTranslators(builtIns); in a copy
	// of the platform linked into the host, AddBuiltInDefault, and null when
	// that is not allowed (the host hands its work to its shared build).
	static std::unique_ptr<BTranslatorRoster> NewHostDefault(
		std::span<const translator_built_in* const> builtIns);

	// `translators` in LibraryFolder(); empty when that cannot be told.
	static std::string InstalledFolder();
	// The folder of the platform library: the one it was loaded from, or, for
	// a copy of the platform linked into its host, the one the host's shared
	// build would load it from (LinkedInHost.h). Empty when that cannot be
	// told.
	static std::string LibraryFolder();

	// The add-ons, in the order they were added. Counting them or taking one
	// loads every add-on still waiting to be loaded: one that cannot be is
	// not among them, as a file that cannot be loaded never is.
	int32 CountTranslators() const;
	const TranslatorAddOn* TranslatorAt(int32 index) const;
	// Every add-on added, in order, those still waiting to be loaded among
	// them (TranslatorAddOn::IsLoaded), without loading any.
	std::vector<const TranslatorAddOn*> Entries() const;
	// The add-on whose file is named `name`, ignoring case ("prism" finds
	// Prism), or null.
	const TranslatorAddOn* FindTranslator(const char* name) const;
	// The name an add-on is known by: its file's name.
	static std::string ShortName(const TranslatorAddOn& translator);
	// One line for every file of the folders that was not loaded, in the
	// order of the files (every add-on still waiting is loaded first).
	std::vector<std::string> Problems() const;

	// Asks every add-on to identify `source` for the bitmap stream and picks
	// the one that accepts with the highest quality × capability (the first
	// added among equals). A source in memory (a BMemoryIO, which no read
	// fails) is not shown to the build's own add-ons whose records say they
	// would refuse it (translator_format_facts::Admits): the answer is the
	// same, and an add-on still to be loaded stays so. When none accepts and the format that `hint`
	// names passes the name rule (the stream has one of the format's fixed
	// sizes and begins with one of its name rule marks), the add-on of that
	// format is chosen by name. The stream is at position 0 afterwards.
	// Returns B_OK with `outChoice` filled; B_NO_TRANSLATOR when nothing
	// reads it; the stream's own status when reading fails, whether in an
	// add-on's Identify or in the name rule: then no add-on is chosen, not
	// even one that had accepted, since the add-on whose reading failed
	// might have been the one to read it. (An add-on's Identify that fails
	// otherwise than with B_NO_TRANSLATOR is taken for a failed read.)
	status_t Identify(BPositionIO* source, const translator_hint& hint,
		translator_choice* outChoice) const;
	// The same with the name of the file (may be null).
	status_t Identify(BPositionIO* source, const char* fileName,
		translator_choice* outChoice) const
		{ return Identify(source, translator_hint::FileName(fileName), outChoice); }

	// When no add-on identifies `source`: the format of which it is a
	// damaged or truncated picture, one that an add-on of the roster reads
	// and whose certain mark (translator_format_kind) its first bytes carry;
	// null when it is no picture of ours, as far as the content tells. The
	// stream is at position 0 afterwards.
	const translator_format_facts* DamagedFormat(BPositionIO* source) const;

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

	// The whole road for a host: Identify (with the name rule for the format
	// `hint` names), Translate into `stream`, and ParseBitmapStream. On B_OK
	// `outPicture` points into `stream`, and `outChoice` (may be null) says
	// who read it. On failure `outReason` is one line in plain words, which
	// names the format and not the add-on: B_NO_TRANSLATOR, "not a picture
	// any add-on reads"; B_ERROR for a damaged or truncated picture (also one
	// that no add-on accepts but DamagedFormat knows); the stream's own
	// status when it cannot be read; B_NO_MEMORY; B_BAD_VALUE when the
	// add-on's bitmap stream is wrong.
	status_t TranslatePicture(BPositionIO* source, const translator_hint& hint,
		BMallocIO* stream, translated_picture* outPicture, std::string* outReason,
		translator_choice* outChoice = nullptr) const;
	// The same with the name of the file (may be null).
	status_t TranslatePicture(BPositionIO* source, const char* fileName,
		BMallocIO* stream, translated_picture* outPicture, std::string* outReason,
		translator_choice* outChoice = nullptr) const
		{ return TranslatePicture(source, translator_hint::FileName(fileName), stream,
			outPicture, outReason, outChoice); }
	// The same road past Identify, for a choice already made (ChoiceFor: a
	// host told which add-on reads the source): Translate into `stream` and
	// ParseBitmapStream, with the same statuses and reasons.
	status_t TranslatePicture(BPositionIO* source, const translator_choice& choice,
		BMallocIO* stream, translated_picture* outPicture, std::string* outReason) const;

	// The one line for a failure of `status` with a picture of `format` (may
	// be null): what TranslatePicture and the in-memory road (PictureRoad.h)
	// say, so that no host words a reason of its own.
	static std::string Reason(status_t status, const translator_format_facts* format);

	// The facts of every format the build knows, ending with an entry of
	// type 0. They come from the formats' records, not from the add-ons: a
	// format is known even when no add-on of it is found.
	static const translator_format_facts* FormatFacts();
	// The facts of the format `type`, or null.
	static const translator_format_facts* FactsFor(type_code type);
	// The facts of the format whose files carry `extension` (without the
	// dot, any case), or null.
	static const translator_format_facts* FactsForExtension(const char* extension);
	// The facts of the format of MIME type `type` (any case), or null.
	static const translator_format_facts* FactsForMimeType(const char* type);
	// The longest source that any format's add-on reads: a host that has to
	// gather a picture in memory (from a pipe, a toolkit's chunks) refuses
	// more than this.
	static off_t LargestSource();
	// Whether an add-on of the roster reads the format `facts`.
	bool Reads(const translator_format_facts& facts) const;

private:
	// Adds the add-on files of `folder` in name order, each of `builtIns` in
	// the place of the file of its name. With `defer`, and when every other
	// file of the folder is one of the build's own add-ons, those are loaded
	// only when first needed. B_ENTRY_NOT_FOUND when the folder cannot be
	// read; B_NOT_ALLOWED, with the rest left out, at the first file that
	// would have to be loaded when `load` is false.
	status_t AddFolder(const std::string& folder,
		std::span<const translator_built_in* const> builtIns = {}, bool load = true,
		bool defer = false);
	// The only add-on that reads the format `named`, when the stream's size
	// is one the format always has and it begins with one of the format's
	// name rule marks: B_OK, B_NO_TRANSLATOR, or the status of the Read of
	// the mark when it fails.
	status_t ChooseByName(BPositionIO* source, const translator_format_facts* named,
		translator_choice* outChoice) const;

	// Whether `translator` reads `type`: known from its record without
	// loading it, else from its formats.
	static bool ReadsType(const TranslatorAddOn& translator, type_code type);

	std::vector<std::unique_ptr<TranslatorAddOn>> fTranslators;
	// The files that were not loaded, in order: a line, or an add-on loaded
	// when first needed, whose Problem() is one if it could not be.
	struct Problem {
		std::string line;
		const TranslatorAddOn* deferred = nullptr;
	};
	std::vector<Problem> fProblems;
};
