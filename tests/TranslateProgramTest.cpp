// The built translate program, run as a user runs it, on pictures made by
// the project's picture writer.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PngDecode.h"
#include "TemporaryFolder.h"
#include "TestCards.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using stpictures::Kind;
using Bytes = std::vector<uint8_t>;

std::string BuildDir()
{
	// Absolute: the program runs in the test's own folder.
	const char* dir = getenv("TRANSLATOR_BUILD_DIR");
	return fs::absolute(dir ? dir : ".");
}

struct RunResult {
	int status = -1;   // exit status, or 128 + signal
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

	// Runs `program` (default: the built translate) with `args` in the
	// test's folder, waiting at most 60 s.
	RunResult Execute(const std::vector<std::string>& args, const std::string& program = "",
		std::function<void(pid_t)> whileRunning = nullptr)
	{
		const std::string exe = program.empty() ? BuildDir() + "/translate" : program;
		std::vector<char*> argv{const_cast<char*>(exe.c_str())};
		for (const std::string& a : args)
			argv.push_back(const_cast<char*>(a.c_str()));
		argv.push_back(nullptr);
		const fs::path out = fDir / ".stdout", err = fDir / ".stderr";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_addchdir_np(&actions, fDir.c_str());
		pid_t pid;
		RunResult run;
		if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
			posix_spawn_file_actions_destroy(&actions);
			return run;
		}
		posix_spawn_file_actions_destroy(&actions);
		if (whileRunning)
			whileRunning(pid);
		int status = 0;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (waitpid(pid, &status, WNOHANG) == 0) {
			if (std::chrono::steady_clock::now() > deadline) {
				kill(pid, SIGKILL);
				waitpid(pid, &status, 0);
				ADD_FAILURE() << "translate did not finish";
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
			if (name != ".stdout" && name != ".stderr")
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
	// The middle one passes the format test and then runs out of data.
	Bytes damaged = ReadBytes(Path("in/p2.pc1"));
	damaged.resize(damaged.size() / 2);
	WriteBytes(Path("in/p2.pc1"), damaged);
	args.insert(args.end(), {"-o", "out", "-j", "3"});

	const RunResult run = Execute(args);
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(Listing(Path("out")),
		(std::vector<std::string>{"p0.png", "p1.png", "p3.png", "p4.png"}));
	EXPECT_EQ(run.err, "translate: in/p2.pc1: damaged or truncated picture (Easel)\n"
		"translate: 4 converted, 0 skipped, 1 failed\n");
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
	EXPECT_EQ(run.err, "translate: short.neo: damaged or truncated picture (Gesso)\n");
	// An input that no add-on takes.
	run = Execute({"good.neo", "short.neo", "-o", "."});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("short.neo: not a picture any add-on reads"), std::string::npos);
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"good.neo", "good.png", "short.neo"}));
}

TEST_F(TranslateProgram, InterruptedBatchLeavesOnlyCompleteFiles)
{
	std::vector<std::string> args = {"-j", "2", "-o", "out"};
	for (int i = 0; i < 300; i++) {
		Card("in/s" + std::to_string(i) + ".pi1", Kind::kDegasLow, uint32_t(i));
		args.push_back("in/s" + std::to_string(i) + ".pi1");
	}
	const fs::path out = Path("out");
	const RunResult run = Execute(args, "", [&](pid_t pid) {
		// Stop it once it has begun writing.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (std::chrono::steady_clock::now() < deadline
			&& (!fs::exists(out) || fs::is_empty(out)))
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		kill(pid, SIGTERM);
	});
	EXPECT_EQ(run.status, 128 + SIGTERM);
	for (const std::string& name : Listing(out)) {
		EXPECT_NE(name[0], '.') << "temporary file left: " << name;
		EXPECT_TRUE(DecodePng(ReadBytes(out / name)).ok) << name;
	}
}

