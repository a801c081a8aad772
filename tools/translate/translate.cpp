// stconvert: converts Atari ST pictures (Spectrum 512, Degas, NEOchrome) to
// PNG, PPM or the raw bitmap stream, one at a time or thousands in parallel,
// through the translator add-ons.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <malloc.h>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "Conversion.h"
#include "Files.h"
#include "Picture.h"

#ifndef TRANSLATE_VERSION
#define TRANSLATE_VERSION "1.0.0"
#endif
// The installed command's name, which its messages begin with.
#ifndef PROGRAM_NAME
#define PROGRAM_NAME "stconvert"
#endif

namespace {

using namespace host;

constexpr int kExitSuccess = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;
constexpr int32 kMaxThumbnailSize = kMaxDimension;
constexpr long kMaxJobs = 4096;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

const char kUsage[] =
	"Usage: " PROGRAM_NAME " [OPTIONS] INPUT OUTPUT   (- is standard input or output)\n"
	"       " PROGRAM_NAME " [OPTIONS] INPUT... -o DIR\n"
	"       " PROGRAM_NAME " --identify INPUT...\n"
	"       " PROGRAM_NAME " --list\n"
	"       " PROGRAM_NAME " --thumbnail SIZE INPUT OUTPUT.png\n"
	"\n"
	"Converts Atari ST pictures (Spectrum 512, Degas, NEOchrome) to PNG, PPM\n"
	"or the raw bitmap stream.\n"
	"\n"
	"  -t, --to png|ppm|bits  output kind (default: OUTPUT's extension, else png)\n"
	"  -o, --output DIR       convert every INPUT into DIR, named after the input\n"
	"  -r, --recursive        walk folders given as INPUT recursively\n"
	"  -j, --jobs N           conversions at once, 1 to 4096 (default: one per core)\n"
	"  -f, --force            replace existing outputs (kept ones are skipped)\n"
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
	"written completely or not at all, and never over their own input. Exit\n"
	"status: 0 when every input was converted (or skipped, its output kept),\n"
	"1 when some failed or standard output could not be written, 2 for a\n"
	"usage error.\n";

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

// The first failure to write standard output, as an errno.
int sOutputError = 0;

// printf onto standard output, keeping the first failure.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	errno = 0;
	if (std::vprintf(format, arguments) < 0 && sOutputError == 0)
		sOutputError = errno != 0 ? errno : EIO;
	va_end(arguments);
}

// Flushes standard output. A failure to write it, now or before, is one
// line on standard error and exit status 1.
int FinishOutput(int status)
{
	errno = 0;
	if (std::fflush(stdout) != 0 && sOutputError == 0)
		sOutputError = errno != 0 ? errno : EIO;
	if (sOutputError == 0 && std::ferror(stdout))
		sOutputError = EIO;
	if (sOutputError == 0)
		return status;
	std::fprintf(stderr, PROGRAM_NAME ": cannot write to standard output: %s\n",
		StandardOutputReason(sOutputError).c_str());
	return status == kExitSuccess || status == kExitFailures ? kExitFailures : status;
}

