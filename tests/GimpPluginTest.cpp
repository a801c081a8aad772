// The GIMP plug-in through GIMP itself, installed as the README says: the
// build is installed into a prefix of the test's own, and one gimp-console,
// with a fresh profile and a gimprc that adds the prefix's plug-in folder to
// GIMP's, loads every kind of picture (by its name, and by its mark where the
// format has one), exports each as PNG, makes each one's preview with the
// plug-in's thumbnail procedure, and fails on a damaged file. One GIMP for
// the whole table, since each start of GIMP takes seconds; the tests then
// look at what it made and said.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <TranslatorRoster.h>

#include "Kinds.h"
#include "RequiredEnvironment.h"
#include "PngDecode.h"
#include "Processes.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_pictures::AllKinds;
using testing_pictures::Bytes;

constexpr int kThumbnailSize = 128;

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

std::pair<int, std::string> RunProgram(const std::string& program,
	const std::vector<std::string>& arguments, const EnvironmentChanges& environment,
	double seconds = 60)
{
	ChildProcess child(program, arguments, environment);
	const std::optional<int> status = child.Wait(seconds);
	return {status.value_or(-1), child.Output()};
}

// One file GIMP opens: a picture of each kind named as a user's would be,
// a NEOchrome picture whose writer left the filename field empty (known by
// its name and size), and the two formats with a mark under a name that
// says nothing, which GIMP gives the plug-in by the mark alone. Each kind
// is previewed too (each call of a plug-in costs GIMP half a second).
struct Case {
	std::string name;
	std::string fileName;
	Bytes file;
	bool preview = false;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> Cases()
{
	std::vector<Case> cases;
	for (const testing_pictures::PictureKind& kind : AllKinds())
		cases.push_back({kind.name, "card." + kind.extension, kind.file, true});
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	cases.push_back({"NeochromeWithoutFileName", "NONAME.NEO",
		stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options)});
	cases.push_back({"NeochromeByItsMark", "neochrome.bin",
		stpictures::MakeTestCard(stpictures::Kind::kNeochrome)});
	cases.push_back({"SpectrumCompressedByItsMark", "spectrum.bin",
		stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed)});
	// A Degas picture whose second and third colours, black and blue, are the
	// mark of X window dumps (a long 7 at offset 4): named .pi1, it is ours.
	Bytes blue = stpictures::MakeTestCard(stpictures::Kind::kDegasLow);
	const uint8 words[] = {0x00, 0x00, 0x00, 0x07};
	std::copy(words, words + 4, blue.begin() + 4);
	cases.push_back({"DegasBearingAWindowDumpsMark", "blue.pi1", blue});
	return cases;
}

const char kDamagedFile[] = "damaged.pc1";

Bytes DamagedPicture()
{
	Bytes bytes = stpictures::MakeTestCard(stpictures::Kind::kDegasLowCompressed);
	bytes.resize(2000);
	return bytes;
}

// A string as Script-Fu reads it.
std::string Quoted(const std::string& text)
{
	std::string quoted = "\"";
	for (char c : text) {
		if (c == '"' || c == '\\')
			quoted += '\\';
		quoted += c;
	}
	return quoted + "\"";
}

// What each batch command prints (gimp-message, which the console sends to
// standard error as "script-fu-Warning: TEXT"): for a load, "loaded FILE"
// with the image's base type, the bytes of its colour map, its number of
// layers and the first one's name; for a preview, "preview FILE" with the
// full image's width, height, type and layers as the procedure returns them.
std::string LoadCommand(const fs::path& input, const fs::path& output)
{
	const std::string in = Quoted(input.string());
	const std::string out = Quoted(output.string());
	return "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " + in + " " + in + ")))"
		" (layers (gimp-image-get-layers image))"
		" (layer (aref (cadr layers) 0)))"
		" (gimp-message (string-append \"loaded \" " + Quoted(input.filename().string())
		+ " \" \" (number->string (car (gimp-image-base-type image)))"
		" \" \" (number->string (car (gimp-image-get-colormap image)))"
		" \" \" (number->string (car layers))"
		" \" \" (car (gimp-item-get-name layer))))"
		" (file-png-save2 RUN-NONINTERACTIVE image layer " + out + " " + out
		+ " 0 9 0 0 0 0 0 0 0)"
		" (gimp-image-delete image))";
}

