// The built stconvert program, run as a user runs it, on pictures made by
// the project's picture writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <TranslatorRoster.h>

#include "BuildDir.h"
#include "OutputFile.h"
#include "PngDecode.h"
#include "Processes.h"
#include "TemporaryFolder.h"
#include "TestCards.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using stpictures::Kind;
using Bytes = std::vector<uint8_t>;

struct RunResult {
	int status = -1;   // exit status, or 128 + signal
	int signal = 0;    // the signal that ended it, if one did
	std::string out;
	std::string err;
};

std::string Slurp(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes ReadBytes(const fs::path& path)
{
	const std::string s = Slurp(path);
	return Bytes(s.begin(), s.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder per test, removed afterwards.
class TranslateProgram : public TemporaryFolderTest {
protected:
	fs::path Path(const std::string& name) const { return fDir / name; }

	fs::path Card(const std::string& name, Kind kind, uint32_t variant = 0)
	{
		stpictures::CardOptions options;
		options.variant = variant;
		fs::path path = Path(name);
		fs::create_directories(path.parent_path());
		WriteBytes(path, stpictures::MakeTestCard(kind, options));
		return path;
	}

	// How a run is set up beyond its arguments.
	struct Setup {
		std::string program;          // default: the built stconvert
		std::string input = "/dev/null";  // standard input
		// Standard output: captured into RunResult::out by default; else
		// this file, or closed with kClosed.
		std::string output;
		int errorFd = -1;             // standard error, instead of capturing it
		std::vector<std::string> environment;  // NAME=VALUE added or changed
		rlim_t fileSizeLimit = RLIM_INFINITY;
		rlim_t addressSpaceLimit = RLIM_INFINITY;
		rlimit fileLimit{0, 0};                // open files; 0: as the test's
		std::function<void(pid_t)> whileRunning;
	};
	static constexpr const char* kClosed = "<closed>";
	std::atomic<int> fRuns{0};

	// Runs `program` (default: the built stconvert) with `args` in the
	// test's folder, waiting at most 60 s.
	RunResult Execute(const std::vector<std::string>& args, const std::string& program = "",
		std::function<void(pid_t)> whileRunning = nullptr)
	{
		Setup setup;
		setup.program = program;
		setup.whileRunning = whileRunning;
		return Execute(setup, args);
	}

	RunResult Execute(const Setup& setup, const std::vector<std::string>& args)
	{
		// Absolute: the program runs in the test's own folder.
		const std::string exe = setup.program.empty()
			? (fs::absolute(BuildDir()) / "stconvert").string() : setup.program;
		const ProgramCommand command(exe, args);
		std::vector<std::string> variables;
		for (char** e = environ; *e != nullptr; e++) {
			const std::string variable = *e;
			bool replaced = false;
			for (const std::string& change : setup.environment)
				replaced = replaced || variable.compare(0, change.find('=') + 1, change,
					0, change.find('=') + 1) == 0;
			if (!replaced)
				variables.push_back(variable);
		}
		variables.insert(variables.end(), setup.environment.begin(), setup.environment.end());
		std::vector<char*> envp;
		for (std::string& v : variables)
			envp.push_back(v.data());
		envp.push_back(nullptr);

		// Apart for each run: runs may go at once.
		const std::string tag = std::to_string(fRuns.fetch_add(1));
		const fs::path out = fDir / (".stdout" + tag), err = fDir / (".stderr" + tag);
		const std::string outPath = setup.output.empty() ? out.string() : setup.output;
		const bool closeOutput = setup.output == kClosed;
		RunResult run;
		// Only async-signal-safe calls between fork and exec.
		const pid_t pid = fork();
		if (pid == 0) {
			const int in = open(setup.input.c_str(), O_RDONLY);
			const int o = closeOutput ? -1
				: open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			const int e = setup.errorFd >= 0 ? setup.errorFd
				: open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			if (in < 0 || (o < 0 && !closeOutput) || e < 0 || dup2(in, 0) < 0
				|| dup2(e, 2) < 0 || chdir(fDir.c_str()) != 0)
				_exit(127);
			if (closeOutput)
				close(1);
			else if (dup2(o, 1) < 0)
				_exit(127);
			const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
			const rlimit space{setup.addressSpaceLimit, setup.addressSpaceLimit};
			if (setrlimit(RLIMIT_FSIZE, &limit) != 0
				|| (setup.addressSpaceLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0)
				|| (setup.fileLimit.rlim_max != 0
					&& setrlimit(RLIMIT_NOFILE, &setup.fileLimit) != 0))
				_exit(127);
			command.Exec(envp.data());
			_exit(127);
		}
		if (pid < 0)
			return run;
		if (setup.whileRunning)
			setup.whileRunning(pid);
		int status = 0;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (waitpid(pid, &status, WNOHANG) == 0) {
			if (std::chrono::steady_clock::now() > deadline) {
				kill(pid, SIGKILL);
				waitpid(pid, &status, 0);
				ADD_FAILURE() << "stconvert did not finish";
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
		run.out = Slurp(out);
		run.err = Slurp(err);
		fs::remove(out);
		fs::remove(err);
		return run;
	}

	// Every file in a folder, by name, leaving out the captured output.
	std::vector<std::string> Listing(const fs::path& folder) const
	{
		std::vector<std::string> names;
		for (const auto& entry : fs::directory_iterator(folder)) {
			const std::string name = entry.path().filename();
			if (name.rfind(".stdout", 0) != 0 && name.rfind(".stderr", 0) != 0)
				names.push_back(name);
		}
		std::sort(names.begin(), names.end());
		return names;
	}
};

// The B_RGB32 pixels of a bitmap stream file, as RGB triples.
Bytes StreamRgb(const Bytes& stream, uint32_t* width, uint32_t* height)
{
	auto big32 = [&](size_t at) {
		return (uint32_t(stream[at]) << 24) | (uint32_t(stream[at + 1]) << 16)
			| (uint32_t(stream[at + 2]) << 8) | stream[at + 3];
	};
	const uint32_t rowBytes = big32(20);
	*width = rowBytes / 4;
	*height = big32(28) / rowBytes;
	Bytes rgb;
	for (size_t i = 32; i + 3 < stream.size(); i += 4) {
		rgb.push_back(stream[i + 2]);
		rgb.push_back(stream[i + 1]);
		rgb.push_back(stream[i]);
	}
	return rgb;
}

struct KindCase {
	Kind kind;
	int colourType;
	int bitDepth;
	size_t colours;  // distinct colours of the card
};

// What each kind's test card becomes: the palette cards as indexed PNGs of
// the smallest depth, the Spectrum card (512 colours) as RGB.
const KindCase kKindCases[] = {
	{Kind::kSpectrum, SPNG_COLOR_TYPE_TRUECOLOR, 8, 512},
	{Kind::kSpectrumCompressed, SPNG_COLOR_TYPE_TRUECOLOR, 8, 512},
	{Kind::kDegasLow, SPNG_COLOR_TYPE_INDEXED, 4, 16},
	{Kind::kDegasMedium, SPNG_COLOR_TYPE_INDEXED, 2, 4},
	{Kind::kDegasHigh, SPNG_COLOR_TYPE_INDEXED, 1, 2},
	{Kind::kDegasLowCompressed, SPNG_COLOR_TYPE_INDEXED, 4, 16},
	{Kind::kDegasMediumCompressed, SPNG_COLOR_TYPE_INDEXED, 2, 4},
	{Kind::kDegasHighCompressed, SPNG_COLOR_TYPE_INDEXED, 1, 2},
	{Kind::kNeochrome, SPNG_COLOR_TYPE_INDEXED, 4, 16},
};

size_t DistinctColours(const Bytes& rgb)
{
	std::set<uint32_t> colours;
	for (size_t i = 0; i + 2 < rgb.size(); i += 3)
		colours.insert((uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2]);
	return colours.size();
}

TEST_F(TranslateProgram, PngAndPpmHoldExactlyThePixelsOfTheStream)
{
	for (const KindCase& c : kKindCases) {
		const std::string ext = [&] {
			for (const auto& k : stpictures::Kinds())
				if (k.kind == c.kind)
					return std::string(k.name);
			return std::string();
		}();
		SCOPED_TRACE(ext);
		Card("card." + ext, c.kind, 4);
		ASSERT_EQ(Execute({"card." + ext, ext + ".bits"}).status, 0);
		ASSERT_EQ(Execute({"card." + ext, ext + ".png"}).status, 0);
		ASSERT_EQ(Execute({"--to", "ppm", "card." + ext, ext + ".out"}).status, 0);

		uint32_t width, height;
		const Bytes expected = StreamRgb(ReadBytes(Path(ext + ".bits")), &width, &height);
		const DecodedPng png = DecodePng(ReadBytes(Path(ext + ".png")));
		ASSERT_TRUE(png.ok);
		EXPECT_EQ(png.width, width);
		EXPECT_EQ(png.height, height);
		EXPECT_EQ(png.colourType, c.colourType);
		EXPECT_EQ(png.bitDepth, c.bitDepth);
		EXPECT_TRUE(png.rgb == expected);
		EXPECT_EQ(DistinctColours(png.rgb), c.colours);

		const Bytes ppm = ReadBytes(Path(ext + ".out"));
		const std::string header = "P6\n" + std::to_string(width) + " "
			+ std::to_string(height) + "\n255\n";
		ASSERT_GT(ppm.size(), header.size());
		EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + long(header.size())), header);
		EXPECT_TRUE(Bytes(ppm.begin() + long(header.size()), ppm.end()) == expected);
	}
}

TEST_F(TranslateProgram, BatchGoesOnPastADamagedFileAndLeavesNoTrace)
{
	std::vector<std::string> args;
	for (int i = 0; i < 5; i++) {
		Card("in/p" + std::to_string(i) + ".pc1", Kind::kDegasLowCompressed, uint32_t(i));
		args.push_back("in/p" + std::to_string(i) + ".pc1");
	}
	// The middle one passes the format test and then runs out of data: a
	// compressed Spectrum picture cut short (a Degas one must fill its image
	// to pass).
	Bytes damaged = stpictures::MakeTestCard(Kind::kSpectrumCompressed);
	damaged.resize(damaged.size() / 2);
	fs::remove(Path("in/p2.pc1"));
	WriteBytes(Path("in/p2.spc"), damaged);
	args[2] = "in/p2.spc";
	args.insert(args.end(), {"-o", "out", "-j", "3"});

	const RunResult run = Execute(args);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Listing(Path("out")),
		(std::vector<std::string>{"p0.png", "p1.png", "p3.png", "p4.png"}));
	EXPECT_EQ(run.err, "stconvert: in/p2.spc: damaged or truncated Spectrum 512 picture\n"
		"stconvert: 4 converted, 0 skipped, 1 failed\n");
	for (const char* name : {"p0.png", "p1.png", "p3.png", "p4.png"})
		EXPECT_TRUE(DecodePng(ReadBytes(Path("out") / name)).ok) << name;
}

TEST_F(TranslateProgram, AFailedConversionLeavesNoOutput)
{
	Card("good.neo", Kind::kNeochrome);
	Bytes truncated = ReadBytes(Path("good.neo"));
	truncated.resize(20000);
	WriteBytes(Path("short.neo"), truncated);

	// Forced past the format test, the decoder meets the end of the data.
	RunResult run = Execute({"--as", "gesso", "short.neo", "short.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: short.neo: damaged or truncated NEOchrome picture\n");
	// An input that no add-on takes, which its mark tells for a damaged one.
	run = Execute({"good.neo", "short.neo", "-o", "."});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("short.neo: damaged or truncated NEOchrome picture"),
		std::string::npos) << run.err;
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"good.neo", "good.png", "short.neo"}));
}

