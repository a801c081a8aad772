// translate: converts Atari ST pictures (Spectrum 512, Degas, NEOchrome) to
// PNG, PPM or the raw bitmap stream, one at a time or thousands in parallel,
// through the translator add-ons.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <getopt.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Conversion.h"
#include "Files.h"
#include "Picture.h"

#ifndef TRANSLATE_VERSION
#define TRANSLATE_VERSION "1.0.0"
#endif

namespace {

using namespace host;

constexpr int kExitSuccess = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;
constexpr int32 kMaxThumbnailSize = kMaxDimension;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

const char kUsage[] =
	"Usage: translate [OPTIONS] INPUT OUTPUT   (OUTPUT - is standard output)\n"
	"       translate [OPTIONS] INPUT... -o DIR\n"
	"       translate --identify INPUT...\n"
	"       translate --list\n"
	"       translate --thumbnail SIZE INPUT OUTPUT.png\n"
	"\n"
	"Converts Atari ST pictures (Spectrum 512, Degas, NEOchrome) to PNG, PPM\n"
	"or the raw bitmap stream.\n"
	"\n"
	"  -t, --to png|ppm|bits  output kind (default: OUTPUT's extension, else png)\n"
	"  -o, --output DIR       convert every INPUT into DIR, named after the input\n"
	"  -r, --recursive        walk folders given as INPUT recursively\n"
	"  -j, --jobs N           conversions at once (default: one per core)\n"
	"  -f, --force            replace existing outputs\n"
	"      --fsync            have each output on disk before it takes its name\n"
	"  -q, --quiet            no progress bar\n"
	"      --as ADDON         hand every input to this add-on (prism, easel, gesso)\n"
	"                         without asking the add-ons what it is (Prism still\n"
	"                         refuses what its own format test refuses)\n"
	"      --addons DIR       load add-ons from DIR only (default: the folders of\n"
	"                         TRANSLATORS, then the installed add-ons)\n"
	"  -i, --identify         tell what each INPUT is\n"
	"  -l, --list             list the loaded add-ons and their formats\n"
	"      --thumbnail SIZE   write INPUT scaled to fit SIZE × SIZE as PNG\n"
	"  -h, --help             show this help\n"
	"  -V, --version          show the version\n"
	"\n"
	"A folder given as INPUT adds the pictures in it. A NEOchrome file whose\n"
	"filename field is empty is known by its name (.neo) and size. Outputs are\n"
	"written completely or not at all. Exit status: 0 when every input was\n"
	"converted, 1 when some failed, 2 for a usage error.\n";

enum class Mode { kConvert, kIdentify, kList, kThumbnail };

struct Options {
	Mode mode = Mode::kConvert;
	bool kindGiven = false;
	OutputKind kind = OutputKind::kPng;
	std::string outputFolder;
	bool recursive = false;
	int jobs = 0;
	bool force = false;
	bool sync = false;
	bool quiet = false;
	std::string forcedName;
	std::string addOnFolder;
	int32 thumbnailSize = 0;
	std::vector<std::string> arguments;
};

// Serialises everything written to standard error.
std::mutex sReportLock;

int UsageError(const std::string& message)
{
	std::fprintf(stderr, "translate: %s\nTry 'translate --help' for more information.\n",
		message.c_str());
	return kExitUsage;
}

bool ParseCount(const char* text, long low, long high, long* value)
{
	char* end = nullptr;
	errno = 0;
	const long n = std::strtol(text, &end, 10);
	if (errno != 0 || end == text || *end != '\0' || n < low || n > high)
		return false;
	*value = n;
	return true;
}

// Returns -1 when the options are good, else the exit status.
int ParseOptions(int argc, char** argv, Options* options)
{
	enum { kAs = 256, kAddOns, kThumbnail, kFsync };
	static const option kLong[] = {
		{"to", required_argument, nullptr, 't'},
		{"output", required_argument, nullptr, 'o'},
		{"recursive", no_argument, nullptr, 'r'},
		{"jobs", required_argument, nullptr, 'j'},
		{"force", no_argument, nullptr, 'f'},
		{"fsync", no_argument, nullptr, kFsync},
		{"quiet", no_argument, nullptr, 'q'},
		{"as", required_argument, nullptr, kAs},
		{"addons", required_argument, nullptr, kAddOns},
		{"identify", no_argument, nullptr, 'i'},
		{"list", no_argument, nullptr, 'l'},
		{"thumbnail", required_argument, nullptr, kThumbnail},
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	opterr = 0;
	int option;
	int modes = 0;
	while ((option = getopt_long(argc, argv, ":t:o:rj:fqilhV", kLong, nullptr)) != -1) {
		long n;
		switch (option) {
			case 't':
				if (!ParseOutputKind(optarg, &options->kind))
					return UsageError(std::string("unknown output kind '") + optarg
						+ "' (png, ppm or bits)");
				options->kindGiven = true;
				break;
			case 'o': options->outputFolder = optarg; break;
			case 'r': options->recursive = true; break;
			case 'j':
				if (!ParseCount(optarg, 1, 4096, &n))
					return UsageError(std::string("-j needs a number of jobs from 1, not '")
						+ optarg + "'");
				options->jobs = int(n);
				break;
			case 'f': options->force = true; break;
			case kFsync: options->sync = true; break;
			case 'q': options->quiet = true; break;
			case kAs: options->forcedName = optarg; break;
			case kAddOns: options->addOnFolder = optarg; break;
			case 'i': options->mode = Mode::kIdentify; modes++; break;
			case 'l': options->mode = Mode::kList; modes++; break;
			case kThumbnail:
				if (!ParseCount(optarg, 1, kMaxThumbnailSize, &n))
					return UsageError(std::string("--thumbnail needs a size in pixels, not '")
						+ optarg + "'");
				options->thumbnailSize = int32(n);
				options->mode = Mode::kThumbnail;
				modes++;
				break;
			case 'h':
				std::fputs(kUsage, stdout);
				return kExitSuccess;
			case 'V':
				std::printf("translate (Atari ST picture translators) %s\n", TRANSLATE_VERSION);
				return kExitSuccess;
			case ':':
				return UsageError(std::string("option '") + argv[optind - 1]
					+ "' needs an argument");
			default:
				return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
		}
	}
	for (int i = optind; i < argc; i++)
		options->arguments.push_back(argv[i]);
	if (modes > 1)
		return UsageError("--identify, --list and --thumbnail exclude each other");

	const size_t count = options->arguments.size();
	switch (options->mode) {
		case Mode::kList:
			if (count != 0)
				return UsageError("--list takes no inputs");
			break;
		case Mode::kIdentify:
			if (count == 0)
				return UsageError("--identify needs at least one INPUT");
			if (!options->outputFolder.empty())
				return UsageError("--identify writes nothing: -o does not go with it");
			break;
		case Mode::kThumbnail:
			if (count != 2 || !options->outputFolder.empty())
				return UsageError("--thumbnail needs SIZE INPUT OUTPUT");
			if (options->kindGiven && options->kind != OutputKind::kPng)
				return UsageError("thumbnails are PNG files");
			break;
		case Mode::kConvert:
			if (count == 0)
				return UsageError("no INPUT given");
			if (options->outputFolder.empty() && count != 2)
				return UsageError(count == 1 ? "no OUTPUT given (or -o DIR)"
					: "several inputs need -o DIR");
			break;
	}
	return -1;
}

// --- Finding the inputs

struct Job {
	std::string input;
	std::string output;
	bool walked = false;      // found in a folder: skipped quietly unless a picture
	std::string planError;    // failed before any conversion
	bool skip = false;        // a file of a folder that is no picture
};

void Walk(const std::string& folder, bool recursive, std::vector<std::string>* files,
	std::vector<std::string>* problems)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr) {
		problems->push_back(Printable(folder) + ": cannot read folder: " + std::strerror(errno));
		return;
	}
	std::vector<std::string> names;
	while (const dirent* entry = ::readdir(dir)) {
		const std::string name = entry->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	::closedir(dir);
	std::sort(names.begin(), names.end());
	const std::string prefix = folder.back() == '/' ? folder : folder + "/";
	for (const std::string& name : names) {
		const std::string path = prefix + name;
		struct stat st;
		if (::lstat(path.c_str(), &st) != 0)
			continue;
		// Links to files are followed; links to folders are not, so that
		// no walk can loop.
		if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
			continue;
		if (S_ISREG(st.st_mode))
			files->push_back(path);
		else if (S_ISDIR(st.st_mode) && recursive && !S_ISLNK(st.st_mode))
			Walk(path, recursive, files, problems);
	}
}

// The inputs of a batch: named files as they are, folders walked.
std::vector<Job> PlanInputs(const Options& options, std::vector<std::string>* problems)
{
	std::vector<Job> jobs;
	for (const std::string& argument : options.arguments) {
		if (IsDirectory(argument)) {
			std::vector<std::string> files;
			Walk(argument, options.recursive, &files, problems);
			for (const std::string& file : files)
				jobs.push_back(Job{file, std::string(), true, std::string()});
		} else {
			jobs.push_back(Job{argument, std::string(), false, std::string()});
		}
	}
	return jobs;
}

// --- Progress on a terminal

class Progress {
public:
	Progress(size_t total, bool show) : fTotal(total), fShow(show),
		fStart(std::chrono::steady_clock::now())
	{
		if (fShow)
			fThread = std::thread([this]() { Run(); });
	}