std::string PreviewCommand(const fs::path& input, const fs::path& output)
{
	const std::string in = Quoted(input.string());
	const std::string out = Quoted(output.string());
	return "(let* ((values (file-atari-st-load-thumb " + in + " "
		+ std::to_string(kThumbnailSize) + "))"
		" (image (car values))"
		" (layer (car (gimp-image-get-active-layer image))))"
		" (gimp-message (string-append \"preview \" " + Quoted(input.filename().string())
		+ " \" \" (number->string (list-ref values 1))"
		" \" \" (number->string (list-ref values 2))"
		" \" \" (number->string (list-ref values 3))"
		" \" \" (number->string (list-ref values 4))))"
		" (file-png-save2 RUN-NONINTERACTIVE image layer " + out + " " + out
		+ " 0 9 0 0 0 0 0 0 0)"
		" (gimp-image-delete image))";
}

// The one run of GIMP, made before the first test: the prefix, the files,
// and GIMP's exit status and every line it wrote.
class GimpRun : public RequiredEnvironment {
public:
	void Prepare() override
	{
		fDir = MakeTemporaryFolder("gimp-test");
		ASSERT_FALSE(fDir.empty());
		ASSERT_TRUE(fs::exists(GIMP_CONSOLE))
			<< GIMP_CONSOLE << " is missing (Debian: gimp)";
		const char* build = std::getenv("TRANSLATOR_BUILD_DIR");
		ASSERT_NE(build, nullptr) << "run through ctest";
		const fs::path prefix = fDir / "prefix with space";
		auto [status, text] = RunProgram(CMAKE_COMMAND_PATH,
			{"--install", fs::absolute(build).string(), "--prefix", prefix.string()}, {});
		ASSERT_EQ(status, 0) << text;

		const fs::path gimprc = fDir / "gimprc";
		std::ofstream(gimprc) << "(plug-in-path "
			<< Quoted((prefix / GIMP_PLUG_INS_INSTALL_DIR).string()
				+ ":${gimp_plug_in_dir}/plug-ins")
			<< ")\n";
		std::vector<std::string> arguments = {"-i", "-n", "-d", "-f", "-c",
			"--gimprc=" + gimprc.string()};
		for (const Case& c : Cases()) {
			WriteBytes(fDir / c.fileName, c.file);
			arguments.insert(arguments.end(), {"-b", LoadCommand(fDir / c.fileName,
				Output(c.fileName))});
			if (c.preview) {
				arguments.insert(arguments.end(), {"-b", PreviewCommand(fDir / c.fileName,
					Preview(c.fileName))});
			}
		}
		WriteBytes(fDir / kDamagedFile, DamagedPicture());
		const std::string damaged = Quoted((fDir / kDamagedFile).string());
		arguments.insert(arguments.end(), {"-b", "(gimp-file-load RUN-NONINTERACTIVE "
			+ damaged + " " + damaged + ")", "-b", "(gimp-quit 0)"});

		// A profile, caches and settings of the run's own, never the user's;
		// no folder of add-ons named, so that the installed plug-in finds
		// the installed ones.
		EnvironmentChanges environment;
		environment["GIMP2_DIRECTORY"] = (fDir / "profile").string();
		environment["XDG_CONFIG_HOME"] = (fDir / "config").string();
		environment["XDG_CACHE_HOME"] = (fDir / "cache").string();
		environment["XDG_DATA_HOME"] = (fDir / "data").string();
		environment[B_TRANSLATORS_ENVIRONMENT] = std::nullopt;
		environment["DISPLAY"] = std::nullopt;
		// Under AddressSanitizer the plug-in is checked for every fault but
		// leaks: libgimp has GEGL load its operation modules into every
		// plug-in, whose start-up leaks a few hundred bytes, and unload them
		// before the leak check, which then cannot tell whose they are.
		if (const char* options = std::getenv("ASAN_OPTIONS"))
			environment["ASAN_OPTIONS"] = std::string(options) + ":detect_leaks=0";
		std::tie(fStatus, fOutput) = RunProgram(GIMP_CONSOLE, arguments, environment, 600);
		fPluginRc = ReadBytes(fDir / "profile/pluginrc");
	}

	void TearDown() override
	{
		if (!fDir.empty())
			fs::remove_all(fDir);
	}