int UsageError(const std::string& message)
{
	std::fprintf(stderr, PROGRAM_NAME ": %s\nTry '" PROGRAM_NAME " --help' for more information.\n",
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

// The option getopt stopped at: a long one as it was written, a short one
// as its letter alone, whatever bundle it came in ("-qx" names "-x").
std::string OptionName(const char* argument, int letter)
{
	if (argument != nullptr && std::strncmp(argument, "--", 2) == 0) {
		const char* equals = std::strchr(argument, '=');
		return equals != nullptr ? std::string(argument, equals) : std::string(argument);
	}
	if (letter > 0 && letter < 256)
		return std::string("-") + char(letter);
	return argument != nullptr ? argument : "?";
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
				if (!ParseCount(optarg, 1, kMaxJobs, &n))
					return UsageError("-j needs a number of jobs from 1 to "
						+ std::to_string(kMaxJobs) + ", not '" + optarg + "'");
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
				Print("%s", kUsage);
				return kExitSuccess;
			case 'V':
				Print(PROGRAM_NAME " (Atari ST picture translators) %s\n", TRANSLATE_VERSION);
				return kExitSuccess;
			case ':':
				return UsageError("option '" + OptionName(argv[optind - 1], optopt)
					+ "' needs an argument");
			default:
				return UsageError("unknown option '" + OptionName(argv[optind - 1], optopt)
					+ "'");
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
			if (!options->outputFolder.empty()
				&& std::find(options->arguments.begin(), options->arguments.end(),
					kStandardInputName) != options->arguments.end())
				return UsageError("standard input (-) has no name for an output in -o DIR: "
					"give it as INPUT OUTPUT");
			break;
	}
	return -1;
}

// --- Workers

// The threads of a batch, started by a thread of their own while the
// roster is loaded and the inputs are found, so that their start (tens of
// microseconds each) overlaps that serial work instead of delaying the
// batch. Between the tasks that Run hands them they wait.
class WorkerPool {
public:
	explicit WorkerPool(size_t helpers)
	{
		if (helpers == 0)
			return;
		auto start = [this, helpers]() {
			fThreads.reserve(helpers - 1);
			for (size_t i = 1; i < helpers; i++) {
				try {
					fThreads.emplace_back([this]() { Serve(); });
				} catch (const std::system_error&) {
					break;  // as many as the system gives
				}
			}
			fStarted.store(true, std::memory_order_release);
			fStarted.notify_all();
			Serve();
		};
		try {
			fStarter = std::thread(start);
		} catch (const std::system_error&) {
		}
	}

	~WorkerPool()
	{
		if (!fStarter.joinable())
			return;
		WaitForStart();
		fStopping = true;
		fGeneration.fetch_add(1, std::memory_order_release);
		fGeneration.notify_all();
		for (std::thread& thread : fThreads)
			thread.join();
		fStarter.join();
	}

	WorkerPool(const WorkerPool&) = delete;
	WorkerPool& operator=(const WorkerPool&) = delete;

	// Runs `task` on every thread and on the calling one; returns when all
	// have finished it.
	void Run(const std::function<void()>& task)
	{
		if (!fStarter.joinable()) {
			task();
			return;
		}
		WaitForStart();
		fTask = &task;
		fPending.store(fThreads.size() + 1, std::memory_order_relaxed);
		fGeneration.fetch_add(1, std::memory_order_release);
		fGeneration.notify_all();
		task();
		for (size_t left; (left = fPending.load(std::memory_order_acquire)) != 0; )
			fPending.wait(left, std::memory_order_acquire);
	}

	// Calls `body(i)` for every i below `count`, spread over the threads in
	// runs of `chunk`.
	void ForEach(size_t count, size_t chunk, const std::function<void(size_t)>& body)
	{
		std::atomic<size_t> next{0};
		Run([&]() {
			for (size_t start; (start = next.fetch_add(chunk)) < count; ) {
				for (size_t i = start; i < std::min(count, start + chunk); i++)
					body(i);
			}
		});
	}

private:
	// The starter fills fThreads, then serves too.
	void WaitForStart()
	{
		fStarted.wait(false, std::memory_order_acquire);
	}

	void Serve()
	{
		uint32 seen = 0;
		for (;;) {
			fGeneration.wait(seen, std::memory_order_acquire);
			seen = fGeneration.load(std::memory_order_acquire);
			if (fStopping)
				return;
			(*fTask)();
			if (fPending.fetch_sub(1, std::memory_order_acq_rel) == 1)
				fPending.notify_one();
		}
	}

	std::thread fStarter;
	std::vector<std::thread> fThreads;  // the starter's
	std::atomic<bool> fStarted{false};
	const std::function<void()>* fTask = nullptr;
	std::atomic<uint32> fGeneration{0};
	std::atomic<size_t> fPending{0};
	bool fStopping = false;
};

// --- Finding the inputs

struct Job {
	std::string input;
	std::string output;
	bool walked = false;      // found in a folder: skipped quietly unless a picture
	std::string planError;    // failed before any conversion
	bool skip = false;        // a file of a folder that is no picture
};

// The folders and files a plan holds already, by device and inode.
using Identities = std::set<std::pair<dev_t, ino_t>>;

bool FirstTime(Identities* seen, const struct stat& st)
{
	return seen->insert({st.st_dev, st.st_ino}).second;
}

// An entry found in a folder, and the status of what it names (through a
// link), which tells the plan whether it is a file and whether it was met
// before.
struct Found {
	std::string path;
	struct stat st{};
	enum { kUnknown, kFile, kDangling, kOther } kind = kUnknown;
};

// Looks at one entry: a file, a link to one, a dangling or looping link, or
// something else. ENOENT (removed since its folder was read) is no
// problem; any other failure is one problem line (a path longer than the
// system takes).
void LookAt(Found* entry, std::string* problem)
{
	struct stat& st = entry->st;
	entry->kind = Found::kOther;
	if (::lstat(entry->path.c_str(), &st) != 0) {
		if (errno != ENOENT)
			*problem = Printable(entry->path) + ": " + ErrnoReason(errno);
		st = {};  // nothing to walk into
		return;
	}
	if (S_ISLNK(st.st_mode)) {
		if (::stat(entry->path.c_str(), &st) != 0)
			entry->kind = Found::kDangling;
		else if (S_ISREG(st.st_mode))
			entry->kind = Found::kFile;
		return;
	}
	if (S_ISREG(st.st_mode))
		entry->kind = Found::kFile;
}

// A problem line of a walk, and how many entries had been found before it.
using Problem = std::pair<size_t, std::string>;

// Adds the entries of `folder` to `found` in name order, and with
// `recursive` those of its subfolders. Links to files are read as those
// files; links to folders are not followed, and no folder is walked twice
// (a bind mount of a folder inside itself), so that no walk can loop. An
// entry that the folder says is a plain file or a link is looked at later
// (LookAt), so that those look-ups can be made on all threads at once;
// only where the folder does not tell, and for folders, it is looked at
// here.
void Walk(const std::string& folder, bool recursive, Identities* seen,
	std::vector<Found>* found, std::vector<Problem>* problems)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr) {
		problems->push_back({found->size(),
			Printable(folder) + ": cannot read folder: " + ErrnoReason(errno)});
		return;
	}
	struct stat self;
	if (::fstat(::dirfd(dir), &self) == 0 && !FirstTime(seen, self)) {
		::closedir(dir);
		return;
	}
	std::vector<std::pair<std::string, unsigned char>> names;
	errno = 0;
	while (const dirent* entry = ::readdir(dir)) {
		const char* name = entry->d_name;
		if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
			names.emplace_back(name, entry->d_type);
		errno = 0;
	}
	if (errno != 0)
		problems->push_back({found->size(),
			Printable(folder) + ": cannot read folder: " + ErrnoReason(errno)});
	::closedir(dir);
	std::sort(names.begin(), names.end());
	const std::string prefix = folder.back() == '/' ? folder : folder + "/";
	for (const auto& [name, type] : names) {
		Found entry;
		entry.path = prefix + name;
		if (type == DT_REG || type == DT_LNK) {
			found->push_back(std::move(entry));
			continue;
		}
		if (type != DT_DIR && type != DT_UNKNOWN)
			continue;  // a device, a pipe, a socket: never an input
		std::string problem;
		LookAt(&entry, &problem);
		if (!problem.empty())
			problems->push_back({found->size(), problem});
		if (entry.kind != Found::kOther)
			found->push_back(std::move(entry));
		else if (recursive && S_ISDIR(entry.st.st_mode))
			Walk(entry.path, recursive, seen, found, problems);
	}
}