TEST_F(TranslateProgram, KeepsAnExistingOutputUnlessForced)
{
	Card("a.pi3", Kind::kDegasHigh);
	WriteBytes(Path("a.png"), Bytes{'k', 'e', 'e', 'p'});
	RunResult run = Execute({"a.pi3", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "translate: a.pi3: a.png exists (--force replaces it)\n");
	EXPECT_EQ(Slurp(Path("a.png")), "keep");

	// In a batch a kept output is skipped, which is no failure.
	run = Execute({"a.pi3", "-o", "."});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "translate: 1 output exists and is kept (--force replaces it)\n");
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
	EXPECT_EQ(run.err, "translate: plain.pi1: not a picture any add-on reads\n");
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

	// A file named as a picture that is none is never passed over quietly.
	run = Execute({"-r", "pics", "-o", "deep"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "translate: pics/deeper/empty.neo: not a picture any add-on reads\n"
		"translate: 4 converted, 0 skipped, 1 failed\n");
	EXPECT_EQ(Listing(Path("deep")), (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));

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
	// Inputs that would share an output name: the first picture keeps it,
	// a later one keeps its extension in its name; a non-picture of a
	// folder does not take the name from a picture.
	Card("same/a.pc1", Kind::kDegasLowCompressed);
	Card("same/a.pi1", Kind::kDegasLow, 1);
	WriteBytes(Path("same/a.doc"), Bytes(100, 'x'));
	Card("same/b.neo", Kind::kNeochrome);
	run = Execute({"same", "-o", "same-out"});
	EXPECT_EQ(run.status, 0);
	EXPECT_EQ(run.err, "translate: 1 output is named with its input's extension, as another "
		"input has the same name (such as a.pi1.png)\n"
		"translate: 3 converted, 0 skipped, 0 failed\n");
	EXPECT_EQ(Listing(Path("same-out")),
		(std::vector<std::string>{"a.pi1.png", "a.png", "b.png"}));
	EXPECT_TRUE(ReadBytes(Path("same-out/a.pi1.png")) != ReadBytes(Path("same-out/a.png")));

	run = Execute({"--identify", "pics/notes.txt"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.out, "pics/notes.txt: not a picture any add-on reads\n");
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
	EXPECT_EQ(run.err, "translate: mixed/broken.pi3: not a picture any add-on reads\n"
		"translate: 10 converted, 0 skipped, 1 failed\n");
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
	EXPECT_EQ(run.err, "translate: mixed/font.pfb: not a picture any add-on reads\n");
	// A folder with nothing to identify says so, as a conversion does.
	fs::create_directories(Path("fonts"));
	fs::rename(Path("mixed/font.pfb"), Path("fonts/font.pfb"));
	for (const std::vector<std::string>& args : {std::vector<std::string>{"--identify", "fonts"},
			std::vector<std::string>{"fonts", "-o", "out"}}) {
		run = Execute(args);
		EXPECT_EQ(run.status, 1) << args[0];
		EXPECT_EQ(run.out, "") << args[0];
		EXPECT_EQ(run.err, "translate: no pictures found\n") << args[0];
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
	EXPECT_EQ(run.err, "translate: in dir/bad\\x0Aname.neo: not a picture any add-on reads\n");
}

TEST_F(TranslateProgram, RefusesInputsThatAreNotRegularFiles)
{
	ASSERT_EQ(mkfifo(Path("pipe.neo").c_str(), 0644), 0);
	fs::create_directory(Path("folder.neo"));
	RunResult run = Execute({"pipe.neo", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "translate: pipe.neo: is a pipe, not a regular file\n");
	run = Execute({"folder.neo", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_NE(run.err.find("folder.neo: is a directory"), std::string::npos);
	run = Execute({"/dev/zero", "a.png"});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "translate: /dev/zero: is a device, not a regular file\n");
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"folder.neo", "pipe.neo"}));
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
		{"empty.neo", "translate: empty.neo: not a picture any add-on reads\n"},
		{"/proc/self/mem", "translate: /proc/self/mem: cannot read: input/output error\n"},
		{"huge.neo", "translate: huge.neo: not a picture any add-on reads\n"},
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
	EXPECT_EQ(run.err, "translate: b.spc: damaged or truncated picture (Prism)\n");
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
		EXPECT_NE(run.err.find("Try 'translate --help'"), std::string::npos) << line;
	}
	EXPECT_EQ(Listing(fDir), (std::vector<std::string>{"a.neo"}));
	const RunResult help = Execute({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("Usage: translate", 0), 0u);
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
	const RunResult install = Execute({"--install", BuildDir(), "--prefix", prefix},
		TRANSLATE_CMAKE_COMMAND);
	ASSERT_EQ(install.status, 0) << install.err;
	const std::string program = prefix / "bin/translate";

	// Run from a folder with no add-ons near it, as a user would.
	RunResult run = Execute({"--list"}, program);
	ASSERT_EQ(run.status, 0) << run.err;
	for (const char* name : {"Prism", "Easel", "Gesso"})
		EXPECT_NE(run.out.find((prefix / "lib/translators" / name).string()), std::string::npos)
			<< name << "\n" << run.out;
	Card("a.spc", Kind::kSpectrumCompressed);
	run = Execute({"a.spc", "a.png"}, program);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_TRUE(DecodePng(ReadBytes(Path("a.png"))).ok);

	EXPECT_TRUE(fs::exists(prefix / "share/man/man1/translate.1"));
	const std::string entry = Slurp(prefix / "share/thumbnailers/atari-st-pictures.thumbnailer");
	EXPECT_NE(entry.find("Exec=" + program + " --thumbnail %s %i %o\n"), std::string::npos)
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