	fs::path Output(const std::string& fileName) const { return fDir / (fileName + ".png"); }
	fs::path Preview(const std::string& fileName) const
	{
		return fDir / (fileName + ".preview.png");
	}
	const fs::path& Dir() const { return fDir; }
	int Status() const { return fStatus; }
	const std::string& Text() const { return fOutput; }
	std::string PluginRc() const { return std::string(fPluginRc.begin(), fPluginRc.end()); }

	// The lines GIMP wrote, without the ones every batch command ends with.
	std::vector<std::string> Lines() const
	{
		std::vector<std::string> lines;
		std::istringstream in(fOutput);
		for (std::string line; std::getline(in, line);) {
			if (!line.empty() && line != "batch command executed successfully")
				lines.push_back(line);
		}
		return lines;
	}

	// The words after "script-fu-Warning: WHAT FILE ", or none.
	std::vector<std::string> Said(const std::string& what, const std::string& fileName) const
	{
		const std::string start = "script-fu-Warning: " + what + " " + fileName + " ";
		for (const std::string& line : Lines()) {
			if (line.rfind(start, 0) != 0)
				continue;
			std::istringstream words(line.substr(start.size()));
			std::vector<std::string> said;
			for (std::string word; words >> word;)
				said.push_back(word);
			return said;
		}
		return {};
	}

private:
	fs::path fDir;
	int fStatus = -1;
	std::string fOutput;
	Bytes fPluginRc;
};

GimpRun* const gGimp = static_cast<GimpRun*>(
	testing::AddGlobalTestEnvironment(new GimpRun));

// What translate makes of `input`: its PNG (indexed when the picture has at
// most 256 colours), and its thumbnail.
DecodedPng TranslatePng(const fs::path& input, const std::vector<std::string>& options = {})
{
	const fs::path output = input.string() + ".translate.png";
	std::vector<std::string> arguments = options;
	arguments.insert(arguments.end(), {input.string(), output.string()});
	const auto [status, text] = RunProgram(TRANSLATE_PROGRAM, arguments, {});
	EXPECT_EQ(status, 0) << text;
	const DecodedPng png = DecodePng(ReadBytes(output));
	fs::remove(output);
	return png;
}

class GimpKinds : public testing::TestWithParam<Case> {};