	~Progress() { Stop(); }

	void Advance() { fDone.fetch_add(1, std::memory_order_relaxed); }

	// Writes one line on standard error without tearing the bar.
	void Report(const std::string& line)
	{
		std::lock_guard<std::mutex> lock(sReportLock);
		if (fShow)
			std::fputs("\r\033[K", stderr);
		std::fprintf(stderr, "%s\n", line.c_str());
	}

	void Stop()
	{
		if (!fThread.joinable())
			return;
		{
			std::lock_guard<std::mutex> lock(fWakeLock);
			fStopping = true;
		}
		fWake.notify_all();
		fThread.join();
		std::lock_guard<std::mutex> lock(sReportLock);
		std::fputs("\r\033[K", stderr);
	}

	double Seconds() const
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
	}

private:
	void Run()
	{
		std::unique_lock<std::mutex> lock(fWakeLock);
		while (!fWake.wait_for(lock, kProgressInterval, [this]() { return fStopping; }))
			Draw();
	}

	void Draw()
	{
		const size_t done = fDone.load(std::memory_order_relaxed);
		const double seconds = Seconds();
		winsize size{};
		int columns = 80;
		if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
			columns = size.ws_col;
		char counts[96];
		std::snprintf(counts, sizeof counts, " %zu/%zu  %.0f/s", done, fTotal,
			seconds > 0 ? double(done) / seconds : 0.0);
		const int barWidth = std::max(0, std::min(40, columns - int(std::strlen(counts)) - 3));
		std::string line = "\r[";
		const int filled = fTotal > 0 ? int(double(barWidth) * double(done) / double(fTotal)) : 0;
		line.append(size_t(filled), '#');
		line.append(size_t(barWidth - filled), '.');
		line += "]";
		line += counts;
		std::lock_guard<std::mutex> report(sReportLock);
		std::fputs(line.c_str(), stderr);
		std::fflush(stderr);
	}