// Who a process is, as the names of its temporaries tell: this one, or one
// that has ended.
host::TemporaryWriter AWriterGone()
{
	int channel[2];
	host::TemporaryWriter writer;
	if (pipe(channel) != 0)
		return writer;
	const pid_t child = fork();
	if (child == 0) {
		const host::TemporaryWriter self = host::ThisWriter();
		_exit(write(channel[1], &self, sizeof self) == ssize_t(sizeof self) ? 0 : 1);
	}
	if (read(channel[0], &writer, sizeof writer) != ssize_t(sizeof writer))
		writer = host::TemporaryWriter();
	close(channel[0]);
	close(channel[1]);
	waitpid(child, nullptr, 0);
	return writer;
}

// SIGTERM is caught and cleaned up after; SIGKILL cannot be, and leaves
// nothing only because an output has no name until it is complete, or,
// where replacing gave it a temporary name for a moment, because the next
// batch into the folder removes the temporaries of runs gone (and only
// those).
TEST_F(TranslateProgram, InterruptedBatchLeavesOnlyCompleteFiles)
{
	std::vector<std::string> inputs;
	for (int i = 0; i < 300; i++) {
		Card("in/s" + std::to_string(i) + ".pi1", Kind::kDegasLow, uint32_t(i));
		inputs.push_back("in/s" + std::to_string(i) + ".pi1");
	}
	const struct {
		int signal;
		bool force;
	} cases[] = {{SIGTERM, false}, {SIGKILL, false}, {SIGTERM, true}, {SIGKILL, true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (c.force ? ", --force" : ""));
		if (c.signal == SIGKILL) {
			const int probe = open(fDir.c_str(), O_TMPFILE | O_WRONLY, 0600);
			if (probe < 0)
				GTEST_SKIP() << "the test folder's file system has no O_TMPFILE";
			close(probe);
		}
		const fs::path out = Path("out" + std::to_string(c.signal) + (c.force ? "f" : ""));
		std::vector<std::string> args = {"-j", "2", "-o", out.filename()};
		if (c.force) {
			args.push_back("-f");
			fs::create_directory(out);
		}
		args.insert(args.end(), inputs.begin(), inputs.end());
		if (c.force) {
			ASSERT_EQ(Execute(args).status, 0);
		}
		const RunResult run = Execute(args, "", [&](pid_t pid) {
			// Stop it once it has begun writing.
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (std::chrono::steady_clock::now() < deadline
				&& (!fs::exists(out) || fs::is_empty(out) || (c.force
					&& fs::last_write_time(out / "s0.png") <= fs::last_write_time(out / "s299.png"))))
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			kill(pid, c.signal);
		});
		EXPECT_EQ(run.signal, c.signal);
		ASSERT_TRUE(fs::exists(out));
		for (const std::string& name : Listing(out)) {
			if (name.rfind(".stconvert-", 0) == 0 && c.signal == SIGKILL && c.force)
				continue;  // for the next run
			EXPECT_NE(name[0], '.') << "temporary file left: " << name;
			EXPECT_TRUE(DecodePng(ReadBytes(out / name)).ok) << name;
		}
		if (!c.force)
			continue;
		// The next run: beside what the killed one may have left, the
		// temporary of a run gone and one of a live run.
		const std::string gone = host::TemporaryNameOf(AWriterGone(), "a1b2c3");
		const std::string live = host::TemporaryNameOf(host::ThisWriter(), "a1b2c3");
		WriteBytes(out / gone, Bytes(100, 1));
		WriteBytes(out / live, Bytes(100, 2));
		EXPECT_EQ(Execute(args).status, 0);
		std::vector<std::string> expected;
		for (int i = 0; i < 300; i++)
			expected.push_back("s" + std::to_string(i) + ".png");
		expected.push_back(live);
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(Listing(out), expected);
	}
}

TEST_F(TranslateProgram, KeepsAnExistingOutputUnlessForced)
{
	Card("a.pi3", Kind::kDegasHigh);
	WriteBytes(Path("a.png"), Bytes{'k', 'e', 'e', 'p'});
	RunResult run = Execute({"a.pi3", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: a.pi3: a.png exists (--force replaces it)\n");
	EXPECT_EQ(Slurp(Path("a.png")), "keep");

	// In a batch a kept output is skipped, which is no failure.
	run = Execute({"a.pi3", "-o", "."});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "stconvert: 1 output exists and is kept (--force replaces it)\n");
	EXPECT_EQ(Slurp(Path("a.png")), "keep");

	EXPECT_EQ(Execute({"--force", "a.pi3", "-o", "."}).status, 0);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("a.png"))).ok);
	// The same, with each output on disk before its rename.
	WriteBytes(Path("a.png"), Bytes{'o', 'l', 'd'});
	EXPECT_EQ(Execute({"--force", "--fsync", "a.pi3", "-o", "."}).status, 0);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("a.png"))).ok);

	// Never renamed over something that is not a file.
	fs::create_directory(Path("b.png"));
	Card("b.pi3", Kind::kDegasHigh);
	run = Execute({"--force", "b.pi3", "-o", "."});
	EXPECT_EQ(run.status, 1);
	EXPECT_TRUE(fs::is_directory(Path("b.png")));
}

TEST_F(TranslateProgram, AsHandsAFileWithoutMarksToTheNamedAddOn)
{
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	const Bytes plain = stpictures::MakeTestCard(Kind::kNeochrome, options);
	WriteBytes(Path("plain.pi1"), plain);
	WriteBytes(Path("plain.neo"), plain);
	Card("marked.neo", Kind::kNeochrome);

	// Without its name, nothing tells what the file is.
	RunResult run = Execute({"plain.pi1", "plain.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: plain.pi1: not a picture any add-on reads\n");
	EXPECT_FALSE(fs::exists(Path("plain.png")));

	EXPECT_EQ(Execute({"--as", "Gesso", "plain.pi1", "plain.png"}).status, 0);
	EXPECT_EQ(Execute({"plain.neo", "by-name.png"}).status, 0);
	EXPECT_EQ(Execute({"marked.neo", "marked.png"}).status, 0);
	const Bytes marked = DecodePng(ReadBytes(Path("marked.png"))).rgb;
	EXPECT_TRUE(DecodePng(ReadBytes(Path("plain.png"))).rgb == marked);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("by-name.png"))).rgb == marked);

	EXPECT_EQ(Execute({"--as", "nobody", "plain.neo", "x.png"}).status, 2);
}