// The image has exactly translate's pixels, one layer named after the file,
// and is indexed with translate's palette size when translate's PNG is; the
// preview is translate's thumbnail, with the whole image's size and type.
TEST_P(GimpKinds, OpensExportsAndPreviewsWithTranslatesPixels)
{
	const Case& c = GetParam();
	const fs::path input = gGimp->Dir() / c.fileName;
	const DecodedPng expected = TranslatePng(input);
	ASSERT_TRUE(expected.ok);
	const bool indexed = expected.colourType == SPNG_COLOR_TYPE_INDEXED;

	const std::vector<std::string> loaded = gGimp->Said("loaded", c.fileName);
	ASSERT_EQ(loaded.size(), 4u) << gGimp->Text();
	// GIMP's base types: RGB 0, indexed 2.
	EXPECT_EQ(loaded[0], indexed ? "2" : "0");
	EXPECT_EQ(loaded[1], std::to_string(indexed ? 3 * expected.paletteSize : 0));
	EXPECT_EQ(loaded[2], "1");
	EXPECT_EQ(loaded[3], c.fileName);
	const DecodedPng exported = DecodePng(ReadBytes(gGimp->Output(c.fileName)));
	ASSERT_TRUE(exported.ok);
	EXPECT_EQ(exported.width, expected.width);
	EXPECT_EQ(exported.height, expected.height);
	EXPECT_TRUE(exported.rgb == expected.rgb);
	if (!c.preview)
		return;

	const std::vector<std::string> preview = gGimp->Said("preview", c.fileName);
	ASSERT_EQ(preview.size(), 4u) << gGimp->Text();
	// GIMP's image types: RGB 0, indexed 4.
	EXPECT_EQ(preview, (std::vector<std::string>{std::to_string(expected.width),
		std::to_string(expected.height), indexed ? "4" : "0", "1"}));
	const DecodedPng thumbnail = TranslatePng(input,
		{"--thumbnail", std::to_string(kThumbnailSize)});
	const DecodedPng previewed = DecodePng(ReadBytes(gGimp->Preview(c.fileName)));
	ASSERT_TRUE(previewed.ok);
	EXPECT_EQ(previewed.width, thumbnail.width);
	EXPECT_EQ(previewed.height, thumbnail.height);
	EXPECT_TRUE(previewed.rgb == thumbnail.rgb);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GimpKinds, testing::ValuesIn(Cases()),
	[](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The damaged file fails with the roster's reason, and GIMP says nothing
// else: no word from the plug-in, no crash, no leak report, no warning.
TEST(Gimp, FailsOnADamagedFileWithTheRostersReasonAndSaysNothingElse)
{
	const Bytes bytes = DamagedPicture();
	BMemoryIO in(static_cast<const void*>(bytes.data()), bytes.size());
	BMallocIO stream;
	translated_picture picture;
	std::string reason;
	ASSERT_NE(BTranslatorRoster::Default()->TranslatePicture(&in, kDamagedFile, &stream,
		&picture, &reason), B_OK);

	EXPECT_EQ(gGimp->Status(), 0) << gGimp->Text();
	const std::vector<std::string> expected = {
		"GIMP-Error: Calling error for procedure 'gimp-file-load':",
		reason,
		"batch command experienced an execution error:",
		"Error: Procedure execution of gimp-file-load failed: " + reason + " ",
	};
	std::vector<std::string> rest;
	for (const std::string& line : gGimp->Lines()) {
		if (line.rfind("script-fu-Warning: loaded ", 0) != 0
				&& line.rfind("script-fu-Warning: preview ", 0) != 0)
			rest.push_back(line);
	}
	EXPECT_EQ(rest, expected) << gGimp->Text();
}

// What GIMP keeps of the plug-in's registration: a load procedure for the
// nine extensions and three MIME types without marks (GIMP offers a file by
// its extension first only to those), a second for the marks of NEOchrome
// and of compressed Spectrum 512 pictures as GIMP tests them, and the
// thumbnail procedure beside both.
TEST(Gimp, RegistersTheExtensionsAndTheMarksWithTheirPreview)
{
	const std::string rc = gGimp->PluginRc();
	auto registration = [&](const std::string& procedure) {
		const size_t at = rc.find("(proc-def \"" + procedure + "\"");
		return at == std::string::npos ? std::string()
			: rc.substr(at, rc.find("(proc-arg", at) - at);
	};
	// The items of "(KEY "A,B,...")", as a set; for magics, each group of
	// tests joined by '&' is one item.
	auto items = [](const std::string& text, const std::string& key) {
		std::set<std::string> set;
		const size_t at = text.find("(" + key + " \"");
		if (at == std::string::npos)
			return set;
		const size_t start = at + key.size() + 3;
		std::istringstream list(text.substr(start, text.find('"', start) - start));
		std::string item;
		int field = 0;
		bool joined = false;
		for (std::string part; std::getline(list, part, ',');) {
			item += (item.empty() ? "" : ",") + part;
			if (key == "magics") {
				// "offset,type,value"; an offset with '&' joins the next test.
				if (field == 0)
					joined = part.find('&') != std::string::npos;
				if (++field < 3)
					continue;
				field = 0;
				if (joined)
					continue;
			}
			set.insert(item);
			item.clear();
		}
		return set;
	};
	const std::string load = registration("file-atari-st-load");
	const std::string marked = registration("file-atari-st-load-marked");
	EXPECT_EQ(items(load, "extensions"), (std::set<std::string>{"neo", "pi1", "pi2", "pi3",
		"pc1", "pc2", "pc3", "spu", "spc"})) << load;
	EXPECT_EQ(items(load, "mime-types"), (std::set<std::string>{"image/x-neochrome",
		"image/x-degas", "image/x-spectrum512"})) << load;
	EXPECT_EQ(items(load, "magics"), std::set<std::string>{}) << load;
	EXPECT_EQ(items(marked, "magics"), (std::set<std::string>{
		"0&,long,0,44,string,.", "0&,string,SP,2&,long,0,8,short,0"})) << marked;
	EXPECT_EQ(items(marked, "extensions"), std::set<std::string>{}) << marked;
	for (const std::string& procedure : {load, marked}) {
		EXPECT_NE(procedure.find("(thumb-loader \"file-atari-st-load-thumb\")"),
			std::string::npos) << procedure;
	}
}

}  // namespace
