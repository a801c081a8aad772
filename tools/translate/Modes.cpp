#include "Modes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

#include "Conversion.h"
#include "Files.h"
#include "Inputs.h"
#include "Messages.h"
#include "OutputFile.h"
#include "Picture.h"
#include "Plan.h"
#include "Progress.h"
#include "ProgramRoster.h"
#include "WorkerPool.h"

#ifndef TRANSLATE_VERSION
#define TRANSLATE_VERSION "1.0.0"
#endif

namespace host {

namespace {

// How many threads a conversion will have at most: -j, else one per core,
// but no more than inputs when no folder is among them.
size_t WorkersFor(const Options& options)
{
	if (options.outputFolder.empty())
		return 1;
	const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
	size_t threads = options.jobs > 0 ? size_t(options.jobs) : cores;
	// Only fewer inputs than threads need a look at whether one is a folder.
	if (options.arguments.size() < threads
		&& std::none_of(options.arguments.begin(), options.arguments.end(),
			[](const std::string& a) { return a != kStandardInputName && IsDirectory(a); }))
		threads = options.arguments.size();
	return std::max<size_t>(1, threads);
}

// Open files that a conversion holds at once: its input and, to read its
// source record, an existing output; then its output and, where the file
// system would not link that, the named copy.
constexpr rlim_t kFilesPerConversion = 2;
// Those the rest of the program may hold meanwhile: the standard streams,
// the cleanup's pipe, a folder being walked or listed, an add-on being
// loaded.
constexpr rlim_t kFilesBeside = 16;

// Raises the limit on open files to the hard one: the limit then.
rlim_t RaiseFileLimit()
{
	rlimit limit;
	if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
		return 1024;
	if (limit.rlim_cur < limit.rlim_max) {
		rlimit raised = limit;
		raised.rlim_cur = limit.rlim_max;
		// An unlimited hard limit cannot be the soft one: the kernel's own
		// bound is.
		if (raised.rlim_cur == RLIM_INFINITY) {
			const int fd = ::open("/proc/sys/fs/nr_open", O_RDONLY | O_CLOEXEC);
			char text[32] = {};
			if (fd >= 0) {
				if (::read(fd, text, sizeof text - 1) > 0)
					raised.rlim_cur = std::strtoull(text, nullptr, 10);
				::close(fd);
			}
		}
		if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
			limit = raised;
	}
	return limit.rlim_cur;
}

// --- The modes

// The roster of --addons DIR alone, or the default one in `roster`; or
// why no add-on can be had.
Outcome LoadRoster(const Options& options, std::unique_ptr<BTranslatorRoster>* own,
	const BTranslatorRoster** outRoster)
{
	const std::string& folder = options.addOnFolder;
	if (!folder.empty()) {
		DIR* dir = ::opendir(folder.c_str());
		if (dir == nullptr)
			return Outcome::Usage("--addons: " + Printable(folder) + ": " + ErrnoReason(errno));
		::closedir(dir);
		// The roster reads ':' as between folders, as in TRANSLATORS.
		if (folder.find(':') != std::string::npos)
			return Outcome::Usage("--addons: " + Printable(folder) + ": a folder whose name "
				"holds ':' cannot be read (':' is between folders)");
	}
	// The build that links its add-ons in converts with them alone; every
	// other roster is the shared build's (ProgramRoster.cpp), which says
	// the same of a folder that cannot be read.
	if (LinksAddOnsIn() && (!folder.empty() || DefaultRoster() == nullptr))
		return Outcome::Exit(BecomeSharedBuild());
	const BTranslatorRoster* roster = nullptr;
	std::string where;
	if (folder.empty()) {
		roster = DefaultRoster();
		const char* user = std::getenv(B_TRANSLATORS_ENVIRONMENT);
		where = BTranslatorRoster::InstalledFolder();
		if (user != nullptr && *user != '\0')
			where = std::string(user) + ":" + where;
	} else {
		own->reset(new BTranslatorRoster);
		if ((*own)->AddTranslators(options.addOnFolder.c_str()) != B_OK)
			return Outcome::Failure("cannot read " + Printable(options.addOnFolder));
		roster = own->get();
		where = options.addOnFolder;
	}
	for (const std::string& problem : roster->Problems())
		std::fprintf(stderr, PROGRAM_NAME ": warning: %s\n", Printable(problem).c_str());
	if (roster->CountTranslators() == 0)
		return Outcome::Failure("no translator add-ons in " + Printable(where));
	*outRoster = roster;
	return Outcome();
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

Outcome List(const BTranslatorRoster& roster, StandardOutput* out)
{
	for (int32 i = 0; i < roster.CountTranslators(); i++) {
		const TranslatorAddOn* addOn = roster.TranslatorAt(i);
		const int32 v = addOn->Version();
		out->Print("%s: %s\n  %s\n  version %d.%d.%d, %s\n",
			BTranslatorRoster::ShortName(*addOn).c_str(), addOn->Name(), addOn->Info(),
			int(v >> 8), int((v >> 4) & 15), int(v & 15), addOn->Path().c_str());
		for (const translation_format* f : addOn->InputFormats())
			out->Print("  reads  %s %s \"%s\" (quality %.2f, capability %.2f)\n",
				TypeCode(f->type).c_str(), f->MIME, f->name, f->quality, f->capability);
		for (const translation_format* f : addOn->OutputFormats())
			out->Print("  writes %s %s \"%s\" (quality %.2f, capability %.2f)\n",
				TypeCode(f->type).c_str(), f->MIME, f->name, f->quality, f->capability);
	}
	return Outcome();
}

Outcome IdentifyAll(const BTranslatorRoster& roster, const Options& options,
	const StandardInput* standardInput, StandardOutput* out)
{
	std::vector<std::string> problems;
	GatherRules gather;
	gather.recursive = options.recursive;
	gather.oncePerFile = false;
	std::vector<Job> jobs = GatherInputs(options.arguments, gather, &problems);
	int status = problems.empty() ? kExitSuccess : kExitFailures;
	for (const std::string& problem : problems)
		SayLine(nullptr, problem.c_str());
	size_t told = 0;
	for (const Job& job : jobs) {
		const Identification id = IdentifyFile(roster, job.input, standardInput);
		const translator_choice& c = id.choice;
		if (id.status == B_OK) {
			out->Print("%s: %s, %s, %s (%s), ", Printable(job.input).c_str(), c.info.name,
				c.info.MIME, c.translator->Name(),
				BTranslatorRoster::ShortName(*c.translator).c_str());
			if (c.basis == B_IDENTIFIED_BY_NAME)
				out->Print("by name: %s\n", c.note != nullptr ? c.note : "its content has no mark");
			else
				out->Print("quality %.2f, capability %.2f\n", c.info.quality, c.info.capability);
			told++;
		} else if (id.status == B_NO_TRANSLATOR) {
			if (ReportsNotAPicture(job)) {
				out->Print("%s: %s\n", Printable(job.input).c_str(), id.reason.c_str());
				status = kExitFailures;
				told++;
			}
		} else {
			SayLine(&job.input, id.reason.c_str());
			status = kExitFailures;
			told++;
		}
	}
	if (told == 0 && problems.empty())
		return Outcome::Failure("no pictures found");
	return Outcome::Exit(status);
}

// The jobs of a batch into -o DIR, planned: the outputs, their folders, and
// the inputs no output may be written over.
Outcome PlanBatch(const BTranslatorRoster& roster, const Options& options,
	ConversionOptions* conversion, WorkerPool* workers, std::vector<Job>* jobs,
	std::vector<std::string>* problems, PlanSummary* summary, OutputFolders* folders,
	FileIds* inputs)
{
	if (PathExists(options.outputFolder) && !IsDirectory(options.outputFolder))
		return Outcome::Usage("-o: " + Printable(options.outputFolder) + " is not a folder");
	GatherRules gather;
	gather.recursive = options.recursive;
	*jobs = GatherInputs(options.arguments, gather, problems, workers);
	PlanRules rules;
	rules.folder = options.outputFolder;
	rules.kind = conversion->kind;
	rules.flat = options.flat;
	auto isPicture = [&](const Job& job) {
		return conversion->forced != nullptr
			|| IdentifyFile(roster, job.input, conversion->standardInput).status == B_OK;
	};
	*summary = PlanOutputs(rules, isPicture, jobs);
	for (const Job& job : *jobs) {
		if (job.skip)
			continue;
		folders->Look(DirectoryName(job.output));
		// The inputs that will be read as pictures.
		if (job.inode != 0 && !job.notAPicture
			&& (job.picture || !job.walked || HasPictureExtension(job.input)))
			inputs->insert({job.device, job.inode});
	}
	conversion->folders = folders;
	conversion->recordSources = true;
	conversion->inputs = inputs;
	return Outcome();
}

Outcome ConvertAll(const BTranslatorRoster& roster, const Options& options,
	ConversionOptions conversion, WorkerPool* workers)
{
	std::vector<std::string> problems;
	std::vector<Job> jobs;
	PlanSummary plan;
	OutputFolders folders;
	FileIds inputs;
	const bool batch = !options.outputFolder.empty();
	if (!batch) {
		// INPUT OUTPUT, or INPUT FOLDER as a shorthand for -o FOLDER.
		std::string input = options.arguments[0];
		std::string output = options.arguments[1];
		if (input != kStandardInputName && IsDirectory(input))
			return Outcome::Failure(Printable(input) + ": is a directory (to convert a "
				"folder, give -o DIR)");
		// Standard input's output is named after --name.
		if (!conversion.toStandardOutput && IsDirectory(output)) {
			output += '/';
			output += OutputNameFor(input == kStandardInputName
				? options.standardInputName : input, conversion.kind);
		}
		Job job;
		job.input = input;
		job.output = output;
		jobs.push_back(job);
	} else {
		Outcome planned = PlanBatch(roster, options, &conversion, workers, &jobs, &problems,
			&plan, &folders, &inputs);
		if (!planned.Ok())
			return planned;
	}

	const bool showProgress = !options.quiet && jobs.size() > 1 && CanShowBar();
	Progress progress(jobs.size(), showProgress);
	for (const std::string& problem : problems)
		progress.Report(nullptr, problem.c_str());

	// In a batch a kept output is skipped: counted, and named in one line
	// at the end. The one output of INPUT OUTPUT is what was asked for, so
	// keeping it is that conversion's failure.
	std::atomic<size_t> next{0};
	std::atomic<size_t> converted{0}, skipped{0}, failed{problems.size()}, attempted{0};
	auto work = [&]() {
		for (size_t i; (i = next.fetch_add(1)) < jobs.size(); ) {
			const Job& job = jobs[i];
			if (job.skip)
				continue;
			// A picture that runs out of memory fails alone, whatever step
			// it was at, and telling so allocates nothing.
			ConversionResult result;
			try {
				if (job.notAPicture) {
					result.fate = Fate::kNotAPicture;
					result.outcome = Outcome::Failure(
						BTranslatorRoster::Reason(B_NO_TRANSLATOR, nullptr));
				} else if (job.planError.empty()) {
					result = Convert(roster, job.input, job.output, conversion);
				} else {
					result.outcome = Outcome::Failure(job.planError);
				}
			} catch (const std::bad_alloc&) {
				result.fate = Fate::kFailed;
				result.outcome = Outcome::OutOfMemory();
			}
			progress.Advance();
			if (result.fate == Fate::kNotAPicture && !ReportsNotAPicture(job))
				continue;
			attempted++;
			if (result.fate == Fate::kConverted) {
				converted++;
			} else if (result.fate == Fate::kSkipped && batch) {
				skipped++;
			} else {
				failed++;
				progress.Report(&job.input, result.outcome.Reason());
			}
		}
	};
	workers->Run(work);
	progress.Stop();

	if (attempted == 0 && failed == 0)
		return Outcome::Failure("no pictures found");
	BatchCounts counts;
	counts.inputs = jobs.size() + problems.size();
	counts.converted = converted;
	counts.skipped = skipped;
	counts.failed = failed;
	counts.renamed = plan.renamed;
	counts.renamedExample = plan.example;
	counts.seconds = progress.Seconds();
	if (batch && !options.quiet)
		std::fputs(ClosingLines(counts, ::isatty(STDERR_FILENO)).c_str(), stderr);
	return Outcome::Exit(failed == 0 ? kExitSuccess : kExitFailures);
}

// Reads standard input whole, for INPUT "-": never a terminal, and never
// more than the longest file an add-on reads.
Outcome ReadStandardInput(StandardInput* in)
{
	if (::isatty(STDIN_FILENO))
		return Outcome::Usage("will not read a picture from a terminal; redirect the input");
	if (::fstat(STDIN_FILENO, &in->identity) != 0 || !S_ISREG(in->identity.st_mode))
		in->identity = {};
	std::string reason;
	if (ReadSource(STDIN_FILENO, &in->bytes, &reason) != B_OK)
		return Outcome::Failure(std::string(kStandardInputName) + ": " + reason);
	return Outcome();
}

}  // namespace


Outcome
Run(const Options& options, StandardOutput* out)
{
	switch (options.mode) {
		case Mode::kHelp:
			out->Print("%s", UsageText());
			return Outcome();
		case Mode::kVersion:
			out->Print(PROGRAM_NAME " (Atari ST picture translators) %s\n", TRANSLATE_VERSION);
			return Outcome();
		default:
			break;
	}
	RememberCreationMode();
	// Past a file-size limit (ulimit -f) a write fails with "file too
	// large", which the conversion reports, instead of ending the process.
	std::signal(SIGXFSZ, SIG_IGN);

	// A batch's threads each hold files open: as many as the limit on open
	// files allows, raised as far as it goes. One thread holds a few, far
	// below any limit.
	size_t threads = options.mode == Mode::kConvert ? WorkersFor(options) : 1;
	const rlim_t files = threads > 1 ? RaiseFileLimit() : 0;
	const size_t allowed = files > kFilesBeside + kFilesPerConversion
		? size_t((files - kFilesBeside) / kFilesPerConversion) : 1;
	if (threads > allowed) {
		if (options.jobs > 0)
			std::fprintf(stderr, PROGRAM_NAME ": -j %d lowered to %zu: each conversion holds up "
				"to %d open files, and the limit of open files is %llu\n", options.jobs, allowed,
				int(kFilesPerConversion), static_cast<unsigned long long>(files));
		threads = allowed;
	}
	const size_t helpers = threads - 1;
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
	const BTranslatorRoster* roster = nullptr;
	Outcome loaded = LoadRoster(options, &ownRoster, &roster);
	if (!loaded.Ok())
		return loaded;

	ConversionOptions conversion;
	if (!options.forcedName.empty()) {
		conversion.forced = roster->FindTranslator(options.forcedName.c_str());
		if (conversion.forced == nullptr) {
			std::string names;
			for (int32 i = 0; i < roster->CountTranslators(); i++)
				names += (names.empty() ? "" : ", ")
					+ BTranslatorRoster::ShortName(*roster->TranslatorAt(i));
			return Outcome::Usage("--as: no add-on named '" + options.forcedName
				+ "' (loaded: " + names + ")");
		}
	}

	// OUTPUT "-" is standard output, for the one-picture forms.
	const bool onePicture = options.outputFolder.empty()
		&& (options.mode == Mode::kConvert || options.mode == Mode::kThumbnail)
		&& options.arguments.size() == 2;
	conversion.toStandardOutput = onePicture && options.arguments[1] == "-";
	if (conversion.toStandardOutput && ::isatty(STDOUT_FILENO))
		return Outcome::Usage("will not write a picture to a terminal; redirect the output");
	if (onePicture && !conversion.toStandardOutput && options.arguments[0] == kStandardInputName
		&& options.standardInputName.empty() && IsDirectory(options.arguments[1]))
		return Outcome::Usage("standard input has no name to give its output: name the OUTPUT "
			"file, or give --name");
	if (options.mode == Mode::kConvert && onePicture && !options.kindGiven
		&& !conversion.toStandardOutput && !IsDirectory(options.arguments[1])
		&& !IsOutputName(options.arguments[1]))
		return Outcome::Usage("OUTPUT " + Printable(options.arguments[1]) + " names no kind that "
			PROGRAM_NAME " writes (.png, .ppm, .pnm or .bits; --to chooses one)");

	StandardInput standardInput;
	standardInput.name = options.standardInputName;
	if (std::find(options.arguments.begin(), options.arguments.end(), kStandardInputName)
			!= options.arguments.end()
		&& (options.mode == Mode::kIdentify || onePicture)) {
		Outcome read = ReadStandardInput(&standardInput);
		if (!read.Ok())
			return read;
		conversion.standardInput = &standardInput;
	}

	switch (options.mode) {
		case Mode::kList:
			return List(*roster, out);
		case Mode::kIdentify:
			return IdentifyAll(*roster, options, conversion.standardInput, out);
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
		case Mode::kHelp:
		case Mode::kVersion:
			break;
	}
	return Outcome();
}

}  // namespace host