	const size_t fTotal;
	const bool fShow;
	const std::chrono::steady_clock::time_point fStart;
	std::atomic<size_t> fDone{0};
	std::mutex fWakeLock;
	std::condition_variable fWake;
	bool fStopping = false;
	std::thread fThread;
};

// --- The modes

// The roster of --addons DIR alone, or the default one. Null, with the exit
// status set, when no add-on can be had.
const BTranslatorRoster* LoadRoster(const Options& options,
	std::unique_ptr<BTranslatorRoster>* own, int* exitStatus)
{
	const BTranslatorRoster* roster = nullptr;
	std::string where;
	if (options.addOnFolder.empty()) {
		roster = BTranslatorRoster::Default();
		const char* user = std::getenv(B_TRANSLATORS_ENVIRONMENT);
		where = BTranslatorRoster::InstalledFolder();
		if (user != nullptr && *user != '\0')
			where = std::string(user) + ":" + where;
	} else {
		if (!IsDirectory(options.addOnFolder)) {
			*exitStatus = UsageError("--addons: " + Printable(options.addOnFolder)
				+ " is not a folder");
			return nullptr;
		}
		own->reset(new BTranslatorRoster);
		if ((*own)->AddTranslators(options.addOnFolder.c_str()) != B_OK) {
			std::fprintf(stderr, "translate: cannot read %s\n",
				Printable(options.addOnFolder).c_str());
			*exitStatus = kExitFailures;
			return nullptr;
		}
		roster = own->get();
		where = options.addOnFolder;
	}
	for (const std::string& problem : roster->Problems())
		std::fprintf(stderr, "translate: warning: %s\n", Printable(problem).c_str());
	if (roster->CountTranslators() == 0) {
		std::fprintf(stderr, "translate: no translator add-ons in %s\n",
			Printable(where).c_str());
		*exitStatus = kExitFailures;
		return nullptr;
	}
	return roster;
}

