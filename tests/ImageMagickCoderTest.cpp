// The ImageMagick coder through ImageMagick's own programs, as a user runs
// them: Debian's convert, identify and montage find the build's module in the
// folder MAGICK_CODER_MODULE_PATH names (before Debian's own folder), and
// read every kind of picture with exactly the pixels translate makes.
#include <gtest/gtest.h>

#include <magick/MagickCore.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <TranslatorRoster.h>

#include "Kinds.h"
#include "PngDecode.h"
#include "Processes.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_pictures::AllKinds;
using testing_pictures::Bytes;

Bytes ReadBytes(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What ImageMagick's programs run with: the build's coders before Debian's
// (the variable replaces ImageMagick's own folder), no folder of add-ons
// named, and under AddressSanitizer its run-time loaded first, which a
// stock program needs to load the instrumented module.
EnvironmentChanges MagickEnvironment(const std::string& coders = MAGICK_CODER_BUILD_DIR)
{
	EnvironmentChanges changes;
	changes["MAGICK_CODER_MODULE_PATH"] = coders + ":" + MAGICK_SYSTEM_CODER_DIR;
	changes[B_TRANSLATORS_ENVIRONMENT] = std::nullopt;
	if (std::string(MAGICK_TEST_PRELOAD).size() > 0)
		changes["LD_PRELOAD"] = MAGICK_TEST_PRELOAD;
	return changes;
}

// Runs a program to its end: its exit status, and what it wrote to standard
// output and error, in the order it wrote them.
std::pair<int, std::string> RunProgram(const std::string& program,
	const std::vector<std::string>& arguments, const EnvironmentChanges& environment)
{
	ChildProcess child(program, arguments, environment);
	const std::optional<int> status = child.Wait(60);
	return {status.value_or(-1), child.Output()};
}

std::pair<int, std::string> Magick(const std::string& program,
	const std::vector<std::string>& arguments)
{
	return RunProgram(program, arguments, MagickEnvironment());
}

// translate's PPM of `input`.
std::string TranslatePpm(const fs::path& input)
{
	const fs::path output = input.string() + ".translate.ppm";
	const auto [status, text] = RunProgram(TRANSLATE_PROGRAM,
		{"--to", "ppm", input.string(), output.string()}, {});
	EXPECT_EQ(status, 0) << text;
	const Bytes bytes = ReadBytes(output);
	return std::string(bytes.begin(), bytes.end());
}

// The distinct colours of a binary PPM of maxval 255 with a header of three
// lines, as translate writes it.
size_t ColoursOf(const std::string& ppm)
{
	size_t at = 0;
	for (int line = 0; line < 3; line++)
		at = ppm.find('\n', at) + 1;
	std::set<std::string> colours;
	for (; at + 3 <= ppm.size(); at += 3)
		colours.insert(ppm.substr(at, 3));
	return colours.size();
}

// The value of "  Name: value" in identify -verbose's report.
std::string VerboseField(const std::string& report, const std::string& name)
{
	const std::string key = "\n  " + name + ": ";
	const size_t at = report.find(key);
	if (at == std::string::npos)
		return "(none)";
	const size_t start = at + key.size();
	return report.substr(start, report.find('\n', start) - start);
}

// MagickCore is not built for ThreadSanitizer, and its locks and OpenMP's
// threads are out of its sight: only the calls those libraries make
// themselves are passed over; every access of our own code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
	return "called_from_lib:libMagickCore-6.Q16.so.6\n"
		"called_from_lib:libgomp.so.1\n";
}