// The inputs of a batch: named files as they are, folders walked. A file
// named twice, or met twice (through two names or links), is one input.
// `workers` (may be null) look at the walked entries.
std::vector<Job> PlanInputs(const Options& options, std::vector<std::string>* problems,
	WorkerPool* workers = nullptr)
{
	std::vector<Job> jobs;
	Identities folders, files;
	bool standardInput = false;
	auto add = [&](const std::string& path, bool walked, const struct stat* known) {
		struct stat st;
		if (path == kStandardInputName) {
			if (standardInput)
				return;
			standardInput = true;
		} else if (known != nullptr) {
			if (!FirstTime(&files, *known))
				return;
		} else if (::stat(path.c_str(), &st) == 0 && !FirstTime(&files, st)) {
			return;
		}
		Job job;
		job.input = path;
		job.walked = walked;
		jobs.push_back(std::move(job));
	};
	for (const std::string& argument : options.arguments) {
		if (argument != kStandardInputName && IsDirectory(argument)) {
			std::vector<Found> found;
			std::vector<Problem> walkProblems;
			Walk(argument, options.recursive, &folders, &found, &walkProblems);
			std::vector<std::string> entryProblems(found.size());
			auto look = [&](size_t i) {
				if (found[i].kind == Found::kUnknown)
					LookAt(&found[i], &entryProblems[i]);
			};
			if (workers != nullptr)
				workers->ForEach(found.size(), 16, look);
			else
				for (size_t i = 0; i < found.size(); i++)
					look(i);
			// In the order of the walk.
			size_t w = 0;
			for (size_t i = 0; i <= found.size(); i++) {
				for (; w < walkProblems.size() && walkProblems[w].first == i; w++)
					problems->push_back(walkProblems[w].second);
				if (i < found.size() && !entryProblems[i].empty())
					problems->push_back(entryProblems[i]);
			}
			jobs.reserve(jobs.size() + found.size());
			for (const Found& entry : found) {
				// A dangling or looping link counts only where its name
				// says it should be a picture; opening it tells why not.
				if (entry.kind == Found::kFile)
					add(entry.path, true, &entry.st);
				else if (entry.kind == Found::kDangling && HasPictureExtension(entry.path))
					add(entry.path, true, nullptr);
			}
		} else {
			add(argument, false, nullptr);
		}
	}
	return jobs;
}