std::string TypeCode(uint32 code)
{
	std::string text = "'";
	for (int shift = 24; shift >= 0; shift -= 8) {
		const char c = char((code >> shift) & 0xFF);
		text += (c >= 0x20 && c < 0x7F) ? c : '?';
	}
	return text + "'";
}

int List(const BTranslatorRoster& roster)
{
	for (int32 i = 0; i < roster.CountTranslators(); i++) {
		const TranslatorAddOn* addOn = roster.TranslatorAt(i);
		const int32 v = addOn->Version();
		std::printf("%s: %s\n  %s\n  version %d.%d.%d, %s\n",
			BTranslatorRoster::ShortName(*addOn).c_str(), addOn->Name(), addOn->Info(),
			int(v >> 8), int((v >> 4) & 15), int(v & 15), addOn->Path().c_str());
		for (const translation_format* f : addOn->InputFormats())
			std::printf("  reads  %s %s \"%s\" (quality %.2f, capability %.2f)\n",
				TypeCode(f->type).c_str(), f->MIME, f->name, f->quality, f->capability);
		for (const translation_format* f : addOn->OutputFormats())
			std::printf("  writes %s %s \"%s\" (quality %.2f, capability %.2f)\n",
				TypeCode(f->type).c_str(), f->MIME, f->name, f->quality, f->capability);
	}
	return kExitSuccess;
}

// A walked file is passed over quietly when no add-on reads it, unless its
// name says it should be a picture.
bool ReportsNotAPicture(const Job& job)
{
	return !job.walked || HasPictureExtension(job.input);
}

int IdentifyAll(const BTranslatorRoster& roster, const Options& options)
{
	std::vector<std::string> problems;
	std::vector<Job> jobs = PlanInputs(options, &problems);
	int status = problems.empty() ? kExitSuccess : kExitFailures;
	for (const std::string& problem : problems)
		std::fprintf(stderr, "translate: %s\n", problem.c_str());
	size_t told = 0;
	for (const Job& job : jobs) {
		const Identification id = IdentifyFile(roster, job.input);
		const translator_choice& c = id.choice;
		if (id.status == B_OK) {
			std::printf("%s: %s, %s, %s (%s), ", Printable(job.input).c_str(), c.info.name,
				c.info.MIME, c.translator->Name(),
				BTranslatorRoster::ShortName(*c.translator).c_str());
			if (c.basis == B_IDENTIFIED_BY_NAME)
				std::printf("by name: %s\n", c.note != nullptr ? c.note : "its content has no mark");
			else
				std::printf("quality %.2f, capability %.2f\n", c.info.quality, c.info.capability);
			told++;
		} else if (id.status == B_NO_TRANSLATOR) {
			if (ReportsNotAPicture(job)) {
				std::printf("%s: not a picture any add-on reads\n", Printable(job.input).c_str());
				status = kExitFailures;
				told++;
			}
		} else {
			std::fprintf(stderr, "translate: %s: %s\n", Printable(job.input).c_str(),
				id.reason.c_str());
			status = kExitFailures;
			told++;
		}
	}
	if (told == 0 && problems.empty()) {
		std::fprintf(stderr, "translate: no pictures found\n");
		return kExitFailures;
	}
	return status;
}