// One file of a picture, named as a user's would be.
struct Case {
	std::string name;       // test name
	std::string fileName;
	std::string magick;     // what identify calls it
	std::string description;
	std::string mimeType;
	Bytes file;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The description of the kind of file `extension` names, as its format's
// record words it, and the format's MIME type.
std::pair<std::string, std::string> KindDescription(const std::string& extension)
{
	const translator_format_facts* facts = BTranslatorRoster::FactsForExtension(
		extension.c_str());
	if (facts == nullptr)
		return {};
	for (const translator_format_kind& kind : facts->kinds) {
		if (extension == kind.extension)
			return {kind.description, facts->mimeType};
	}
	return {};
}

std::vector<Case> Cases()
{
	std::vector<Case> cases;
	for (const testing_pictures::PictureKind& kind : AllKinds()) {
		std::string magick = kind.extension;
		std::transform(magick.begin(), magick.end(), magick.begin(), ::toupper);
		const auto [description, mime] = KindDescription(kind.extension);
		cases.push_back({kind.name, "card." + kind.extension, magick, description, mime,
			kind.file});
	}
	// A NEOchrome picture whose writer left the filename field empty: known
	// by its extension and size.
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	const auto [description, mime] = KindDescription("neo");
	cases.push_back({"NeochromeWithoutFileName", "NONAME.NEO", "NEO", description, mime,
		stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options)});
	// A compressed picture named as an uncompressed one is known as what it
	// is.
	cases.push_back({"CompressedNamedUncompressed", "card.pi3", "PC3",
		KindDescription("pc3").first, "image/x-degas",
		stpictures::MakeTestCard(stpictures::Kind::kDegasHighCompressed)});
	return cases;
}

using ImageMagick = TemporaryFolderTest;

class ImageMagickKinds : public TemporaryFolderTest,
	public testing::WithParamInterface<Case> {};

