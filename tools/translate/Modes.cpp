#include "Modes.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

#include "Conversion.h"
#include "Files.h"
#include "Inputs.h"
#include "Messages.h"
#include "Picture.h"
#include "Plan.h"
#include "Progress.h"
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

// The roster of --addons DIR alone, or the default one in `roster`; or
// why no add-on can be had.
Outcome LoadRoster(const Options& options, std::unique_ptr<BTranslatorRoster>* own,
	const BTranslatorRoster** outRoster)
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
		if (!IsDirectory(options.addOnFolder))
			return Outcome::Usage("--addons: " + Printable(options.addOnFolder)
				+ " is not a folder");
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
	std::vector<Job> jobs = PlanInputs(options, &problems);
	int status = problems.empty() ? kExitSuccess : kExitFailures;
	for (const std::string& problem : problems)
		std::fprintf(stderr, PROGRAM_NAME ": %s\n", problem.c_str());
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
				out->Print("%s: not a picture any add-on reads\n", Printable(job.input).c_str());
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
	if (told == 0 && problems.empty())
		return Outcome::Failure("no pictures found");
	return Outcome::Exit(status);
}

Outcome ConvertAll(const BTranslatorRoster& roster, const Options& options,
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
		if (input != kStandardInputName && IsDirectory(input))
			return Outcome::Failure(Printable(input) + ": is a directory (to convert a "
				"folder, give -o DIR)");
		if (!conversion.toStandardOutput && IsDirectory(output))
			output += "/" + OutputNameFor(input, conversion.kind);
		Job job;
		job.input = input;
		job.output = output;
		jobs.push_back(job);
	} else {
		if (PathExists(options.outputFolder) && !IsDirectory(options.outputFolder))
			return Outcome::Usage("-o: " + Printable(options.outputFolder) + " is not a folder");
		// Made, parents and all, only once an output is ready for it.
		conversion.makeOutputFolder = [&]() {
			if (folderMade.load(std::memory_order_acquire))
				return Outcome();
			std::lock_guard<std::mutex> lock(folderLock);
			if (folderMade.load(std::memory_order_relaxed))
				return Outcome();
			const int error = MakeFolders(options.outputFolder);
			folderMade.store(error == 0, std::memory_order_release);
			if (error != 0)
				return Outcome::Failure("cannot make folder " + Printable(options.outputFolder)
					+ ": " + ErrnoReason(error));
			return Outcome();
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
			if (job.planError.empty())
				result = Convert(roster, job.input, job.output, conversion);
			else
				result.outcome = Outcome::Failure(job.planError);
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
				progress.Report(PROGRAM_NAME ": " + Printable(job.input) + ": "
					+ result.outcome.Reason());
			}
		}
	};
	workers->Run(work);
	progress.Stop();

	const Outcome done = Outcome::Exit(failed == 0 ? kExitSuccess : kExitFailures);
	if (attempted == 0 && failed == 0)
		return Outcome::Failure("no pictures found");
	if (!batch || options.quiet)
		return done;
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
	return done;
}

// Reads standard input whole, for INPUT "-": never a terminal, and never
// more than the longest file an add-on reads.
Outcome ReadStandardInput(StandardInput* in)
{
	if (::isatty(STDIN_FILENO))
		return Outcome::Usage("will not read a picture from a terminal; redirect the input");
	if (::fstat(STDIN_FILENO, &in->identity) != 0 || !S_ISREG(in->identity.st_mode))
		in->identity = {};
	const off_t largest = BTranslatorRoster::LargestSource();
	const int error = ReadAll(STDIN_FILENO, size_t(largest), &in->bytes);
	if (error == EFBIG)
		return Outcome::Failure("-: standard input holds more than "
			+ std::to_string(largest) + " bytes, more than any picture an add-on reads");
	if (error != 0)
		return Outcome::Failure("-: cannot read standard input: " + ErrnoReason(error));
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
		&& IsDirectory(options.arguments[1]))
		return Outcome::Usage("standard input has no name to give its output: name the OUTPUT file");
	if (options.mode == Mode::kConvert && onePicture && !options.kindGiven
		&& !conversion.toStandardOutput && !IsDirectory(options.arguments[1])
		&& !IsOutputName(options.arguments[1]))
		return Outcome::Usage("OUTPUT " + Printable(options.arguments[1]) + " names no kind that "
			PROGRAM_NAME " writes (.png, .ppm, .pnm or .bits; --to chooses one)");

	StandardInput standardInput;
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