// Names every output after its input, in `folder`. Where inputs share an
// output name (a.pi1 and a.pc1 both make a.png), the first of them that is a
// picture keeps it and the later pictures fail; files from folders that are
// no pictures drop out. Only inputs that share a name are identified here.
void ResolveSharedNames(const BTranslatorRoster& roster, const ConversionOptions& conversion,
	const std::string& folder, std::vector<Job>* jobs)
{
	std::map<std::string, std::vector<size_t>> byName;
	for (size_t i = 0; i < jobs->size(); i++) {
		Job& job = (*jobs)[i];
		const std::string name = OutputNameFor(job.input, conversion.kind);
		job.output = folder + "/" + name;
		byName[name].push_back(i);
	}
	for (const auto& [name, members] : byName) {
		if (members.size() < 2)
			continue;
		const Job* owner = nullptr;
		for (size_t i : members) {
			Job& job = (*jobs)[i];
			const bool picture = conversion.forced != nullptr
				|| IdentifyFile(roster, job.input).status == B_OK;
			if (!picture) {
				job.skip = !ReportsNotAPicture(job);
			} else if (owner == nullptr) {
				owner = &job;
			} else {
				job.planError = "not converted: " + Printable(owner->input)
					+ " has the same output name, " + Printable(name);
			}
		}
	}
}


int ConvertAll(const BTranslatorRoster& roster, const Options& options,
	const ConversionOptions& conversion)
{
	std::vector<std::string> problems;
	std::vector<Job> jobs;
	if (options.outputFolder.empty()) {
		// INPUT OUTPUT, or INPUT FOLDER as a shorthand for -o FOLDER.
		std::string input = options.arguments[0];
		std::string output = options.arguments[1];
		if (IsDirectory(input)) {
			std::fprintf(stderr, "translate: %s: is a directory (to convert a folder, "
				"give -o DIR)\n", Printable(input).c_str());
			return kExitFailures;
		}
		if (!conversion.toStandardOutput && IsDirectory(output))
			output += "/" + OutputNameFor(input, conversion.kind);
		jobs.push_back(Job{input, output, false, std::string()});
	} else {
		if (!IsDirectory(options.outputFolder)) {
			if (PathExists(options.outputFolder))
				return UsageError("-o: " + Printable(options.outputFolder) + " is not a folder");
			if (::mkdir(options.outputFolder.c_str(), 0777) != 0) {
				std::fprintf(stderr, "translate: cannot make folder %s: %s\n",
					Printable(options.outputFolder).c_str(), std::strerror(errno));
				return kExitFailures;
			}
		}
		jobs = PlanInputs(options, &problems);
		ResolveSharedNames(roster, conversion, options.outputFolder, &jobs);
	}

	const bool showProgress = !options.quiet && jobs.size() > 1 && ::isatty(STDERR_FILENO);
	Progress progress(jobs.size(), showProgress);
	for (const std::string& problem : problems)
		progress.Report("translate: " + problem);

	std::atomic<size_t> next{0};
	std::atomic<size_t> converted{0}, failed{problems.size()}, attempted{0};
	auto work = [&]() {
		for (size_t i; (i = next.fetch_add(1)) < jobs.size(); ) {
			const Job& job = jobs[i];
			ConversionResult result;
			if (job.skip)
				continue;
			if (job.planError.empty()) {
				result = Convert(roster, job.input, job.output, conversion);
			} else {
				result.outcome = Outcome::kFailed;
				result.reason = job.planError;
			}
			progress.Advance();
			if (result.outcome == Outcome::kNotAPicture && !ReportsNotAPicture(job))
				continue;
			attempted++;
			if (result.outcome == Outcome::kConverted) {
				converted++;
			} else {
				failed++;
				progress.Report("translate: " + Printable(job.input) + ": " + result.reason);
			}
		}
	};
	const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
	size_t threads = options.jobs > 0 ? size_t(options.jobs) : cores;
	threads = std::max<size_t>(1, std::min(threads, jobs.size()));
	std::vector<std::thread> pool;
	for (size_t t = 1; t < threads; t++)
		pool.emplace_back(work);
	work();
	for (std::thread& thread : pool)
		thread.join();
	progress.Stop();

	if (attempted == 0 && failed == 0) {
		std::fprintf(stderr, "translate: no pictures found\n");
		return kExitFailures;
	}
	// The closing count of a batch: on a terminal always, elsewhere when
	// something failed, so that a log says how much of the batch is missing.
	const bool batch = !options.outputFolder.empty() && jobs.size() > 1;
	if (showProgress) {
		const double seconds = progress.Seconds();
		std::fprintf(stderr, "translate: %zu converted, %zu failed, in %.2f s (%.0f/s)\n",
			converted.load(), failed.load(), seconds,
			seconds > 0 ? double(converted.load()) / seconds : 0.0);
	} else if (batch && failed > 0 && !options.quiet) {
		std::fprintf(stderr, "translate: %zu converted, %zu failed\n", converted.load(),
			failed.load());
	}
	return failed == 0 ? kExitSuccess : kExitFailures;
}

}  // namespace