// convert's PPM is translate's, byte for byte (and nothing else reaches
// standard error); identify names the magick and the size, and its full
// report the format, and an indexed class with a colour map of the
// picture's colours for every picture of at most 256.
TEST_P(ImageMagickKinds, ConvertWritesTranslatesPpmAndIdentifyKnowsTheFormat)
{
	const Case& c = GetParam();
	const fs::path input = fDir / c.fileName;
	WriteBytes(input, c.file);
	const std::string expected = TranslatePpm(input);
	ASSERT_FALSE(expected.empty());

	auto [status, text] = Magick(MAGICK_CONVERT, {input.string(), "ppm:-"});
	EXPECT_EQ(status, 0);
	EXPECT_TRUE(text == expected) << text.substr(0, 200);

	const std::string size = expected.substr(3, expected.find('\n', 3) - 3);
	const std::string geometry = size.substr(0, size.find(' ')) + "x"
		+ size.substr(size.find(' ') + 1);
	std::tie(status, text) = Magick(MAGICK_IDENTIFY, {input.string()});
	EXPECT_EQ(status, 0);
	EXPECT_EQ(text.rfind(input.string() + " " + c.magick + " " + geometry + " " + geometry
		+ "+0+0 8-bit sRGB ", 0), 0u) << text;
	ASSERT_FALSE(c.description.empty());
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

	std::tie(status, text) = Magick(MAGICK_IDENTIFY, {"-verbose", input.string()});
	EXPECT_EQ(status, 0) << text;
	EXPECT_EQ(VerboseField(text, "Format"), c.magick + " (" + c.description + ")");
	EXPECT_EQ(VerboseField(text, "Mime type"), c.mimeType);
	EXPECT_EQ(VerboseField(text, "Geometry"), geometry + "+0+0");
	const size_t colours = ColoursOf(expected);
	if (colours <= 256) {
		EXPECT_EQ(VerboseField(text, "Class"), "PseudoClass");
		EXPECT_EQ(VerboseField(text, "Colormap entries"), std::to_string(colours));
	} else {
		EXPECT_EQ(VerboseField(text, "Class"), "DirectClass");
		EXPECT_EQ(VerboseField(text, "Colormap entries"), "(none)");
	}
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ImageMagickKinds, testing::ValuesIn(Cases()),
	[](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A picture from a pipe, which ImageMagick gives the coder without a name:
// the magick it was given is the name the roster's name rule sees.
TEST_F(ImageMagick, ReadsAPipeAsTheMagickItIsGiven)
{
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	const fs::path input = fDir / "NONAME.NEO";
	WriteBytes(input, stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options));
	const std::string expected = TranslatePpm(input);
	for (const char* magick : {"neo", "NEO"}) {
		const auto [status, text] = RunProgram("/bin/sh",
			{"-c", "exec \"$0\" " + std::string(magick) + ":- ppm:- < \"$1\"", MAGICK_CONVERT,
				input.string()},
			MagickEnvironment());
		EXPECT_EQ(status, 0) << magick;
		EXPECT_TRUE(text == expected) << magick << ": " << text.substr(0, 200);
	}
}

// Files that must be refused by convert and by identify's full report, with
// exit status 1 and one line of the program, the reason and the file (and
// from convert, its own line that it has no image to write).
struct Refused {
	const char* name;
	std::string fileName;
	Bytes bytes;
	std::vector<std::string> options;
	std::string reason;     // empty: the roster's
};

void PrintTo(const Refused& r, std::ostream* out) { *out << r.name; }

std::vector<Refused> RefusedFiles()
{
	using stpictures::Kind;
	Bytes damaged = stpictures::MakeTestCard(Kind::kDegasLowCompressed);
	damaged.resize(2000);
	Bytes tooLong = stpictures::MakeTestCard(Kind::kSpectrumCompressed);
	tooLong.resize(size_t(BTranslatorRoster::LargestSource()) + 1, 0x55);
	return {
		{"Damaged", "damaged.pc1", damaged, {}, ""},
		{"Foreign", "notes.pi1", Bytes(32034, 'a'), {}, ""},
		{"LongerThanAnyPicture", "long.spc", tooLong, {},
			"not a picture any add-on reads: longer than "
				+ std::to_string(BTranslatorRoster::LargestSource()) + " bytes"},
		// ImageMagick's limits hold for these pictures too.
		{"WiderThanTheLimit", "wide.spu", stpictures::MakeTestCard(Kind::kSpectrum),
			{"-limit", "width", "100"}, "width or height exceeds limit"},
	};
}

class ImageMagickRefused : public TemporaryFolderTest,
	public testing::WithParamInterface<Refused> {};

TEST_P(ImageMagickRefused, FailWithTheReasonOnOneLine)
{
	const Refused& r = GetParam();
	std::string reason = r.reason;
	if (reason.empty()) {
		BMemoryIO in(static_cast<const void*>(r.bytes.data()), r.bytes.size());
		BMallocIO stream;
		translated_picture picture;
		ASSERT_NE(BTranslatorRoster::Default()->TranslatePicture(&in, r.fileName.c_str(),
			&stream, &picture, &reason), B_OK);
	}
	const fs::path input = fDir / r.fileName;
	WriteBytes(input, r.bytes);
	for (const char* program : {MAGICK_CONVERT, MAGICK_IDENTIFY}) {
		SCOPED_TRACE(program);
		std::vector<std::string> arguments = r.options;
		if (std::string(program) == MAGICK_CONVERT)
			arguments.insert(arguments.end(), {input.string(), (fDir / "out.ppm").string()});
		else
			arguments.insert(arguments.end(), {"-verbose", input.string()});
		const auto [status, text] = Magick(program, arguments);
		EXPECT_EQ(status, 1);
		const std::string name = fs::path(program).filename().string();
		const std::string start = name + ": " + reason + " `" + input.string() + "'";
		EXPECT_EQ(text.rfind(start, 0), 0u) << text;
		const size_t second = text.find('\n') + 1;
		if (std::string(program) == MAGICK_CONVERT) {
			const std::string nothing = name + ": no images defined `"
				+ (fDir / "out.ppm").string() + "'";
			EXPECT_EQ(text.substr(second, nothing.size()), nothing) << text;
			EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
		} else {
			EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
		}
		EXPECT_FALSE(fs::exists(fDir / "out.ppm"));
	}
}

INSTANTIATE_TEST_SUITE_P(Files, ImageMagickRefused, testing::ValuesIn(RefusedFiles()),
	[](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// A contact sheet of all nine kinds, each picture read and scaled into a
// cell of 160 × 100 (every kind shows 8 by 5 on the screen), nothing said.
TEST_F(ImageMagick, MontageMakesAContactSheetOfEveryKind)
{
	std::vector<std::string> arguments;
	for (const testing_pictures::PictureKind& kind : AllKinds()) {
		const fs::path input = fDir / ("card." + kind.extension);
		WriteBytes(input, kind.file);
		arguments.push_back(input.string());
	}
	const fs::path sheet = fDir / "sheet.png";
	arguments.insert(arguments.end(), {"-geometry", "160x100+0+0", "-tile", "3x3", sheet.string()});
	const auto [status, text] = Magick(MAGICK_MONTAGE, arguments);
	ASSERT_EQ(status, 0) << text;
	EXPECT_EQ(text, "");
	const DecodedPng png = DecodePng(ReadBytes(sheet));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.width, 3u * 160);
	EXPECT_EQ(png.height, 3u * 100);
}

// Installed into a prefix and named as the README says, the module finds
// the installed add-ons with no setting naming them.
TEST_F(ImageMagick, InstalledModuleFindsTheInstalledAddOns)
{
	const char* build = std::getenv("TRANSLATOR_BUILD_DIR");
	ASSERT_NE(build, nullptr) << "run through ctest";
	const fs::path prefix = fDir / "prefix with space";
	auto [status, text] = RunProgram(CMAKE_COMMAND_PATH,
		{"--install", fs::absolute(build).string(), "--prefix", prefix.string()}, {});
	ASSERT_EQ(status, 0) << text;
	const fs::path coders = prefix / MAGICK_CODER_INSTALL_DIR;
	for (const char* kind : {"pi1", "spc"}) {
		SCOPED_TRACE(kind);
		const fs::path libtool = coders / (std::string(kind) + ".la");
		ASSERT_TRUE(fs::exists(libtool));
		const Bytes la = ReadBytes(libtool);
		EXPECT_NE(std::string(la.begin(), la.end()).find("\nlibdir='" + coders.string() + "'\n"),
			std::string::npos);

		stpictures::Kind card;
		ASSERT_TRUE(stpictures::FindKind(kind, &card));
		const fs::path input = fDir / (std::string("a.") + kind);
		WriteBytes(input, stpictures::MakeTestCard(card));
		std::tie(status, text) = RunProgram(MAGICK_CONVERT, {input.string(), "ppm:-"},
			MagickEnvironment(coders.string()));
		EXPECT_EQ(status, 0);
		EXPECT_TRUE(text == TranslatePpm(input)) << text.substr(0, 200);
	}
}

// MagickCore in this process, as PHP's and Python's bindings use it, with the
// build's coders first in its path.
class MagickCoreInProcess : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		for (const auto& [name, value] : MagickEnvironment()) {
			if (name == "LD_PRELOAD")
				continue;
			if (value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
		MagickCoreGenesis("imagemagick_test", MagickFalse);
	}
	static void TearDownTestSuite() { MagickCoreTerminus(); }

	// The registration of a magick, its module opened on the first call.
	static const MagickInfo* Info(const std::string& magick)
	{
		ExceptionInfo* exception = AcquireExceptionInfo();
		const MagickInfo* info = GetMagickInfo(magick.c_str(), exception);
		DestroyExceptionInfo(exception);
		return info;
	}
};

// The magick test of a kind with a certain mark takes exactly the files that
// bear it: a NEOchrome file with its filename field filled, a compressed
// Spectrum 512 file; no other magick has one, since the marks of Degas and
// uncompressed Spectrum 512 files tell only the kinds of their format apart.
TEST_F(MagickCoreInProcess, MagickTestsTakeTheFilesThatBearTheirFormatsMark)
{
	const std::vector<std::string> magicks = {"PI1", "PI2", "PI3", "PC1", "PC2", "PC3",
		"NEO", "SPU", "SPC"};
	for (const std::string& magick : magicks) {
		const MagickInfo* info = Info(magick);
		ASSERT_NE(info, nullptr) << magick;
		EXPECT_NE(info->decoder, nullptr) << magick;
		EXPECT_EQ(info->encoder, nullptr) << magick;
		EXPECT_EQ(info->thread_support, MagickStatusType(DecoderThreadSupport)) << magick;
		EXPECT_EQ(info->magick != nullptr, magick == "NEO" || magick == "SPC") << magick;
	}
	stpictures::CardOptions noName;
	noName.neochromeFileName = false;
	const struct {
		const char* name;
		Bytes file;
		std::set<std::string> takenBy;
	} files[] = {
		{"Neochrome", stpictures::MakeTestCard(stpictures::Kind::kNeochrome), {"NEO"}},
		{"NeochromeWithoutFileName",
			stpictures::MakeTestCard(stpictures::Kind::kNeochrome, noName), {}},
		{"SpectrumCompressed", stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed),
			{"SPC"}},
		{"Spectrum", stpictures::MakeTestCard(stpictures::Kind::kSpectrum), {}},
		{"DegasLow", stpictures::MakeTestCard(stpictures::Kind::kDegasLow), {}},
		{"DegasHighCompressed",
			stpictures::MakeTestCard(stpictures::Kind::kDegasHighCompressed), {}},
		{"ShortNeochromeStart", Bytes(44, 0), {}},
		// The marks' bytes without their zeros.
		{"DotWithoutZeroFlags", [] { Bytes b(128, 'a'); b[44] = '.'; return b; }(), {}},
		{"SpWithoutZeroWord", [] { Bytes b(128, 0); b[0] = 'S'; b[1] = 'P'; b[3] = 1;
			return b; }(), {}},
	};
	for (const auto& f : files) {
		std::set<std::string> takenBy;
		for (const std::string& magick : magicks) {
			const MagickInfo* info = Info(magick);
			if (info->magick != nullptr && info->magick(f.file.data(), f.file.size()))
				takenBy.insert(magick);
		}
		EXPECT_EQ(takenBy, f.takenBy) << f.name;
	}
}

// The coder says it may be run on many threads at once, so MagickCore runs
// it so without a lock: every picture is still read exactly. (Named so that
// the ThreadSanitizer run picks it.)
using ImageMagickConcurrency = MagickCoreInProcess;
TEST_F(ImageMagickConcurrency, ReadsOnManyThreadsAtOnce)
{
	const fs::path dir = MakeTemporaryFolder("imagemagick-threads");
	ASSERT_FALSE(dir.empty());
	struct Picture {
		std::string magick;
		Bytes file;
		std::string rgb;  // translate's PPM pixels
		size_t width = 0;
		size_t height = 0;
	};
	std::vector<Picture> pictures;
	for (const testing_pictures::PictureKind& kind : AllKinds()) {
		Picture p;
		p.magick = kind.extension;
		std::transform(p.magick.begin(), p.magick.end(), p.magick.begin(), ::toupper);
		p.file = kind.file;
		WriteBytes(dir / ("card." + kind.extension), kind.file);
		const std::string ppm = TranslatePpm(dir / ("card." + kind.extension));
		std::istringstream header(ppm);
		std::string magic;
		int maxval = 0;
		header >> magic >> p.width >> p.height >> maxval;
		p.rgb = ppm.substr(ppm.size() - p.width * p.height * 3);
		ASSERT_TRUE(Info(p.magick) != nullptr) << p.magick;
		pictures.push_back(p);
	}
	fs::remove_all(dir);

	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 4; round++) {
				for (size_t i = 0; i < pictures.size(); i++) {
					const Picture& p = pictures[(i + size_t(t)) % pictures.size()];
					ImageInfo* info = AcquireImageInfo();
					CopyMagickString(info->magick, p.magick.c_str(), MaxTextExtent);
					ExceptionInfo* exception = AcquireExceptionInfo();
					Image* image = BlobToImage(info, p.file.data(), p.file.size(), exception);
					std::string rgb(p.width * p.height * 3, '\0');
					if (image == nullptr || image->columns != p.width || image->rows != p.height
							|| ExportImagePixels(image, 0, 0, p.width, p.height, "RGB", CharPixel,
								rgb.data(), exception) == MagickFalse
							|| rgb != p.rgb)
						wrong++;
					if (image != nullptr)
						DestroyImage(image);
					DestroyExceptionInfo(exception);
					DestroyImageInfo(info);
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