TEST_F(TranslateProgram, WalksFoldersTakingOnlyPictures)
{
	Card("pics/a.neo", Kind::kNeochrome);
	Card("pics/b.pi2", Kind::kDegasMedium);
	Card("pics/deeper/c.pc3", Kind::kDegasHighCompressed);
	Card("pics/deeper/d.spc", Kind::kSpectrumCompressed);
	WriteBytes(Path("pics/notes.txt"), Bytes(32128, 'x'));
	WriteBytes(Path("pics/deeper/empty.neo"), Bytes());

	RunResult run = Execute({"pics", "-o", "flat"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(Listing(Path("flat")), (std::vector<std::string>{"a.png", "b.png"}));

	// A file named as a picture that is none is never passed over quietly;
	// the tree is kept.
	run = Execute({"-r", "pics", "-o", "deep"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: pics/deeper/empty.neo: not a picture any add-on reads\n"
		"stconvert: 4 converted, 0 skipped, 1 failed\n");
	EXPECT_EQ(Listing(Path("deep")), (std::vector<std::string>{"a.png", "b.png", "deeper"}));
	EXPECT_EQ(Listing(Path("deep/deeper")), (std::vector<std::string>{"c.png", "d.png"}));

	run = Execute({"--identify", "-r", "pics"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out,
		"pics/a.neo: Neochrome, image/x-neochrome, Neochrome Images (Gesso), "
		"quality 0.50, capability 0.70\n"
		"pics/b.pi2: Degas, image/x-degas, Degas Images (Easel), quality 0.50, capability 0.70\n"
		"pics/deeper/c.pc3: Degas, image/x-degas, Degas Images (Easel), "
		"quality 0.50, capability 0.70\n"
		"pics/deeper/d.spc: Spectrum 512, image/x-spectrum512, Spectrum 512 Images (Prism), "
		"quality 0.80, capability 0.90\n"
		"pics/deeper/empty.neo: not a picture any add-on reads\n");
	// Inputs that would share an output name each keep their extension in
	// it; a non-picture of a folder does not take a name from a picture.
	// A file named as a picture that is none, among them, is still told.
	Card("same/a.pc1", Kind::kDegasLowCompressed);
	Card("same/a.pi1", Kind::kDegasLow, 1);
	WriteBytes(Path("same/a.doc"), Bytes(100, 'x'));
	Card("same/b.neo", Kind::kNeochrome);
	Card("same/c.neo", Kind::kNeochrome, 1);
	WriteBytes(Path("same/c.pi1"), Bytes(100, 'x'));
	run = Execute({"same", "-o", "same-out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: same/c.pi1: not a picture any add-on reads\n"
		"stconvert: 2 outputs are named with their input's extension, as "
		"another input has the same name (such as a.pc1.png)\n"
		"stconvert: 4 converted, 0 skipped, 1 failed\n");
	EXPECT_EQ(Listing(Path("same-out")),
		(std::vector<std::string>{"a.pc1.png", "a.pi1.png", "b.png", "c.png"}));
	EXPECT_TRUE(ReadBytes(Path("same-out/a.pi1.png")) != ReadBytes(Path("same-out/a.pc1.png")));

	run = Execute({"--identify", "pics/notes.txt"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "pics/notes.txt: not a picture any add-on reads\n");
	// --identify tells every name it is given, the same file or not.
	fs::create_hard_link(Path("pics/b.pi2"), Path("again.pi2"));
	run = Execute({"--identify", "pics/b.pi2", "again.pi2"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out,
		"pics/b.pi2: Degas, image/x-degas, Degas Images (Easel), quality 0.50, capability 0.70\n"
		"again.pi2: Degas, image/x-degas, Degas Images (Easel), quality 0.50, capability 0.70\n");
}

// The README's example, on a tree shaped like a real archive: every disk
// has its TITLE.PI1, SNAP1.NEO appears in three, and names differ only in
// case in one folder. Every picture converts, and the tree is kept.
TEST_F(TranslateProgram, TheReadmesRecursiveExampleKeepsAnArchivesTree)
{
	const struct {
		const char* input;
		Kind kind;
		const char* output;
	} tree[] = {
		{"DISK1/TITLE.PI1", Kind::kDegasLow, "DISK1/TITLE.PI1.png"},
		{"DISK1/TITLE.PC1", Kind::kDegasLowCompressed, "DISK1/TITLE.PC1.png"},
		{"DISK1/SNAP1.NEO", Kind::kNeochrome, "DISK1/SNAP1.png"},
		{"DISK2/TITLE.PI1", Kind::kDegasLow, "DISK2/TITLE.png"},
		{"DISK2/SNAP1.NEO", Kind::kNeochrome, "DISK2/SNAP1.png"},
		{"DISK2/ART/MOON.SPU", Kind::kSpectrum, "DISK2/ART/MOON.png"},
		{"DISK3/SNAP1.NEO", Kind::kNeochrome, "DISK3/SNAP1.png"},
		{"DISK3/SLIDES/pic.neo", Kind::kNeochrome, "DISK3/SLIDES/pic.neo.png"},
		{"DISK3/SLIDES/PIC.PI2", Kind::kDegasMedium, "DISK3/SLIDES/PIC.PI2.png"},
		{"DISK3/SLIDES/Sky.pc3", Kind::kDegasHighCompressed, "DISK3/SLIDES/Sky.pc3~468d81de.png"},
		{"DISK3/SLIDES/SKY.PC3", Kind::kDegasHighCompressed, "DISK3/SLIDES/SKY.PC3~ccf45b5e.png"},
	};
	std::set<std::string> expected;
	uint32_t variant = 0;
	for (const auto& t : tree) {
		Card(std::string("ARCHIVE/") + t.input, t.kind, variant++);
		expected.insert(t.output);
	}
	WriteBytes(Path("ARCHIVE/DISK1/README.TXT"), Bytes(300, 'r'));

	const RunResult run = Execute({"-r", "ARCHIVE", "-o", "OUT"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err.find("not converted"), std::string::npos) << run.err;
	EXPECT_NE(run.err.find("stconvert: 11 converted, 0 skipped, 0 failed\n"), std::string::npos)
		<< run.err;
	std::set<std::string> made;
	for (const auto& entry : fs::recursive_directory_iterator(Path("OUT"))) {
		if (entry.is_regular_file())
			made.insert(fs::relative(entry.path(), Path("OUT")));
	}
	EXPECT_EQ(made, expected);
	// Each output is its own input's picture.
	std::set<Bytes> pictures;
	for (const std::string& name : made)
		pictures.insert(DecodePng(ReadBytes(Path("OUT") / name)).rgb);
	EXPECT_EQ(pictures.size(), made.size());
}

TEST_F(TranslateProgram, BatchMissesNoPictureAndTakesNoFontForOne)
{
	std::vector<std::string> expected;
	for (const auto& k : stpictures::Kinds()) {
		Card(std::string("mixed/") + k.name + "-card." + k.name, k.kind);
		expected.push_back(std::string(k.name) + "-card.png");
	}
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	WriteBytes(Path("mixed/nameless.neo"),
		stpictures::MakeTestCard(Kind::kNeochrome, nameless));
	expected.push_back("nameless.png");
	std::sort(expected.begin(), expected.end());
	// A Type 1 font begins as a compressed Degas picture would: 0x80 0x01.
	Bytes font = {0x80, 0x01, 0x10, 0x8B, 0x00, 0x00, '%', '!', 'P', 'S'};
	font.resize(40000, ' ');
	WriteBytes(Path("mixed/font.pfb"), font);
	Bytes broken = stpictures::MakeTestCard(Kind::kDegasHigh);
	broken.resize(20000);
	WriteBytes(Path("mixed/broken.pi3"), broken);

	RunResult run = Execute({"mixed", "-o", "out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: mixed/broken.pi3: not a picture any add-on reads\n"
		"stconvert: 10 converted, 0 skipped, 1 failed\n");
	EXPECT_EQ(Listing(Path("out")), expected);

	run = Execute({"--identify", "mixed"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.out.find("mixed/broken.pi3: not a picture any add-on reads\n"),
		std::string::npos) << run.out;
	EXPECT_NE(run.out.find("mixed/nameless.neo: Neochrome, image/x-neochrome, Neochrome Images "
		"(Gesso), by name: its filename field is empty\n"), std::string::npos) << run.out;
	EXPECT_EQ(run.out.find("font.pfb"), std::string::npos) << run.out;

	run = Execute({"mixed/font.pfb", "font.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: mixed/font.pfb: not a picture any add-on reads\n");
	// A folder with nothing to identify says so, as a conversion does.
	fs::create_directories(Path("fonts"));
	fs::rename(Path("mixed/font.pfb"), Path("fonts/font.pfb"));
	for (const std::vector<std::string>& args : {std::vector<std::string>{"--identify", "fonts"},
			std::vector<std::string>{"fonts", "-o", "out"}}) {
		run = Execute(args);
		EXPECT_EQ(run.status, 1) << args[0];
		EXPECT_EQ(run.out, "") << args[0];
		EXPECT_EQ(run.err, "stconvert: no pictures found\n") << args[0];
	}
}

TEST_F(TranslateProgram, NamesWithSpacesAndOddCharacters)
{
	const std::string odd = "my picture [1] 'é' $x;\nline.neo";
	Card("in dir/" + odd, Kind::kNeochrome);
	RunResult run = Execute({"in dir/" + odd, "-o", "out dir"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(Listing(Path("out dir")),
		(std::vector<std::string>{"my picture [1] 'é' $x;\nline.png"}));
	// The name's path never reaches outside the chosen folder.
	Card("in dir/up.neo", Kind::kNeochrome);
	run = Execute({"in dir/../in dir/up.neo", "-o", "out dir"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(fs::exists(Path("out dir/up.png")));
	// A report line stays one line.
	WriteBytes(Path("in dir/bad\nname.neo"), Bytes(10, 0));
	run = Execute({"in dir/bad\nname.neo", "-o", "out dir"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: in dir/bad\\x0Aname.neo: not a picture any add-on reads\n");
	// Nor can a byte that is no UTF-8, or a C1 control (U+009B starts a
	// terminal's command).
	WriteBytes(Path("in dir/bad\xc2\x9b" "2J\xff.neo"), Bytes(10, 0));
	run = Execute({"in dir/bad\xc2\x9b" "2J\xff.neo", "-o", "out dir"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err,
		"stconvert: in dir/bad\\xC2\\x9B2J\\xFF.neo: not a picture any add-on reads\n");
}

TEST_F(TranslateProgram, RefusesInputsThatAreNotRegularFiles)
{
	ASSERT_EQ(mkfifo(Path("pipe.neo").c_str(), 0644), 0);
	fs::create_directory(Path("folder.neo"));
	RunResult run = Execute({"pipe.neo", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: pipe.neo: is a pipe, not a regular file\n");
	run = Execute({"folder.neo", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("folder.neo: is a directory"), std::string::npos);
	run = Execute({"/dev/zero", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: /dev/zero: is a device, not a regular file\n");
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"folder.neo", "pipe.neo"}));
	// Met in a walk, one named as a picture is told like any picture that
	// cannot be read; others are passed over.
	fs::create_directory(Path("walk"));
	ASSERT_EQ(mkfifo(Path("walk/pipe.pi1").c_str(), 0644), 0);
	ASSERT_EQ(mkfifo(Path("walk/pipe.txt").c_str(), 0644), 0);
	fs::create_symlink("/dev/zero", Path("walk/zero.spu"));
	Card("walk/good.neo", Kind::kNeochrome);
	run = Execute({"-j", "1", "walk", "-o", "walk-out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: walk/pipe.pi1: is a pipe, not a regular file\n"
		"stconvert: walk/zero.spu: is a device, not a regular file\n"
		"stconvert: 1 converted, 0 skipped, 2 failed\n");
	run = Execute({"--identify", "walk"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: walk/pipe.pi1: is a pipe, not a regular file\n"
		"stconvert: walk/zero.spu: is a device, not a regular file\n");
}

TEST_F(TranslateProgram, BadRegularFilesGetAReasonAndNoHang)
{
	// Empty; a file whose every read fails (reading offset 0 of a process's
	// memory is an I/O error even for root); and a huge sparse file, which
	// must be refused from its first bytes: reading it whole would outlast
	// the test's time limit.
	WriteBytes(Path("empty.neo"), Bytes());
	WriteBytes(Path("huge.neo"), Bytes());
	ASSERT_EQ(truncate(Path("huge.neo").c_str(), off_t(64) << 30), 0);
	struct Case {
		const char* input;
		const char* error;
	} cases[] = {
		{"empty.neo", "stconvert: empty.neo: not a picture any add-on reads\n"},
		{"/proc/self/mem", "stconvert: /proc/self/mem: cannot read: input/output error\n"},
		{"huge.neo", "stconvert: huge.neo: not a picture any add-on reads\n"},
	};
	for (const Case& c : cases) {
		const RunResult run = Execute({c.input, "a.png"});
		EXPECT_EQ(run.status, 1) << c.input;
		EXPECT_EQ(run.err, c.error);
	}
	EXPECT_FALSE(fs::exists(Path("a.png")));
}

TEST_F(TranslateProgram, DashWritesToStandardOutput)
{
	Card("a.spc", Kind::kSpectrumCompressed);
	ASSERT_EQ(Execute({"--to", "ppm", "a.spc", "a.ppm"}).status, 0);
	RunResult run = Execute({"--to", "ppm", "a.spc", "-"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out.substr(0, 2), "P6");
	EXPECT_EQ(run.out, Slurp(Path("a.ppm")));
	EXPECT_FALSE(fs::exists(Path("-")));

	// PNG when no kind is given; a thumbnail too.
	run = Execute({"a.spc", "-"});
	EXPECT_TRUE(DecodePng(Bytes(run.out.begin(), run.out.end())).ok);
	run = Execute({"--thumbnail", "32", "a.spc", "-"});
	EXPECT_EQ(DecodePng(Bytes(run.out.begin(), run.out.end())).width, 32u);

	// A conversion that fails writes nothing there.
	Bytes damaged = ReadBytes(Path("a.spc"));
	damaged.resize(damaged.size() / 2);
	WriteBytes(Path("b.spc"), damaged);
	run = Execute({"--to", "ppm", "b.spc", "-"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "");
	EXPECT_EQ(run.err, "stconvert: b.spc: damaged or truncated Spectrum 512 picture\n");
}

TEST_F(TranslateProgram, ThumbnailFitsTheSize)
{
	Card("wide.pi3", Kind::kDegasHigh);
	Card("low.neo", Kind::kNeochrome);
	struct { const char* input; const char* size; uint32_t width, height; } cases[] = {
		{"wide.pi3", "128", 128, 80},
		{"low.neo", "256", 256, 160},
		{"low.neo", "1024", 320, 200},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(c.input) + " " + c.size);
		WriteBytes(Path("thumb"), Bytes{1, 2, 3});  // a thumbnailer's fresh file
		ASSERT_EQ(Execute({"--thumbnail", c.size, c.input, "thumb"}).status, 0);
		const DecodedPng png = DecodePng(ReadBytes(Path("thumb")));
		ASSERT_TRUE(png.ok);
		EXPECT_EQ(png.width, c.width);
		EXPECT_EQ(png.height, c.height);
	}
}

TEST_F(TranslateProgram, UsageErrorsExitWithTwo)
{
	Card("a.neo", Kind::kNeochrome);
	const std::vector<std::vector<std::string>> cases = {
		{},
		{"a.neo"},
		{"a.neo", "b.neo", "c.neo"},
		{"--bogus", "a.neo", "a.png"},
		{"--to", "gif", "a.neo", "a.png"},
		{"-j", "0", "a.neo", "-o", "out"},
		{"-j", "many", "a.neo", "-o", "out"},
		{"--thumbnail", "0", "a.neo", "t.png"},
		{"--thumbnail", "128", "a.neo"},
		{"--identify"},
		{"--list", "a.neo"},
		{"--identify", "--list"},
		{"--addons", "no-such-folder", "a.neo", "a.png"},
		{"-o"},
	};
	for (const auto& args : cases) {
		std::string line;
		for (const auto& a : args)
			line += a + " ";
		const RunResult run = Execute(args);
		EXPECT_EQ(run.status, 2) << line;
		EXPECT_NE(run.err.find("Try 'stconvert --help'"), std::string::npos) << line;
	}
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"a.neo"}));
	const RunResult help = Execute({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Usage: stconvert", 0), 0u);
	const RunResult version = Execute({"--version"});
	EXPECT_EQ(version.status, 0);
	EXPECT_NE(version.out.find("1.0.0"), std::string::npos);
}

TEST_F(TranslateProgram, ListsTheLoadedAddOns)
{
	const RunResult run = Execute({"--list"});
	EXPECT_EQ(run.status, 0);
	EXPECT_NE(run.out.find("Gesso: Neochrome Images\n  NEO image translator v1.0.0, Aug 30 2002\n"),
		std::string::npos) << run.out;
	EXPECT_NE(run.out.find("reads  '-neo' image/x-neochrome \"Neochrome\" "
		"(quality 0.50, capability 0.70)"), std::string::npos);
	EXPECT_NE(run.out.find("writes 'bits' image/x-be-bitmap \"Be Bitmap image\""),
		std::string::npos);
	EXPECT_NE(run.out.find("Easel: Degas Images"), std::string::npos);
	EXPECT_NE(run.out.find("Prism: Spectrum 512 Images"), std::string::npos);
}

TEST_F(TranslateProgram, InstalledProgramFindsItsAddOns)
{
	const fs::path prefix = Path("prefix with space");
	const RunResult install = Execute({"--install", fs::absolute(BuildDir()), "--prefix", prefix},
		TRANSLATE_CMAKE_COMMAND);
	ASSERT_EQ(install.status, 0) << install.err;
	const std::string program = prefix / "bin/stconvert";

	// Run from a folder with no add-ons near it, as a user would.
	RunResult run = Execute({"--list"}, program);
	ASSERT_EQ(run.status, 0) << run.err;
	for (const char* name : {"Prism", "Easel", "Gesso"})
		EXPECT_NE(run.out.find((prefix / TRANSLATE_INSTALL_LIBDIR / "translators" / name).string()),
			std::string::npos)
			<< name << "\n" << run.out;
	Card("a.spc", Kind::kSpectrumCompressed);
	run = Execute({"a.spc", "a.png"}, program);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(DecodePng(ReadBytes(Path("a.png"))).ok);

	EXPECT_TRUE(fs::exists(prefix / "share/man/man1/stconvert.1.gz"));
	const std::string entry = Slurp(prefix / "share/thumbnailers/atari-st-pictures.thumbnailer");
	// The path is one argument of the command line, spaces and all.
	EXPECT_NE(entry.find("Exec=\"" + program + "\" --thumbnail %s %i %o\n"), std::string::npos)
		<< entry;
	EXPECT_NE(entry.find("MimeType=image/x-spectrum512;image/x-degas;image/x-neochrome;"),
		std::string::npos);

	// The MIME package is one that the database tool compiles.
	run = Execute({prefix / "share/mime"}, "/usr/bin/update-mime-database");
	ASSERT_EQ(run.status, 0) << run.err;
	const std::string globs = Slurp(prefix / "share/mime/globs2");
	for (const char* line : {"image/x-neochrome:*.neo", "image/x-degas:*.pc2",
			"image/x-spectrum512:*.spu"})
		EXPECT_NE(globs.find(line), std::string::npos) << line;
	EXPECT_TRUE(fs::exists(prefix / "share/mime/image/x-spectrum512.xml"));
}

// --- Walks, names and file systems met on an ordinary machine

// Makes `depth` nested folders of long names under `top` (with *at calls:
// the whole path outgrows PATH_MAX), and a picture in the last. Returns
// the relative path of the picture, longer than PATH_MAX.
std::string MakeDeepTree(const fs::path& top, int depth, const Bytes& picture)
{
	const std::string part(200, 'd');
	int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
	std::string path = top.filename();
	for (int i = 0; i < depth && fd >= 0; i++) {
		mkdirat(fd, part.c_str(), 0755);
		const int inner = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
		close(fd);
		fd = inner;
		path += "/" + part;
	}
	const int file = openat(fd, "deep.pi1", O_WRONLY | O_CREAT, 0644);
	if (file >= 0) {
		EXPECT_EQ(write(file, picture.data(), picture.size()), ssize_t(picture.size()));
		close(file);
	}
	close(fd);
	return path + "/deep.pi1";
}

// Removes what MakeDeepTree made, which remove_all cannot reach by path.
void RemoveTreeAt(int parent, const char* name)
{
	const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
	if (fd < 0) {
		unlinkat(parent, name, 0);
		return;
	}
	DIR* dir = fdopendir(fd);
	std::vector<std::string> names;
	while (const dirent* entry = readdir(dir)) {
		if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	for (const std::string& n : names)
		RemoveTreeAt(dirfd(dir), n.c_str());
	closedir(dir);
	unlinkat(parent, name, AT_REMOVEDIR);
}

TEST_F(TranslateProgram, LinksToFoldersAreNotFollowed)
{
	Card("L/pic.neo", Kind::kNeochrome);
	Card("L/sub/deeper.pi2", Kind::kDegasMedium);
	Card("elsewhere/far.pi1", Kind::kDegasLow);
	// Two links to the folder itself made a walk run without end; one to
	// its parent, and one to a folder elsewhere.
	fs::create_directory_symlink(".", Path("L/a"));
	fs::create_directory_symlink(".", Path("L/b"));
	fs::create_directory_symlink("..", Path("L/sub/up"));
	fs::create_directory_symlink("../elsewhere", Path("L/away"));
	// A link to a file is read as that file.
	fs::create_symlink("../elsewhere/far.pi1", Path("L/near.pi1"));
	fs::create_directory_symlink("L", Path("link-to-L"));

	RunResult run = Execute({"-r", "L", "-o", "out"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"near.png", "pic.png", "sub"}));
	EXPECT_EQ(Listing(Path("out/sub")), (std::vector<std::string>{"deeper.png"}));

	run = Execute({"--identify", "-r", "L"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
	for (const char* name : {"L/near.pi1: Degas", "L/pic.neo: Neochrome", "L/sub/deeper.pi2"})
		EXPECT_NE(run.out.find(name), std::string::npos) << name << "\n" << run.out;

	// Links named on the command line are followed, to a file or a folder;
	// the same folder named twice is walked once.
	run = Execute({"-r", "link-to-L", "L", "-o", "named"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(Listing(Path("named")), (std::vector<std::string>{"near.png", "pic.png", "sub"}));
	run = Execute({"L/near.pi1", "near.png"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(DecodePng(ReadBytes(Path("near.png"))).ok);

	// A folder mounted inside itself is no link, and is walked once.
	fs::create_directory(Path("L/sub/bound"));
	const std::string bound = Path("L/sub/bound");
	if (geteuid() != 0 || system(("mount --bind '" + Path("L").string() + "' '" + bound
			+ "' 2>/dev/null").c_str()) != 0)
		GTEST_SKIP() << "cannot bind-mount a folder here";
	run = Execute({"-r", "L", "-o", "bound-out"});
	EXPECT_EQ(system(("umount '" + bound + "'").c_str()), 0);
	EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(Listing(Path("bound-out")), (std::vector<std::string>{"near.png", "pic.png", "sub"}));
	EXPECT_EQ(Listing(Path("bound-out/sub")), (std::vector<std::string>{"deeper.png"}));
}

TEST_F(TranslateProgram, ATreeDeeperThanAPathCanNameIsRefusedWithAReason)
{
	Card("top/shallow.pi1", Kind::kDegasLow);
	struct Cleanup {
		fs::path top;
		~Cleanup()
		{
			const int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
			RemoveTreeAt(fd, std::string(200, 'd').c_str());
			close(fd);
		}
	} cleanup{Path("top")};
	const std::string deep = MakeDeepTree(Path("top"), 22, stpictures::MakeTestCard(Kind::kDegasLow));
	ASSERT_GT(deep.size(), size_t(PATH_MAX));

	const RunResult run = Execute({"-r", "top", "-o", "out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find(": file name too long\n"), std::string::npos) << run.err;
	EXPECT_NE(run.err.find("stconvert: 1 converted, 0 skipped, 1 failed\n"), std::string::npos)
		<< run.err;
	EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"shallow.png"}));
}

TEST_F(TranslateProgram, AnOutputThatIsItsInputIsRefused)
{
	Card("b.neo", Kind::kNeochrome);
	Card("pic.png", Kind::kDegasLow);  // a Degas picture under a PNG's name
	Card("a.pi1", Kind::kDegasLow);
	fs::create_hard_link(Path("a.pi1"), Path("hard.png"));
	fs::create_symlink("a.pi1", Path("soft.png"));
	Card("c.pi1", Kind::kDegasLow, 1);
	Card("d.pi1", Kind::kDegasLow, 2);
	fs::create_hard_link(Path("d.pi1"), Path("c.png"));  // c.pi1's output is d.pi1
	const std::map<std::string, Bytes> before = {{"b.neo", ReadBytes(Path("b.neo"))},
		{"pic.png", ReadBytes(Path("pic.png"))}, {"a.pi1", ReadBytes(Path("a.pi1"))},
		{"d.pi1", ReadBytes(Path("d.pi1"))}};
	const std::string itself = " is the input itself; it is not replaced\n";
	struct Case {
		std::vector<std::string> args;
		std::string error;
	} cases[] = {
		{{"--to", "bits", "b.neo", "b.neo"}, "stconvert: b.neo: b.neo" + itself},
		{{"-f", "--to", "bits", "b.neo", "b.neo"}, "stconvert: b.neo: b.neo" + itself},
		{{"-f", "-o", ".", "pic.png"}, "stconvert: pic.png: ./pic.png" + itself},
		{{"-o", ".", "pic.png"}, "stconvert: pic.png: ./pic.png" + itself},
		{{"-f", "a.pi1", "hard.png"}, "stconvert: a.pi1: hard.png" + itself},
		{{"-f", "a.pi1", "soft.png"}, "stconvert: a.pi1: soft.png" + itself},
		{{"-f", "-o", ".", "c.pi1", "d.pi1"}, "stconvert: c.pi1: ./c.png is another input of "
			"this batch; it is not replaced\nstconvert: 1 converted, 0 skipped, 1 failed\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
		const RunResult run = Execute(c.args);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.err, c.error);
	}
	// Without --to, an output named .neo is refused before anything is read.
	EXPECT_EQ(Execute({"-f", "b.neo", "b.neo"}).status, 2);
	// A picture under a PNG's name beside one whose output takes that name:
	// both convert, the input untouched.
	Card("pic.pi1", Kind::kDegasLow, 3);
	EXPECT_EQ(Execute({"-f", "-o", ".", "pic.pi1", "pic.png"}).status, 0);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("pic.pi1.png"))).ok);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("pic.png.png"))).ok);
	for (const auto& [name, bytes] : before)
		EXPECT_TRUE(ReadBytes(Path(name)) == bytes) << name;
	EXPECT_TRUE(fs::is_symlink(Path("soft.png")));
}

TEST_F(TranslateProgram, FailingToWriteStandardOutputIsReported)
{
	Card("a.neo", Kind::kNeochrome);
	const std::vector<std::vector<std::string>> cases = {
		{"--identify", "a.neo"}, {"--list"}, {"--help"}, {"--version"}, {"a.neo", "-"},
	};
	const struct {
		const char* output;
		const char* reason;
	} outputs[] = {
		{"/dev/full", "cannot write to standard output: no space left on device\n"},
		{kClosed, "cannot write to standard output: standard output is closed\n"},
	};
	for (const auto& o : outputs) {
		for (const auto& args : cases) {
			SCOPED_TRACE(args[0] + " > " + o.output);
			Setup setup;
			setup.output = o.output;
			const RunResult run = Execute(setup, args);
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
			EXPECT_NE(run.err.find(o.reason), std::string::npos) << run.err;
		}
	}
	// Usage errors keep their own status.
	Setup setup;
	setup.output = "/dev/full";
	EXPECT_EQ(Execute(setup, {"--bogus"}).status, 2);
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"a.neo"}));
}

TEST_F(TranslateProgram, RunsAtOnceShareANewOutputFolder)
{
	constexpr int kRuns = 8;
	for (int i = 0; i < kRuns; i++)
		Card("in/p" + std::to_string(i) + ".neo", Kind::kNeochrome, uint32_t(i));
	std::vector<RunResult> runs(kRuns);
	std::vector<std::thread> threads;
	for (int i = 0; i < kRuns; i++)
		threads.emplace_back([&, i]() {
			runs[size_t(i)] = Execute({"in/p" + std::to_string(i) + ".neo", "-o", "new/race/out"});
		});
	for (std::thread& thread : threads)
		thread.join();
	for (const RunResult& run : runs) {
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.err, "");
	}
	EXPECT_EQ(Listing(Path("new/race/out")).size(), size_t(kRuns));

	// Nothing to convert makes no folder; a file in the way is named.
	WriteBytes(Path("notes.neo"), Bytes(100, 'x'));
	RunResult run = Execute({"notes.neo", "-o", "empty/out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_FALSE(fs::exists(Path("empty")));
	WriteBytes(Path("file"), Bytes{1});
	run = Execute({"in/p0.neo", "-o", "file/out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: in/p0.neo: cannot make folder file/out: not a directory\n");
}

TEST_F(TranslateProgram, EveryFailureHasItsTrueReason)
{
	Card("a.neo", Kind::kNeochrome);
	fs::create_symlink("loop.neo", Path("loop.neo"));
	std::string longPath;
	while (longPath.size() <= PATH_MAX)
		longPath += std::string(100, 'x') + "/";
	longPath += "a.neo";
	const std::string toDevice = " is a link to a device, not to a regular file\n";
	struct Case {
		std::vector<std::string> args;
		std::string error;
	} cases[] = {
		{{longPath, "out.png"}, "stconvert: " + longPath + ": file name too long\n"},
		{{"loop.neo", "out.png"}, "stconvert: loop.neo: too many levels of symbolic links\n"},
		{{"a.neo", "/dev/null"}, "stconvert: a.neo: /dev/null exists and is not a regular file\n"},
		{{"-f", "a.neo", "/dev/null"},
			"stconvert: a.neo: /dev/null exists and is not a regular file\n"},
		{{"a.neo", "missing/out.png"},
			"stconvert: a.neo: cannot create output in missing: no such file or directory\n"},
		// Links to anything but a regular file are never replaced, nor a
		// pipe, whatever the options.
		{{"a.neo", "null.png"}, "stconvert: a.neo: null.png" + toDevice},
		{{"-f", "a.neo", "null.png"}, "stconvert: a.neo: null.png" + toDevice},
		{{"--thumbnail", "64", "a.neo", "null.png"}, "stconvert: a.neo: null.png" + toDevice},
		{{"-f", "-o", "links", "a.neo"}, "stconvert: a.neo: links/a.png" + toDevice},
		{{"-f", "a.neo", "to-pipe.png"},
			"stconvert: a.neo: to-pipe.png is a link to a pipe, not to a regular file\n"},
		{{"-f", "a.neo", "pipe.png"}, "stconvert: a.neo: pipe.png exists and is not a regular file\n"},
		{{"--thumbnail", "64", "a.neo", "stdout.png"}, "stconvert: a.neo: stdout.png is a link "
			"to an open file (/proc/self/fd/1), not to a regular file\n"},
		{{"-f", "a.neo", "nowhere.png"}, "stconvert: a.neo: nowhere.png is a link that leads "
			"nowhere (no such file or directory)\n"},
	};
	fs::create_symlink("/dev/null", Path("null.png"));
	fs::create_directory(Path("links"));
	fs::create_symlink("/dev/null", Path("links/a.png"));
	ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0644), 0);
	fs::create_symlink("pipe.png", Path("to-pipe.png"));
	fs::create_symlink("/proc/self/fd/1", Path("stdout.png"));
	fs::create_symlink("gone.png", Path("nowhere.png"));
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args[c.args.size() - 2].substr(0, 20) + " " + c.args.back());
		const RunResult run = Execute(c.args);
		EXPECT_EQ(run.status, 1);
		EXPECT_EQ(run.err, c.error);
	}
	for (const char* link : {"null.png", "links/a.png", "to-pipe.png", "stdout.png", "nowhere.png"})
		EXPECT_TRUE(fs::is_symlink(Path(link))) << link;
	EXPECT_TRUE(fs::is_fifo(Path("pipe.png")));
	EXPECT_TRUE(fs::is_character_file("/dev/null"));
	// A link to a regular file is an existing output like any: kept, or
	// replaced with --force, its old target untouched.
	WriteBytes(Path("target.png"), Bytes{'o', 'l', 'd'});
	fs::create_symlink("target.png", Path("file.png"));
	RunResult run = Execute({"a.neo", "file.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: a.neo: file.png exists (--force replaces it)\n");
	EXPECT_EQ(Execute({"-f", "a.neo", "file.png"}).status, 0);
	EXPECT_FALSE(fs::is_symlink(Path("file.png")));
	EXPECT_TRUE(DecodePng(ReadBytes(Path("file.png"))).ok);
	EXPECT_EQ(Slurp(Path("target.png")), "old");
	// The longest name a folder takes; its temporary name is shorter.
	const std::string longest = std::string(251, 'n') + ".png";
	for (const char* force : {"", "-f"}) {
		std::vector<std::string> args = {"a.neo", longest};
		if (*force != '\0')
			args.insert(args.begin(), force);
		const RunResult run = Execute(args);
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_TRUE(DecodePng(ReadBytes(Path(longest))).ok);
	}
}

TEST_F(TranslateProgram, AReadOnlyFileSystemIsNamed)
{
	fs::create_directory(Path("ro"));
	if (geteuid() != 0 || system(("mount -t tmpfs -o ro none '" + Path("ro").string()
			+ "' 2>/dev/null").c_str()) != 0)
		GTEST_SKIP() << "cannot mount a read-only file system here";
	Card("a.neo", Kind::kNeochrome);
	const RunResult run = Execute({"a.neo", "ro/a.png"});
	EXPECT_EQ(system(("umount '" + Path("ro").string() + "'").c_str()), 0);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: a.neo: cannot create output in ro: read-only file system\n");
}

// The output of a shell command, its last newline dropped; empty when it
// fails.
std::string CommandOutput(const std::string& command)
{
	std::string output;
	if (FILE* pipe = popen(command.c_str(), "r")) {
		char buffer[256];
		while (fgets(buffer, sizeof buffer, pipe) != nullptr)
			output += buffer;
		if (pclose(pipe) != 0)
			output.clear();
	}
	if (!output.empty() && output.back() == '\n')
		output.pop_back();
	return output;
}

// A file system mounted for a test, unmounted (and its loop device freed)
// however the test ends.
struct Mounted {
	std::string folder;
	std::string loop;
	~Mounted()
	{
		if (!folder.empty() && system(("umount '" + folder + "'").c_str()) != 0)
			ADD_FAILURE() << "cannot unmount " << folder;
		// The FUSE server lets go of the device once it has written all.
		for (int i = 0; !loop.empty() && i < 100; i++) {
			if (system(("losetup -d " + loop + " 2>/dev/null").c_str()) == 0)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	}
};

// What a collection is kept on: tmpfs, and exFAT as memory cards and USB
// sticks have it, through FUSE, which has no O_TMPFILE, no hard links and
// no renameat2(RENAME_NOREPLACE), and folds case. A fresh batch, a re-run
// and a --force run each give whole outputs, keep what they should and
// leave no temporary.
TEST_F(TranslateProgram, EveryFileSystemGetsWholeOutputs)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting file systems needs root";
	const char* const tree[] = {"DISK1/TITLE.PI1", "DISK1/title.pc1", "DISK2/TITLE.PI1",
		"DISK2/SNAP.NEO"};
	const std::set<std::string> outputs = {"DISK1/TITLE.PI1.png", "DISK1/title.pc1.png",
		"DISK2/TITLE.png", "DISK2/SNAP.png"};
	const Kind kinds[] = {Kind::kDegasLow, Kind::kDegasLowCompressed, Kind::kDegasLow,
		Kind::kNeochrome};
	for (size_t i = 0; i < std::size(tree); i++)
		Card(std::string("in/") + tree[i], kinds[i], uint32_t(i));

	for (const std::string kind : {"tmpfs", "exfat"}) {
		SCOPED_TRACE(kind);
		const std::string folder = Path("mnt-" + kind);
		fs::create_directory(folder);
		Mounted mounted;
		if (kind == "tmpfs") {
			ASSERT_EQ(::system(("mount -t tmpfs none '" + folder + "'").c_str()), 0);
		} else {
			if (!fs::exists("/dev/fuse"))
				GTEST_SKIP() << "no /dev/fuse: FUSE is not available here";
			const std::string image = Path("exfat.img");
			WriteBytes(image, Bytes());
			ASSERT_EQ(truncate(image.c_str(), off_t(32) << 20), 0);
			ASSERT_EQ(::system(("mkfs.exfat '" + image + "' >/dev/null").c_str()), 0)
				<< "mkfs.exfat (exfatprogs, which scripts/setup installs)";
			mounted.loop = CommandOutput("losetup -f --show '" + image + "' 2>/dev/null");
			if (mounted.loop.empty())
				GTEST_SKIP() << "no loop device here, which exfat-fuse mounts as root";
			ASSERT_EQ(::system(("mount.exfat-fuse " + mounted.loop + " '" + folder
				+ "' >/dev/null 2>&1").c_str()), 0)
				<< "mount.exfat-fuse (exfat-fuse, which scripts/setup installs)";
		}
		mounted.folder = folder;
		struct statfs mount;
		ASSERT_EQ(statfs(folder.c_str(), &mount), 0);
		EXPECT_EQ(mount.f_type, kind == "tmpfs" ? TMPFS_MAGIC : FUSE_SUPER_MAGIC);

		const std::string out = folder + "/out";
		auto made = [&]() {
			std::set<std::string> names;
			for (const auto& entry : fs::recursive_directory_iterator(out)) {
				const std::string name = entry.path().filename();
				EXPECT_NE(name[0], '.') << "temporary file left: " << entry.path();
				if (entry.is_regular_file()) {
					EXPECT_TRUE(DecodePng(ReadBytes(entry.path())).ok) << entry.path();
					names.insert(fs::relative(entry.path(), out));
				}
			}
			return names;
		};
		RunResult run = Execute({"-r", "in", "-o", out});
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(made(), outputs);
		const Bytes first = ReadBytes(out + "/DISK2/SNAP.png");

		run = Execute({"-r", "in", "-o", out});
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_NE(run.err.find("stconvert: 0 converted, 4 skipped, 0 failed\n"), std::string::npos)
			<< run.err;
		EXPECT_EQ(made(), outputs);
		EXPECT_TRUE(ReadBytes(out + "/DISK2/SNAP.png") == first);

		WriteBytes(out + "/DISK2/SNAP.png", Bytes{'o', 'l', 'd'});
		run = Execute({"-f", "-r", "in", "-o", out});
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_EQ(made(), outputs);
		EXPECT_TRUE(ReadBytes(out + "/DISK2/SNAP.png") == first);

		// One picture into a name that is there in another case: kept.
		run = Execute({"in/DISK2/SNAP.NEO", out + "/DISK2/snap.PNG"});
		if (kind == "exfat") {
			EXPECT_EQ(run.status, 1);
			EXPECT_EQ(run.err, "stconvert: in/DISK2/SNAP.NEO: " + out + "/DISK2/snap.PNG exists "
				"(--force replaces it)\n");
		} else {
			EXPECT_EQ(run.status, 0) << run.err;
		}
	}
}

TEST_F(TranslateProgram, OptionErrorsNameTheOption)
{
	Card("a.neo", Kind::kNeochrome);
	struct Case {
		std::vector<std::string> args;
		const char* message;
	} cases[] = {
		{{"-zz", "a.neo", "out.png"}, "stconvert: unknown option '-z'\n"},
		{{"-qx", "a.neo", "out.png"}, "stconvert: unknown option '-x'\n"},
		{{"--bogus=1", "a.neo", "out.png"}, "stconvert: unknown option '--bogus'\n"},
		{{"a.neo", "-qj"}, "stconvert: option '-j' needs an argument\n"},
		{{"-j", "0", "a.neo", "-o", "out"},
			"stconvert: -j needs a number of jobs from 1 to 4096, not '0'\n"},
		{{"a.neo", "out.jpg"}, "stconvert: OUTPUT out.jpg names no kind that stconvert "
			"writes (.png, .ppm, .pnm or .bits; --to chooses one)\n"},
		{{"-", "a.neo", "-o", "out"}, "stconvert: standard input (-) has no name for an "
			"output in -o DIR: give it as INPUT OUTPUT\n"},
		{{"--force=1", "a.neo", "out.png"}, "stconvert: option '--force' takes no value\n"},
		{{"--thumbnail", "99999", "a.neo", "t.png"},
			"stconvert: --thumbnail needs a size in pixels from 1 to 16384, not '99999'\n"},
		{{"--addons", "a:b", "a.neo", "out.png"},
			"stconvert: --addons: a:b: no such file or directory\n"},
		{{"--name", "x.neo", "a.neo", "out.png"},
			"stconvert: --name is for standard input (-), which is no INPUT here\n"},
		{{"--flat", "a.neo", "out.png"}, "stconvert: --flat goes with -o DIR\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args[1]);
		const RunResult run = Execute(c.args);
		EXPECT_EQ(run.status, 2);
		EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
	}
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"a.neo"}));
	// --to chooses the kind whatever the name says; no extension is PNG.
	EXPECT_EQ(Execute({"--to", "png", "a.neo", "out.jpg"}).status, 0);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("out.jpg"))).ok);
	EXPECT_EQ(Execute({"a.neo", "plain"}).status, 0);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("plain"))).ok);
}

TEST_F(TranslateProgram, RerunningABatchSkipsWhatExists)
{
	Card("in/a.neo", Kind::kNeochrome);
	Card("in/b.pi1", Kind::kDegasLow);
	ASSERT_EQ(Execute({"in", "-o", "out"}).status, 0);
	const Bytes first = ReadBytes(Path("out/a.png"));

	RunResult run = Execute({"in", "-o", "out"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "stconvert: 2 outputs exist and are kept (--force replaces them)\n"
		"stconvert: 0 converted, 2 skipped, 0 failed\n");
	Card("in/c.pi3", Kind::kDegasHigh);
	run = Execute({"in", "-o", "out"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "stconvert: 2 outputs exist and are kept (--force replaces them)\n"
		"stconvert: 1 converted, 2 skipped, 0 failed\n");
	EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
	EXPECT_TRUE(ReadBytes(Path("out/a.png")) == first);
	// -q says nothing; a failure still counts.
	WriteBytes(Path("in/d.neo"), Bytes(10, 0));
	run = Execute({"-q", "in", "-o", "out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: in/d.neo: not a picture any add-on reads\n");

	fs::remove(Path("in/d.neo"));

	// The same input named twice, or through a link, is converted once; so
	// is one met twice in a walk.
	fs::create_symlink("in/a.neo", Path("link.neo"));
	run = Execute({"in/a.neo", "in/a.neo", "./in/a.neo", "link.neo", "-o", "once"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "");
	EXPECT_EQ(Listing(Path("once")), (std::vector<std::string>{"a.png"}));
	fs::create_symlink("a.neo", Path("in/z-link.neo"));
	run = Execute({"in", "-o", "walked-once"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(Listing(Path("walked-once")), (std::vector<std::string>{"a.png", "b.png", "c.png"}));

	// An output is kept for its own input only: one that another input
	// made (b.pi1, since renamed b.pc1) is not taken for this one's.
	fs::rename(Path("in/b.pi1"), Path("in/b.pc1"));
	run = Execute({"in", "-o", "out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: in/b.pc1: out/b.png is the output of b.pi1, not of this input "
		"(--force replaces it)\n"
		"stconvert: 2 outputs exist and are kept (--force replaces them)\n"
		"stconvert: 0 converted, 2 skipped, 1 failed\n");
	EXPECT_EQ(Execute({"-f", "in/b.pc1", "-o", "out"}).status, 0);
	EXPECT_EQ(Execute({"in", "-o", "out"}).status, 0);

	// A picture that comes to share an output path with another: each then
	// keeps its extension, and the old output is credited to neither.
	Card("grows/X.PI1", Kind::kDegasLow);
	ASSERT_EQ(Execute({"grows", "-o", "grown"}).status, 0);
	const Bytes pi1 = ReadBytes(Path("grown/X.png"));
	Card("grows/X.NEO", Kind::kNeochrome);
	run = Execute({"grows", "-o", "grown"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "stconvert: 2 outputs are named with their input's extension, as "
		"another input has the same name (such as X.NEO.png)\n"
		"stconvert: 2 converted, 0 skipped, 0 failed\n");
	EXPECT_EQ(Listing(Path("grown")),
		(std::vector<std::string>{"X.NEO.png", "X.PI1.png", "X.png"}));
	EXPECT_TRUE(ReadBytes(Path("grown/X.png")) == pi1);
	EXPECT_TRUE(ReadBytes(Path("grown/X.PI1.png")) == pi1);
	EXPECT_TRUE(DecodePng(ReadBytes(Path("grown/X.NEO.png"))).ok);
	// A file that is no picture is passed over, whatever output of another
	// is at its name.
	fs::remove(Path("grows/X.NEO"));
	WriteBytes(Path("grows/X.TXT"), Bytes(300, 't'));
	fs::remove(Path("grows/X.PI1"));
	run = Execute({"grows", "-o", "grown"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: no pictures found\n");
}

TEST_F(TranslateProgram, ReadsAPictureFromStandardInput)
{
	Card("a.pc3", Kind::kDegasHighCompressed);
	ASSERT_EQ(Execute({"a.pc3", "direct.png"}).status, 0);
	Setup setup;
	setup.input = Path("a.pc3");
	RunResult run = Execute(setup, {"-", "piped.png"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(ReadBytes(Path("piped.png")) == ReadBytes(Path("direct.png")));
	run = Execute(setup, {"--identify", "-"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.out.rfind("-: Degas, image/x-degas", 0), 0u) << run.out;
	// From a pipe, as from curl.
	ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
	Setup piped;
	piped.input = Path("pipe");
	const Bytes picture = ReadBytes(Path("a.pc3"));
	piped.whileRunning = [&](pid_t) {
		const int fd = open(Path("pipe").c_str(), O_WRONLY);
		ASSERT_GE(fd, 0);
		EXPECT_EQ(write(fd, picture.data(), picture.size()), ssize_t(picture.size()));
		close(fd);
	};
	run = Execute(piped, {"-", "from-pipe.png"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(ReadBytes(Path("from-pipe.png")) == ReadBytes(Path("direct.png")));
	// Redirected from the very file it would replace.
	run = Execute(setup, {"-f", "--to", "bits", "-", "a.pc3"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: -: a.pc3 is the input itself; it is not replaced\n");

	// A NEOchrome picture without its mark has only its name to go by,
	// which standard input has only when given one.
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	WriteBytes(Path("nameless"), stpictures::MakeTestCard(Kind::kNeochrome, nameless));
	Setup unnamed;
	unnamed.input = Path("nameless");
	run = Execute(unnamed, {"-", "nameless.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: -: not a picture any add-on reads (standard input has no "
		"name to judge it by: if it is a .neo file, --name NAME.neo says so)\n");
	run = Execute(unnamed, {"--name", "DUSK.NEO", "-", "nameless.png"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(DecodePng(ReadBytes(Path("nameless.png"))).ok);
	// Into a folder, its output is named after the name it was given.
	fs::create_directory(Path("named"));
	run = Execute(unnamed, {"-", "named"});
	EXPECT_EQ(run.status, 2);
	EXPECT_EQ(run.err.rfind("stconvert: standard input has no name to give its output", 0), 0u)
		<< run.err;
	run = Execute(unnamed, {"--name", "disk/DUSK.NEO", "-", "named/"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(Listing(Path("named")), std::vector<std::string>{"DUSK.png"});
	EXPECT_TRUE(ReadBytes(Path("named/DUSK.png")) == ReadBytes(Path("nameless.png")));
	run = Execute(unnamed, {"--identify", "--name", "dusk.neo", "-"});
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, "-: Neochrome, image/x-neochrome, Neochrome Images (Gesso), by name: "
		"its filename field is empty\n");

	// Far more than any picture is refused before it is all read.
	WriteBytes(Path("big"), Bytes(4 << 20, 0));
	setup.input = Path("big");
	run = Execute(setup, {"-", "big.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: -: not a picture any add-on reads: longer than "
		+ std::to_string(BTranslatorRoster::LargestSource()) + " bytes\n");
	EXPECT_FALSE(fs::exists(Path("big.png")));

	const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(terminal, 0);
	ASSERT_EQ(grantpt(terminal), 0);
	ASSERT_EQ(unlockpt(terminal), 0);
	setup.input = ptsname(terminal);
	run = Execute(setup, {"-", "tty.png"});
	close(terminal);
	EXPECT_EQ(run.status, 2);
	EXPECT_EQ(run.err.rfind("stconvert: will not read a picture from a terminal", 0), 0u);
	EXPECT_FALSE(fs::exists(Path("tty.png")));
}

// A pseudo-terminal `columns` wide whose output is passed on as written
// (no carriage return added before a newline).
struct Terminal {
	explicit Terminal(unsigned short columns)
	{
		master = posix_openpt(O_RDWR | O_NOCTTY);
		if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
			return;
		const winsize size{24, columns, 0, 0};
		ioctl(master, TIOCSWINSZ, &size);
		slave = open(ptsname(master), O_RDWR | O_NOCTTY);
		termios modes;
		if (slave >= 0 && tcgetattr(slave, &modes) == 0) {
			modes.c_oflag &= ~tcflag_t(OPOST);
			tcsetattr(slave, TCSANOW, &modes);
		}
	}
	~Terminal()
	{
		if (slave >= 0)
			close(slave);
		if (master >= 0)
			close(master);
	}
	bool Ok() const { return master >= 0 && slave >= 0; }
	// Everything written to it so far.
	std::string Drain()
	{
		std::string seen;
		fcntl(master, F_SETFL, O_NONBLOCK);
		char buffer[4096];
		ssize_t n;
		while ((n = read(master, buffer, sizeof buffer)) > 0)
			seen.append(buffer, size_t(n));
		return seen;
	}

	int master = -1;
	int slave = -1;
};

TEST_F(TranslateProgram, TheProgressBarFitsTheTerminal)
{
	std::vector<std::string> args = {"-o", "out", "-j", "1"};
	for (int i = 0; i < 3; i++) {
		Card("in/p" + std::to_string(i) + ".pi3", Kind::kDegasHigh, uint32_t(i));
		args.push_back("in/p" + std::to_string(i) + ".pi3");
	}
	const std::string count = "stconvert: 3 converted, 0 skipped, 0 failed, in ";
	for (const unsigned short columns : {80, 20, 12, 5}) {
		SCOPED_TRACE(columns);
		fs::remove_all(Path("out"));
		Terminal terminal(columns);
		ASSERT_TRUE(terminal.Ok());
		Setup setup;
		setup.errorFd = terminal.slave;
		setup.environment = {"TERM=xterm"};
		EXPECT_EQ(Execute(setup, args).status, 0);
		const std::string seen = terminal.Drain();
		// Every state of the bar: from a carriage return to the erasing of
		// the rest of the line.
		size_t bars = 0;
		for (size_t at = seen.find('\r'); at != std::string::npos; at = seen.find('\r', at + 1)) {
			const size_t end = seen.find("\033[K", at);
			ASSERT_NE(end, std::string::npos) << seen;
			const std::string bar = seen.substr(at + 1, end - at - 1);
			EXPECT_LT(bar.size(), size_t(columns)) << bar;
			EXPECT_EQ(bar.find_first_of("\r\n"), std::string::npos) << bar;
			bars += !bar.empty();
		}
		EXPECT_GE(bars, 1u) << seen;
		EXPECT_NE(seen.find(count), std::string::npos) << seen;
	}

	// One input into a folder is a batch too.
	{
		fs::remove_all(Path("out"));
		Terminal terminal(80);
		ASSERT_TRUE(terminal.Ok());
		Setup setup;
		setup.errorFd = terminal.slave;
		setup.environment = {"TERM=xterm"};
		EXPECT_EQ(Execute(setup, {"in/p0.pi3", "-o", "out"}).status, 0);
		const std::string seen = terminal.Drain();
		EXPECT_EQ(seen.rfind("stconvert: 1 converted, 0 skipped, 0 failed, in ", 0), 0u) << seen;
	}

	// A terminal that cannot erase a line gets no bar, only the count.
	fs::remove_all(Path("out"));
	Terminal terminal(80);
	ASSERT_TRUE(terminal.Ok());
	Setup setup;
	setup.errorFd = terminal.slave;
	setup.environment = {"TERM=dumb"};
	EXPECT_EQ(Execute(setup, args).status, 0);
	const std::string seen = terminal.Drain();
	EXPECT_EQ(seen.find_first_of("\r\033#"), std::string::npos) << seen;
	EXPECT_EQ(seen.rfind(count, 0), 0u) << seen;
}

// A Spectrum 512 picture of few colours is an indexed PNG like any other.
TEST_F(TranslateProgram, ASpectrumPictureOfFewColoursBecomesIndexed)
{
	// Every line black: one colour.
	WriteBytes(Path("black.spu"), Bytes(51104, 0));
	ASSERT_EQ(Execute({"black.spu", "black.png"}).status, 0);
	const DecodedPng png = DecodePng(ReadBytes(Path("black.png")));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.colourType, SPNG_COLOR_TYPE_INDEXED);
	EXPECT_EQ(png.bitDepth, 1);
	EXPECT_EQ(png.width, 320u);
	EXPECT_EQ(png.height, 199u);
}

// Short of memory, each picture that cannot have its buffers fails alone
// with that reason, and the batch goes on: the program never dies of it,
// and every picture is converted or told. Once in a build whose memory
// runs out for good at a picture's first large buffer, so that every later
// allocation fails, even those that would say why a picture failed; then
// under address-space limits that begin where the program can just load
// its add-ons and rise in steps smaller than one picture's buffers, so
// that some of them leave room for the program and none for a picture.
TEST_F(TranslateProgram, OutOfMemoryFailsOnePictureAlone)
{
	const Kind kinds[] = {Kind::kSpectrum, Kind::kSpectrumCompressed, Kind::kDegasLow,
		Kind::kDegasMediumCompressed, Kind::kDegasHigh, Kind::kNeochrome};
	std::vector<std::string> pictures;
	for (const Kind kind : kinds) {
		for (const auto& k : stpictures::Kinds()) {
			if (k.kind == kind) {
				pictures.push_back(std::string("in/p") + std::to_string(pictures.size()) + "."
					+ k.name);
				Card(pictures.back(), kind, uint32_t(pictures.size()));
			}
		}
	}
	// Every line on standard error a picture's: how many said "out of
	// memory", or -1 for another line.
	auto shortOfMemory = [](const std::string& err) {
		long failed = 0;
		std::istringstream lines(err);
		for (std::string line; std::getline(lines, line); failed++) {
			if (line.rfind("stconvert: in/", 0) != 0 || line.find(": out of memory") == std::string::npos) {
				ADD_FAILURE() << line;
				return -1l;
			}
		}
		return failed;
	};
	Setup exhausted;
	exhausted.program = EXHAUSTED_PROGRAM;
	exhausted.environment = {"TRANSLATOR_TEST_EXHAUSTED_AT=32000"};
	RunResult run = Execute(exhausted, {"-j", "3", "-q", "in", "-o", "out"});
	EXPECT_EQ(run.signal, 0) << run.err;
	EXPECT_EQ(run.status, 1);
	const long failed = shortOfMemory(run.err);
	EXPECT_GE(failed, long(pictures.size()) - 1) << run.err;
	EXPECT_EQ(size_t(failed) + (fs::exists(Path("out")) ? Listing(Path("out")).size() : 0),
		pictures.size());

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
	Setup setup;
	rlim_t limit = 1 << 20;
	for (; limit < (rlim_t(256) << 20); limit += 1 << 20) {
		setup.addressSpaceLimit = limit;
		if (Execute(setup, {"--list"}).status == 0)
			break;
	}
	long failures = 0;
	for (int step = 0; step < 64; step++, limit += 256 << 10) {
		SCOPED_TRACE(testing::Message() << "address space " << (limit >> 10) << " KiB");
		setup.addressSpaceLimit = limit;
		fs::remove_all(Path("out"));
		run = Execute(setup, {"-j", "2", "-q", "in", "-o", "out"});
		ASSERT_EQ(run.signal, 0) << run.err;
		if (run.err == "stconvert: out of memory\n")
			continue;  // not even the batch could be planned
		const long failed = shortOfMemory(run.err);
		ASSERT_GE(failed, 0);
		const size_t converted = fs::exists(Path("out")) ? Listing(Path("out")).size() : 0;
		EXPECT_EQ(converted + size_t(failed), pictures.size()) << run.err;
		EXPECT_EQ(run.status, failed == 0 ? 0 : 1) << run.err;
		failures += failed;
		if (failed == 0)
			break;
	}
	EXPECT_GT(failures, 0);
}

// A batch's threads each hold files open: their number follows from the
// limit on open files, raised to the hard one first, and -j says so when it
// is lowered; no picture fails for want of a file.
TEST_F(TranslateProgram, TheOpenFileLimitBoundsTheThreads)
{
	for (int i = 0; i < 100; i++)
		Card("in/p" + std::to_string(i) + ".neo", Kind::kNeochrome, uint32_t(i));
	const struct {
		rlimit limit;
		const char* said;
	} cases[] = {
		{{24, 64}, "stconvert: -j 4096 lowered to 24: each conversion holds up to 2 open files, "
			"and the limit of open files is 64\n"},
		{{20, 20}, "stconvert: -j 4096 lowered to 2: each conversion holds up to 2 open files, "
			"and the limit of open files is 20\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.limit.rlim_max);
		fs::remove_all(Path("out"));
		Setup setup;
		setup.fileLimit = c.limit;
		const RunResult run = Execute(setup, {"-j", "4096", "in", "-o", "out"});
		EXPECT_EQ(run.status, 0);
		EXPECT_EQ(run.err, c.said);
		EXPECT_EQ(Listing(Path("out")).size(), 100u);
	}
}

// A write that fails at the file-size limit, as on a full disk: no output
// under its final name, a reason, and exit status 1.
TEST_F(TranslateProgram, AWriteBeyondTheFileSizeLimitLeavesNoOutput)
{
	Card("a.spc", Kind::kSpectrumCompressed);
	Card("in/b.spc", Kind::kSpectrumCompressed, 1);
	Setup setup;
	setup.fileSizeLimit = 512;  // a test card's PNG is some 870 bytes
	RunResult run = Execute(setup, {"a.spc", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: a.spc: cannot write a.png: file too large\n");
	run = Execute(setup, {"-f", "in", "-o", "out"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "stconvert: in/b.spc: cannot write out/b.png: file too large\n");
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"a.spc", "in", "out"}));
	EXPECT_TRUE(Listing(Path("out")).empty());
	// Under the limit the same runs succeed.
	EXPECT_EQ(Execute({"a.spc", "a.png"}).status, 0);
}

// The committed samples are exactly what the writer makes of the sample set,
// and hold every kind.
TEST(Samples, AreRegeneratedIdentically)
{
	const fs::path folder = fs::path(TRANSLATE_SOURCE_DIR) / "samples";
	std::set<std::string> files, expected;
	for (const auto& entry : fs::directory_iterator(folder))
		files.insert(entry.path().filename());
	std::set<Kind> kinds;
	for (const stpictures::Sample& sample : stpictures::SampleSet()) {
		expected.insert(sample.fileName);
		kinds.insert(sample.kind);
		stpictures::CardOptions options;
		options.variant = sample.variant;
		EXPECT_TRUE(ReadBytes(folder / sample.fileName)
			== stpictures::MakeTestCard(sample.kind, options)) << sample.fileName;
	}
	EXPECT_EQ(files, expected);
	EXPECT_EQ(kinds.size(), stpictures::Kinds().size());
}

}  // namespace
