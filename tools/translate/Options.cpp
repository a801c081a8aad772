/*
 * Turns the command line into an Options, or into a usage error that says what is wrong with it.
 * Parsing runs in two stages: the option loop checks each value by itself and stores it, then the
 * checks after it compare the options with each other and with the number of inputs, which are
 * known only once the loop has ended. The help text is put together here too, with its paragraphs
 * wrapped to a fixed width around the format names.
 */
#include "Options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "FormatWords.h"
#include "Messages.h"
#include "Picture.h"

namespace host {

namespace {

constexpr int32 kMaxThumbnailSize = kMaxDimension;
constexpr long kMaxJobs = 4096;

// The usage text, in the pieces around what it says of the formats, which
// the records make (FormatWords.h) and which are wrapped to fit.
const char kUsageForms[] =
	"Usage: " PROGRAM_NAME " [OPTIONS] INPUT OUTPUT   (- is standard input or output)\n"
	"       " PROGRAM_NAME " [OPTIONS] INPUT... -o DIR\n"
	"       " PROGRAM_NAME " --identify INPUT...\n"
	"       " PROGRAM_NAME " --list\n"
	"       " PROGRAM_NAME " --thumbnail SIZE INPUT OUTPUT.png\n"
	"\n";
const char kUsageWhat[] =
	"Converts Atari ST pictures (" TRANSLATE_FORMAT_NAMES ") to PNG, PPM or the raw "
	"bitmap stream.";
const char kUsageOptions[] =
	"  -t, --to png|ppm|bits  output kind (default: OUTPUT's extension, else png)\n"
	"  -o, --output DIR       convert every INPUT into DIR, named after the input;\n"
	"                         a folder given as INPUT keeps its subfolders there\n"
	"      --flat             put every output straight into DIR\n"
	"  -r, --recursive        walk folders given as INPUT recursively\n"
	"  -j, --jobs N           conversions at once, 1 to 4096 (default: one per core)\n"
	"  -f, --force            replace existing outputs (kept ones are skipped)\n"
	"      --fsync            have each output on disk before it takes its name\n"
	"  -q, --quiet            no progress bar\n";
// 25 columns wide, where the descriptions of the other options start; Wrapped indents the
// following lines by the same width, so a change here must keep to that column.
const char kUsageAsOption[] = "      --as ADDON         ";
const char kUsageAs[] =
	"hand every input to this add-on (" TRANSLATE_ADDON_NAMES ") without asking the "
	"add-ons what it is (Prism still refuses what its own format test refuses)";
const char kUsageMoreOptions[] =
	"      --name NAME        judge standard input (-) as a file named NAME\n"
	"      --addons DIR       load add-ons from DIR only (default: the folders of\n"
	"                         TRANSLATORS, then the installed add-ons)\n"
	"  -i, --identify         tell what each INPUT is\n"
	"  -l, --list             list the loaded add-ons and their formats\n"
	"      --thumbnail SIZE   write INPUT scaled to fit SIZE × SIZE as PNG\n"
	"  -h, --help             show this help\n"
	"  -V, --version          show the version\n"
	"\n";
const char kUsageRules[] =
	"A folder given as INPUT adds the pictures in it. " TRANSLATE_NAME_RULES "Outputs are "
	"written completely or not at all, and never over their own input. Exit status: 0 "
	"when every input was converted (or skipped, its output kept), 1 when some failed "
	"or standard output could not be written, 2 for a usage error.";

// The columns of the usage text.
constexpr size_t kUsageWidth = 78;

// `text` as lines of at most kUsageWidth columns (a longer word alone on
// its line): the first after `lead`, the others indented as far.
std::string Wrapped(const std::string& lead, const std::string& text)
{
	// UTF-8 continuation bytes take no column.
	auto columns = [](const std::string& s) {
		// A two-byte character such as × (C3 97) counts once: C3 masked with C0 gives C0, 97 gives
		// 80 and is left out.
		return size_t(std::count_if(s.begin(), s.end(),
			[](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
	};
	const std::string indent(columns(lead), ' ');
	std::string out = lead;
	size_t used = indent.size();
	bool lineEmpty = true;
	// Words are parted by spaces alone, and a run of spaces becomes one. After the last word the
	// search from the end of the text finds nothing, which ends the loop.
	for (size_t start = text.find_first_not_of(' '); start != std::string::npos; ) {
		// The last word has no space after it: find gives npos, which min brings down to the
		// text's length.
		const size_t end = std::min(text.find(' ', start), text.size());
		const std::string word = text.substr(start, end - start);
		// The 1 is the space before the word. At 70 columns used, a word of 7 still fits (70 + 1 +
		// 7 = 78) and one of 8 starts a new line. A line without a word is never broken, so an
		// overlong word leaves no blank line before it.
		if (!lineEmpty && used + 1 + columns(word) > kUsageWidth) {
			out += "\n" + indent;
			used = indent.size();
			lineEmpty = true;
		}
		if (!lineEmpty) {
			out += ' ';
			used++;
		}
		out += word;
		used += columns(word);
		lineEmpty = false;
		start = text.find_first_not_of(' ', end);
	}
	return out + "\n";
}

// Reads a whole decimal number from low to high, both included. On failure `value` is left as it
// was.
bool ParseCount(const char* text, long low, long high, long* value)
{
	char* end = nullptr;
	// strtol reports overflow through errno but does not clear it on success, so an older error
	// would make a good number fail.
	errno = 0;
	const long n = std::strtol(text, &end, 10);
	// In order: a number too large for long, no digits at all (""), something left after them
	// ("8x"), and a number out of range.
	if (errno != 0 || end == text || *end != '\0' || n < low || n > high)
		return false;
	*value = n;
	return true;
}

// The option getopt stopped at: a long one as it was written, a short one
// as its letter alone, whatever bundle it came in ("-qx" names "-x").
std::string OptionName(const char* argument, int letter)
{
	if (argument != nullptr && std::strncmp(argument, "--", 2) == 0) {
		// "--force=1" is named "--force"; the value is no part of the name.
		const char* equals = std::strchr(argument, '=');
		return equals != nullptr ? std::string(argument, equals) : std::string(argument);
	}
	// Codes from 256 up belong to options without a short letter and cannot be shown as a
	// character.
	if (letter > 0 && letter < 256)
		return std::string("-") + char(letter);
	return argument != nullptr ? argument : "?";
}

}  // namespace


const char*
UsageText()
{
	// Built on the first call and kept until the program ends, so the pointer returned stays
	// valid.
	static const std::string text = std::string(kUsageForms) + Wrapped("", kUsageWhat) + "\n"
		+ kUsageOptions + Wrapped(kUsageAsOption, kUsageAs) + kUsageMoreOptions
		+ Wrapped("", kUsageRules);
	return text.c_str();
}


Outcome
ParseOptions(int argc, char** argv, Options* options)
{
	// Starting at 256 keeps these codes apart from every character getopt can return for a short
	// option.
	enum { kAs = 256, kAddOns, kThumbnail, kFsync, kFlat, kName };
	static const option kLong[] = {
		{"to", required_argument, nullptr, 't'},
		{"output", required_argument, nullptr, 'o'},
		{"flat", no_argument, nullptr, kFlat},
		{"recursive", no_argument, nullptr, 'r'},
		{"jobs", required_argument, nullptr, 'j'},
		{"force", no_argument, nullptr, 'f'},
		{"fsync", no_argument, nullptr, kFsync},
		{"quiet", no_argument, nullptr, 'q'},
		{"as", required_argument, nullptr, kAs},
		{"addons", required_argument, nullptr, kAddOns},
		{"name", required_argument, nullptr, kName},
		{"identify", no_argument, nullptr, 'i'},
		{"list", no_argument, nullptr, 'l'},
		{"thumbnail", required_argument, nullptr, kThumbnail},
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	// getopt's own messages are turned off; the errors are worded below and returned as outcomes.
	opterr = 0;
	int option;
	// Counts the mode options met, since options->mode keeps only the last one and could not show
	// a conflict.
	int modes = 0;
	// The leading ':' makes getopt return ':' for a missing argument, which would otherwise look
	// like an unknown option. By default GNU getopt moves the inputs behind the options, so "a.pi1
	// -o out" works as well as "-o out a.pi1".
	while ((option = getopt_long(argc, argv, ":t:o:rj:fqilhV", kLong, nullptr)) != -1) {
		long n;
		switch (option) {
			case 't':
				if (!ParseOutputKind(optarg, &options->kind))
					return Outcome::Usage(std::string("unknown output kind '") + optarg
						+ "' (png, ppm or bits)");
				// Tells a kind asked for from the default one: without it, a single conversion
				// takes its kind from the name of OUTPUT.
				options->kindGiven = true;
				break;
			case 'o': options->outputFolder = optarg; break;
			case kFlat: options->flat = true; break;
			case 'r': options->recursive = true; break;
			case 'j':
				if (!ParseCount(optarg, 1, kMaxJobs, &n))
					return Outcome::Usage("-j needs a number of jobs from 1 to "
						+ std::to_string(kMaxJobs) + ", not '" + optarg + "'");
				options->jobs = int(n);
				break;
			case 'f': options->force = true; break;
			case kFsync: options->sync = true; break;
			case 'q': options->quiet = true; break;
			case kAs: options->forcedName = optarg; break;
			case kAddOns: options->addOnFolder = optarg; break;
			case kName:
				// An empty standardInputName stands for "no --name given", so an empty name has to
				// be refused here.
				if (*optarg == '\0')
					return Outcome::Usage("--name needs a name");
				options->standardInputName = optarg;
				break;
			case 'i': options->mode = Mode::kIdentify; modes++; break;
			case 'l': options->mode = Mode::kList; modes++; break;
			case kThumbnail:
				if (!ParseCount(optarg, 1, kMaxThumbnailSize, &n))
					return Outcome::Usage("--thumbnail needs a size in pixels from 1 to "
						+ std::to_string(kMaxThumbnailSize) + ", not '" + optarg + "'");
				options->thumbnailSize = int32(n);
				options->mode = Mode::kThumbnail;
				modes++;
				break;
			case 'h':
				// Returns at once, so help is shown whatever follows on the line and without the
				// checks below. A bad option before it has already been reported.
				options->mode = Mode::kHelp;
				return Outcome();
			case 'V':
				options->mode = Mode::kVersion;
				return Outcome();
			case ':':
				return Outcome::Usage("option '" + OptionName(argv[optind - 1], optopt)
					+ "' needs an argument");
			default:
				// A known long option that takes no value, given one
				// (--force=1): getopt names it in optopt.
				if (optopt != 0 && std::strncmp(argv[optind - 1], "--", 2) == 0
					&& std::strchr(argv[optind - 1], '=') != nullptr)
					return Outcome::Usage("option '" + OptionName(argv[optind - 1], optopt)
						+ "' takes no value");
				return Outcome::Usage("unknown option '" + OptionName(argv[optind - 1], optopt)
					+ "'");
		}
	}
	// What getopt left over, in the order given; a lone "-" is among it, as getopt does not take
	// that for an option.
	for (int i = optind; i < argc; i++)
		options->arguments.push_back(argv[i]);
	if (modes > 1)
		return Outcome::Usage("--identify, --list and --thumbnail exclude each other");
	const bool standardInput = std::find(options->arguments.begin(), options->arguments.end(),
		kStandardInputName) != options->arguments.end();
	if (!options->standardInputName.empty() && !standardInput)
		return Outcome::Usage("--name is for standard input (-), which is no INPUT here");
	if (options->flat && options->outputFolder.empty())
		return Outcome::Usage("--flat goes with -o DIR");

	const size_t count = options->arguments.size();
	switch (options->mode) {
		case Mode::kList:
			if (count != 0)
				return Outcome::Usage("--list takes no inputs");
			break;
		case Mode::kIdentify:
			if (count == 0)
				return Outcome::Usage("--identify needs at least one INPUT");
			if (!options->outputFolder.empty())
				return Outcome::Usage("--identify writes nothing: -o does not go with it");
			break;
		case Mode::kThumbnail:
			if (count != 2 || !options->outputFolder.empty())
				return Outcome::Usage("--thumbnail needs SIZE INPUT OUTPUT");
			// An explicit "--to png" is accepted, as it asks for what is written anyway.
			if (options->kindGiven && options->kind != OutputKind::kPng)
				return Outcome::Usage("thumbnails are PNG files");
			break;
		case Mode::kConvert:
			if (count == 0)
				return Outcome::Usage("no INPUT given");
			// Past this check a conversion without -o has exactly two arguments. Run and
			// ConvertAll rely on that when they use arguments[0] and arguments[1] without looking
			// at the count.
			if (options->outputFolder.empty() && count != 2)
				return Outcome::Usage(count == 1 ? "no OUTPUT given (or -o DIR)"
					: "several inputs need -o DIR");
			// Run reads standard input only for --identify and the forms with one picture, so in a
			// batch "-" would have no bytes behind it.
			if (!options->outputFolder.empty() && standardInput)
				return Outcome::Usage("standard input (-) has no name for an output in -o DIR: "
					"give it as INPUT OUTPUT");
			break;
		// The loop has returned for these two already; they are here to complete the switch.
		case Mode::kHelp:
		case Mode::kVersion:
			break;
	}
	return Outcome();
}

}  // namespace host