int
main(int argc, char** argv)
{
	Options options;
	const int parsed = ParseOptions(argc, argv, &options);
	if (parsed >= 0)
		return parsed;

	RememberCreationMode();
	// Past a file-size limit (ulimit -f) a write fails with "file too
	// large", which the conversion reports, instead of ending the process.
	std::signal(SIGXFSZ, SIG_IGN);

	std::unique_ptr<BTranslatorRoster> ownRoster;
	int exitStatus = kExitSuccess;
	const BTranslatorRoster* roster = LoadRoster(options, &ownRoster, &exitStatus);
	if (roster == nullptr)
		return exitStatus;

	ConversionOptions conversion;
	if (!options.forcedName.empty()) {
		conversion.forced = roster->FindTranslator(options.forcedName.c_str());
		if (conversion.forced == nullptr) {
			std::string names;
			for (int32 i = 0; i < roster->CountTranslators(); i++)
				names += (names.empty() ? "" : ", ")
					+ BTranslatorRoster::ShortName(*roster->TranslatorAt(i));
			return UsageError("--as: no add-on named '" + options.forcedName
				+ "' (loaded: " + names + ")");
		}
	}

	// OUTPUT "-" is standard output, for the one-picture forms.
	conversion.toStandardOutput = options.outputFolder.empty()
		&& (options.mode == Mode::kConvert || options.mode == Mode::kThumbnail)
		&& options.arguments.size() == 2 && options.arguments[1] == "-";
	if (conversion.toStandardOutput && ::isatty(STDOUT_FILENO))
		return UsageError("will not write a picture to a terminal; redirect the output");

	switch (options.mode) {
		case Mode::kList:
			return List(*roster);
		case Mode::kIdentify:
			return IdentifyAll(*roster, options);
		case Mode::kThumbnail:
			conversion.kind = OutputKind::kPng;
			conversion.thumbnailSize = options.thumbnailSize;
			// A thumbnailer hands over a fresh name that may already exist.
			conversion.replace = true;
			conversion.sync = options.sync;
			return ConvertAll(*roster, options, conversion);
		case Mode::kConvert:
			conversion.kind = options.kindGiven || !options.outputFolder.empty()
				? options.kind : OutputKindForName(options.arguments[1]);
			conversion.replace = options.force;
			conversion.sync = options.sync;
			return ConvertAll(*roster, options, conversion);
	}
	return kExitSuccess;
}