// --- Progress on a terminal

// One state of the bar, `columns` wide at most, less one: a line that
// fills the last column wraps on some terminals. The bar shrinks first,
// then the rate goes, then the count is cut.
std::string ProgressLine(size_t done, size_t total, double seconds, int columns)
{
	const size_t room = size_t(std::max(1, columns - 1));
	char count[64], rate[32];
	std::snprintf(count, sizeof count, "%zu/%zu", done, total);
	std::snprintf(rate, sizeof rate, "  %.0f/s", seconds > 0 ? double(done) / seconds : 0.0);
	std::string counts = std::string(" ") + count + rate;
	if (counts.size() + 6 > room)
		counts = std::string(" ") + count;
	const int barWidth = std::min(40, int(room) - int(counts.size()) - 2);
	std::string line;
	if (barWidth >= 4) {
		const int filled = total > 0 ? int(double(barWidth) * double(done) / double(total)) : 0;
		line = "[" + std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '.')
			+ "]" + counts;
	} else {
		line = counts.substr(1);
	}
	return line.substr(0, room);
}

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
	// Drawn at once, then at every interval.
	void Run()
	{
		std::unique_lock<std::mutex> lock(fWakeLock);
		do
			Draw();
		while (!fWake.wait_for(lock, kProgressInterval, [this]() { return fStopping; }));
	}

	void Draw()
	{
		winsize size{};
		int columns = 80;
		if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
			columns = size.ws_col;
		const std::string line = "\r" + ProgressLine(fDone.load(std::memory_order_relaxed),
			fTotal, Seconds(), columns) + "\033[K";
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

// Whether standard error is a terminal that can show the bar: one that
// understands carriage returns and erasing (not TERM=dumb).
bool CanShowBar()
{
	const char* term = std::getenv("TERM");
	return ::isatty(STDERR_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

// How many threads a conversion will have at most: -j, else one per core,
// but no more than inputs when no folder is among them.
size_t WorkersFor(const Options& options)
{
	const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
	size_t threads = options.jobs > 0 ? size_t(options.jobs) : cores;
	if (options.outputFolder.empty())
		return 1;
	// Only fewer inputs than threads need a look at whether one is a folder.
	if (options.arguments.size() < threads
		&& std::none_of(options.arguments.begin(), options.arguments.end(),
			[](const std::string& a) { return a != kStandardInputName && IsDirectory(a); }))
		threads = options.arguments.size();
	return std::max<size_t>(1, threads);
}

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
			std::fprintf(stderr, PROGRAM_NAME ": cannot read %s\n",
				Printable(options.addOnFolder).c_str());
			*exitStatus = kExitFailures;
			return nullptr;
		}
		roster = own->get();
		where = options.addOnFolder;
	}
	for (const std::string& problem : roster->Problems())
		std::fprintf(stderr, PROGRAM_NAME ": warning: %s\n", Printable(problem).c_str());
	if (roster->CountTranslators() == 0) {
		std::fprintf(stderr, PROGRAM_NAME ": no translator add-ons in %s\n",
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
		Print("%s: %s\n  %s\n  version %d.%d.%d, %s\n",
			BTranslatorRoster::ShortName(*addOn).c_str(), addOn->Name(), addOn->Info(),
			int(v >> 8), int((v >> 4) & 15), int(v & 15), addOn->Path().c_str());
		for (const translation_format* f : addOn->InputFormats())
			Print("  reads  %s %s \"%s\" (quality %.2f, capability %.2f)\n",
				TypeCode(f->type).c_str(), f->MIME, f->name, f->quality, f->capability);
		for (const translation_format* f : addOn->OutputFormats())
			Print("  writes %s %s \"%s\" (quality %.2f, capability %.2f)\n",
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

int IdentifyAll(const BTranslatorRoster& roster, const Options& options,
	const StandardInput* standardInput)
{
	std::vector<std::string> problems;
	std::vector<Job> jobs = PlanInputs(options, &problems);
	int status = problems.empty() ? kExitSuccess : kExitFailures;
	for (const std::string& problem : problems)
		std::fprintf(stderr, PROGRAM_NAME ": %s\n", problem.c_str());
	size_t told = 0;
	for (const Job& job : jobs) {
		const Identification id = IdentifyFile(roster, job.input, standardInput);
		const translator_choice& c = id.choice;
		if (id.status == B_OK) {
			Print("%s: %s, %s, %s (%s), ", Printable(job.input).c_str(), c.info.name,
				c.info.MIME, c.translator->Name(),
				BTranslatorRoster::ShortName(*c.translator).c_str());
			if (c.basis == B_IDENTIFIED_BY_NAME)
				Print("by name: %s\n", c.note != nullptr ? c.note : "its content has no mark");
			else
				Print("quality %.2f, capability %.2f\n", c.info.quality, c.info.capability);
			told++;
		} else if (id.status == B_NO_TRANSLATOR) {
			if (ReportsNotAPicture(job)) {
				Print("%s: not a picture any add-on reads\n", Printable(job.input).c_str());
				status = kExitFailures;
				told++;
			}
		} else {
			std::fprintf(stderr, PROGRAM_NAME ": %s: %s\n", Printable(job.input).c_str(),
				id.reason.c_str());
			status = kExitFailures;
			told++;
		}
	}
	if (told == 0 && problems.empty()) {
		std::fprintf(stderr, PROGRAM_NAME ": no pictures found\n");
		return kExitFailures;
	}
	return status;
}

// Names every output after its input, in `folder`. Where pictures share an
// output name (a.pi1 and a.pc1 both make a.png), the first of them keeps it
// and each later one keeps its input's extension too (a.pc1.png); files
// from folders that are no pictures drop out. Only inputs that share a name
// are identified here. Returns the first renamed output, or empty.
std::string ResolveSharedNames(const BTranslatorRoster& roster,
	const ConversionOptions& conversion, const std::string& folder, std::vector<Job>* jobs,
	size_t* renamed)
{
	std::map<std::string, std::vector<size_t>> byName;
	std::set<std::string> taken;
	for (size_t i = 0; i < jobs->size(); i++) {
		Job& job = (*jobs)[i];
		const std::string name = OutputNameFor(job.input, conversion.kind);
		job.output = folder + "/" + name;
		byName[name].push_back(i);
		taken.insert(name);
	}
	std::string example;
	for (const auto& [name, members] : byName) {
		if (members.size() < 2)
			continue;
		const Job* owner = nullptr;
		for (size_t i : members) {
			Job& job = (*jobs)[i];
			const bool picture = conversion.forced != nullptr
				|| IdentifyFile(roster, job.input, conversion.standardInput).status == B_OK;
			if (!picture) {
				job.skip = !ReportsNotAPicture(job);
				continue;
			}
			if (owner == nullptr) {
				owner = &job;
				continue;
			}
			const std::string longer = BaseName(job.input) + "."
				+ OutputExtension(conversion.kind);
			if (!taken.insert(longer).second) {
				job.planError = "not converted: " + Printable(owner->input)
					+ " has the same output name, " + Printable(name);
				continue;
			}
			job.output = folder + "/" + longer;
			(*renamed)++;
			if (example.empty())
				example = longer;
		}
	}
	return example;
}


int ConvertAll(const BTranslatorRoster& roster, const Options& options,
	ConversionOptions conversion, WorkerPool* workers)
{
	std::vector<std::string> problems;
	std::vector<Job> jobs;
	size_t renamed = 0;
	std::string renamedExample;
	std::mutex folderLock;
	std::atomic<bool> folderMade{false};
	std::unordered_set<std::string> namesAtStart;
	if (options.outputFolder.empty()) {
		// INPUT OUTPUT, or INPUT FOLDER as a shorthand for -o FOLDER.
		std::string input = options.arguments[0];
		std::string output = options.arguments[1];
		if (input != kStandardInputName && IsDirectory(input)) {
			std::fprintf(stderr, PROGRAM_NAME ": %s: is a directory (to convert a folder, "
				"give -o DIR)\n", Printable(input).c_str());
			return kExitFailures;
		}
		if (!conversion.toStandardOutput && IsDirectory(output))
			output += "/" + OutputNameFor(input, conversion.kind);
		Job job;
		job.input = input;
		job.output = output;
		jobs.push_back(job);
	} else {
		if (PathExists(options.outputFolder) && !IsDirectory(options.outputFolder))
			return UsageError("-o: " + Printable(options.outputFolder) + " is not a folder");
		// Made, parents and all, only once an output is ready for it.
		conversion.makeOutputFolder = [&]() {
			if (folderMade.load(std::memory_order_acquire))
				return 0;
			std::lock_guard<std::mutex> lock(folderLock);
			if (folderMade.load(std::memory_order_relaxed))
				return 0;
			const int error = MakeFolders(options.outputFolder);
			folderMade.store(error == 0, std::memory_order_release);
			return error;
		};
		jobs = PlanInputs(options, &problems, workers);
		renamedExample = ResolveSharedNames(roster, conversion, options.outputFolder, &jobs,
			&renamed);
		// One reading of the folder instead of a look-up for every output.
		const int error = ListNames(options.outputFolder, &namesAtStart);
		if (error == 0 || error == ENOENT)
			conversion.namesAtStart = &namesAtStart;
	}

	const bool onTerminal = ::isatty(STDERR_FILENO);
	const bool showProgress = !options.quiet && jobs.size() > 1 && CanShowBar();
	Progress progress(jobs.size(), showProgress);
	for (const std::string& problem : problems)
		progress.Report(PROGRAM_NAME ": " + problem);

	// In a batch a kept output is skipped: counted, and named in one line
	// at the end. The one output of INPUT OUTPUT is what was asked for, so
	// keeping it is that conversion's failure.
	const bool batch = !options.outputFolder.empty();
	std::atomic<size_t> next{0};
	std::atomic<size_t> converted{0}, skipped{0}, failed{problems.size()}, attempted{0};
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
			} else if (result.outcome == Outcome::kSkipped && batch) {
				skipped++;
			} else {
				failed++;
				progress.Report(PROGRAM_NAME ": " + Printable(job.input) + ": " + result.reason);
			}
		}
	};
	workers->Run(work);
	progress.Stop();

	if (attempted == 0 && failed == 0) {
		std::fprintf(stderr, PROGRAM_NAME ": no pictures found\n");
		return kExitFailures;
	}
	if (!batch || options.quiet)
		return failed == 0 ? kExitSuccess : kExitFailures;
	if (renamed > 0)
		std::fprintf(stderr, PROGRAM_NAME ": %zu %s named with %s input's extension, as another "
			"input has the same name (such as %s)\n", renamed,
			renamed == 1 ? "output is" : "outputs are", renamed == 1 ? "its" : "their",
			Printable(renamedExample).c_str());
	if (skipped > 0)
		std::fprintf(stderr, PROGRAM_NAME ": %zu %s (--force replaces %s)\n", skipped.load(),
			skipped == 1 ? "output exists and is kept" : "outputs exist and are kept",
			skipped == 1 ? "it" : "them");
	// The closing count of a batch: on a terminal always, elsewhere when
	// something was not converted, so that a log says how much is missing.
	const size_t inputs = jobs.size() + problems.size();
	if (inputs > 1 && onTerminal) {
		const double seconds = progress.Seconds();
		std::fprintf(stderr, PROGRAM_NAME ": %zu converted, %zu skipped, %zu failed, in %.2f s "
			"(%.0f/s)\n", converted.load(), skipped.load(), failed.load(), seconds,
			seconds > 0 ? double(converted.load()) / seconds : 0.0);
	} else if (inputs > 1 && (failed > 0 || skipped > 0 || renamed > 0)) {
		std::fprintf(stderr, PROGRAM_NAME ": %zu converted, %zu skipped, %zu failed\n",
			converted.load(), skipped.load(), failed.load());
	}
	return failed == 0 ? kExitSuccess : kExitFailures;
}

// Reads standard input whole, for INPUT "-": never a terminal, and never
// more than the longest file an add-on reads. -1 when it was read, else
// the exit status.
int ReadStandardInput(StandardInput* in)
{
	if (::isatty(STDIN_FILENO))
		return UsageError("will not read a picture from a terminal; redirect the input");
	if (::fstat(STDIN_FILENO, &in->identity) != 0 || !S_ISREG(in->identity.st_mode))
		in->identity = {};
	const off_t largest = BTranslatorRoster::LargestSource();
	const int error = ReadAll(STDIN_FILENO, size_t(largest), &in->bytes);
	if (error == EFBIG) {
		std::fprintf(stderr, PROGRAM_NAME ": -: standard input holds more than %lld bytes, "
			"more than any picture an add-on reads\n", static_cast<long long>(largest));
		return kExitFailures;
	}
	if (error != 0) {
		std::fprintf(stderr, PROGRAM_NAME ": -: cannot read standard input: %s\n",
			ErrnoReason(error).c_str());
		return kExitFailures;
	}
	return -1;
}

int Run(const Options& options)
{
	RememberCreationMode();
	// Past a file-size limit (ulimit -f) a write fails with "file too
	// large", which the conversion reports, instead of ending the process.
	std::signal(SIGXFSZ, SIG_IGN);

	const size_t helpers = options.mode == Mode::kConvert ? WorkersFor(options) - 1 : 0;
	if (helpers > 0) {
		// Each thread's malloc arena grows in steps of this much address
		// space, not the default 128 KiB: every step is an mprotect, which
		// holds the process's memory map against the page faults of all the
		// other threads, and a batch's threads all grow theirs at the start.
		// Only address space: no page is touched sooner.
		::mallopt(M_TOP_PAD, 32 << 20);
	}
	WorkerPool workers(helpers);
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
	const bool onePicture = options.outputFolder.empty()
		&& (options.mode == Mode::kConvert || options.mode == Mode::kThumbnail)
		&& options.arguments.size() == 2;
	conversion.toStandardOutput = onePicture && options.arguments[1] == "-";
	if (conversion.toStandardOutput && ::isatty(STDOUT_FILENO))
		return UsageError("will not write a picture to a terminal; redirect the output");
	if (onePicture && !conversion.toStandardOutput && options.arguments[0] == kStandardInputName
		&& IsDirectory(options.arguments[1]))
		return UsageError("standard input has no name to give its output: name the OUTPUT file");
	if (options.mode == Mode::kConvert && onePicture && !options.kindGiven
		&& !conversion.toStandardOutput && !IsDirectory(options.arguments[1])
		&& !IsOutputName(options.arguments[1]))
		return UsageError("OUTPUT " + Printable(options.arguments[1]) + " names no kind that "
			PROGRAM_NAME " writes (.png, .ppm, .pnm or .bits; --to chooses one)");

	StandardInput standardInput;
	if (std::find(options.arguments.begin(), options.arguments.end(), kStandardInputName)
			!= options.arguments.end()
		&& (options.mode == Mode::kIdentify || onePicture)) {
		const int status = ReadStandardInput(&standardInput);
		if (status >= 0)
			return status;
		conversion.standardInput = &standardInput;
	}

	switch (options.mode) {
		case Mode::kList:
			return List(*roster);
		case Mode::kIdentify:
			return IdentifyAll(*roster, options, conversion.standardInput);
		case Mode::kThumbnail:
			conversion.kind = OutputKind::kPng;
			conversion.thumbnailSize = options.thumbnailSize;
			// A thumbnailer hands over a fresh name that may already exist.
			conversion.replace = true;
			conversion.sync = options.sync;
			return ConvertAll(*roster, options, conversion, &workers);
		case Mode::kConvert:
			conversion.kind = options.kindGiven || !options.outputFolder.empty()
				? options.kind : OutputKindForName(options.arguments[1]);
			conversion.replace = options.force;
			conversion.sync = options.sync;
			return ConvertAll(*roster, options, conversion, &workers);
	}
	return kExitSuccess;
}

// A standard stream that was closed at start is given /dev/null, opened
// the wrong way round: otherwise the first file opened would take its
// number, and a picture meant for standard output would be written into
// it. Writing standard output, or reading standard input, then fails with
// EBADF, which is reported as a closed stream.
void GuardStandardStreams()
{
	const int wrongWay[] = {O_WRONLY, O_RDONLY, O_RDONLY};
	for (int fd = 0; fd <= 2; fd++) {
		if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// Standard error closed: its lines are lost either way.
		const int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : wrongWay[fd]);
		if (opened >= 0 && opened != fd) {
			::dup2(opened, fd);
			::close(opened);
		}
	}
}

}  // namespace


int
main(int argc, char** argv)
{
	GuardStandardStreams();
	Options options;
	const int parsed = ParseOptions(argc, argv, &options);
	if (parsed >= 0)
		return FinishOutput(parsed);
	return FinishOutput(Run(options));
}
