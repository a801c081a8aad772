// One conversion: an input file through an add-on's Translate into the
// bitmap stream, and from there into the chosen kind of output file.
#pragma once

#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>

#include <PictureRoad.h>
#include <TranslatorRoster.h>

#include "Outcome.h"

namespace host {

class OutputFolders;

enum class OutputKind { kPng, kPpm, kBits };

// "png", "ppm", "bits"; the extension of outputs of that kind.
const char* OutputExtension(OutputKind kind);
// The kind named by a --to argument; false for none.
bool ParseOutputKind(const std::string& name, OutputKind* kind);
// The kind an output name asks for by its extension (.png, .ppm or .pnm,
// .bits); PNG for any other.
OutputKind OutputKindForName(const std::string& path);
// Whether the name's extension is one of those, or it has none: any other
// would get data of a kind it does not name.
bool IsOutputName(const std::string& path);
// The output file name for an input: the input's last component with its
// extension replaced, so that no input name reaches outside the folder.
std::string OutputNameFor(const std::string& input, OutputKind kind);
// That name without the output's extension.
std::string OutputStem(const std::string& input);

// The name that stands for standard input, as INPUT.
constexpr const char* kStandardInputName = "-";

struct StandardInput {
	BGatheredSource bytes;
	struct stat identity{};
	// --name: the name to judge the bytes by, as a file's name would be
	// (a NEOchrome picture without its mark is known by its name and size).
	std::string name;
};

// Files by device and inode.
using FileIds = std::set<std::pair<dev_t, ino_t>>;

struct ConversionOptions {
	OutputKind kind = OutputKind::kPng;
	// Set by --as: the add-on that gets every input without Identify.
	const TranslatorAddOn* forced = nullptr;
	bool replace = false;         // --force
	bool sync = false;            // --fsync
	// OUTPUT "-": the file goes to standard output once it is complete, so
	// that a failed conversion writes nothing there either.
	bool toStandardOutput = false;
	int32 thumbnailSize = 0;      // --thumbnail: scale to fit, always PNG
	// INPUT "-": what was read from standard input, and its status when it
	// is a regular file (st_ino 0 otherwise).
	const StandardInput* standardInput = nullptr;

	// A batch's. The folders it writes into, or null: they are made as
	// outputs need them, and an output whose name was not in its folder
	// when the batch was planned is not looked up before it is made (in a
	// new folder every such look-up would wait for the folder's lock that
	// making the other outputs holds; should a file of that name appear
	// meanwhile, naming the output finds it all the same).
	OutputFolders* folders = nullptr;
	// Each PNG and PPM output records its input's name, and an existing
	// output is kept only when it records this input's, or none.
	bool recordSources = false;
	// The inputs of the batch, none of which an output may be written over.
	const FileIds* inputs = nullptr;
};

enum class Fate {
	kConverted,
	kNotAPicture,    // no add-on identifies it, nor is it a damaged picture
	                 // of theirs: a failure if it was named or carries the
	                 // extension of one of the formats
	kFailed,
	kSkipped,        // the output exists and is kept (no --force)
};

// What became of one input, and what that is for a conversion of one
// picture: a failure with its reason for all but kConverted (a batch
// counts a kept output as skipped instead).
struct ConversionResult {
	Fate fate = Fate::kFailed;
	Outcome outcome;
};

ConversionResult Convert(const BTranslatorRoster& roster, const std::string& input,
	const std::string& output, const ConversionOptions& options);

// What the roster makes of one input, for --identify.
struct Identification {
	status_t status = B_NO_TRANSLATOR;  // B_OK: choice is set
	std::string reason;
	translator_choice choice;
};
Identification IdentifyFile(const BTranslatorRoster& roster, const std::string& input,
	const StandardInput* standardInput = nullptr);

// Whether the file name's extension is one that files of a format the build
// knows carry (BTranslatorRoster::FactsForExtension): such a file is
// expected to be a picture, and a batch that cannot read it says so.
bool HasPictureExtension(const std::string& path);

}  // namespace host
