// The gdk-pixbuf loader module, used as a GTK program uses it: through
// gdk-pixbuf's public API only. The loaders cache is made by the stock
// gdk-pixbuf-query-loaders for the built module, and the MIME database is
// compiled from the project's package into a folder of the test's own, so
// that gdk-pixbuf chooses the module by file name and content as it does on a
// desktop.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <TranslatorRoster.h>

#include "AreaAverage.h"
#include "FailingAllocator.h"
#include "Kinds.h"
#include "RequiredEnvironment.h"
#include "PngDecode.h"
#include "Processes.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

// GLib is not built for ThreadSanitizer, and its locks (GMutex, the slice
// allocator's per-thread caches behind every GObject such as a pixbuf) wait
// on futexes directly, which ThreadSanitizer cannot see: the frees and copies
// that GLib and gdk-pixbuf make of blocks handed between threads are reported
// without a stack of ours. Only the calls those libraries make themselves are
// passed over; every access of our own code is still checked.
extern "C" const char* __tsan_default_suppressions()
{
	return "race:g_slice_\n"
		"called_from_lib:libglib-2.0.so.0\n"
		"called_from_lib:libgobject-2.0.so.0\n"
		"called_from_lib:libgdk_pixbuf-2.0.so.0\n";
}

// The tests take standard error to see that nothing reaches it; a
// sanitizer's report goes to standard output instead, so that it is seen.
extern "C" const char* __asan_default_options() { return "log_path=stdout"; }
extern "C" const char* __tsan_default_options() { return "log_path=stdout"; }
extern "C" const char* __ubsan_default_options() { return "log_path=stdout"; }

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;
using testing_pictures::PictureKind;

// The build's three modules, one for each format.
std::vector<std::string> Modules()
{
	std::vector<std::string> modules;
	const std::string list = GDK_PIXBUF_MODULES;
	for (size_t start = 0; start <= list.size();) {
		const size_t end = std::min(list.find(':', start), list.size());
		modules.push_back(list.substr(start, end - start));
		start = end + 1;
	}
	return modules;
}

// The name of the format whose module reads files called `extension`.
std::string FormatNameFor(const std::string& extension)
{
	if (extension == "neo")
		return "atari-st-neochrome";
	if (extension == "spu" || extension == "spc")
		return "atari-st-spectrum512";
	return "atari-st-degas";
}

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

// The environment of the tools the tests start: under AddressSanitizer a
// stock program can load the instrumented module only with the sanitizer's
// run-time loaded first, and the leaks of a stock program are not ours.
EnvironmentChanges ToolEnvironment()
{
	EnvironmentChanges changes;
	if (std::string(GDK_TEST_PRELOAD).size() > 0) {
		changes["LD_PRELOAD"] = GDK_TEST_PRELOAD;
		changes["ASAN_OPTIONS"] = "detect_leaks=0";
	}
	return changes;
}

// Runs a tool to its end: its exit status, and what it wrote.
std::pair<int, std::string> RunTool(const std::string& tool, const std::vector<std::string>& arguments,
	EnvironmentChanges environment = ToolEnvironment())
{
	ChildProcess child(tool, arguments, environment);
	const std::optional<int> status = child.Wait(60);
	return {status.value_or(-1), child.Output()};
}

// Every message that GLib would log, kept instead of written to standard
// error: the module must log none.
std::mutex gLogLock;
std::vector<std::string> gLog;

GLogWriterOutput KeepLogMessage(GLogLevelFlags, const GLogField* fields, gsize count, gpointer)
{
	std::string text;
	for (gsize i = 0; i < count; i++) {
		if (std::string(fields[i].key) == "MESSAGE" && fields[i].length < 0)
			text = static_cast<const char*>(fields[i].value);
	}
	std::lock_guard<std::mutex> lock(gLogLock);
	gLog.push_back(text);
	return G_LOG_WRITER_HANDLED;
}

// The desktop of the tests: the loaders cache and the MIME database, named
// by the variables gdk-pixbuf and GIO read before their first use.
class GdkPixbufDesktop : public RequiredEnvironment {
public:
	void Prepare() override
	{
		fDir = MakeTemporaryFolder("gdk-pixbuf-test");
		ASSERT_FALSE(fDir.empty());

		ASSERT_TRUE(fs::exists(GDK_PIXBUF_QUERY_LOADERS))
			<< GDK_PIXBUF_QUERY_LOADERS << " is missing (Debian: libgdk-pixbuf-2.0-0)";
		ASSERT_TRUE(fs::exists(UPDATE_MIME_DATABASE))
			<< "update-mime-database is missing (Debian: shared-mime-info)";
		const std::string cache = fDir / "loaders.cache";
		EnvironmentChanges environment = ToolEnvironment();
		environment["GDK_PIXBUF_MODULE_FILE"] = cache;
		std::vector<std::string> arguments = Modules();
		arguments.insert(arguments.begin(), "--update-cache");
		auto [status, output] = RunTool(GDK_PIXBUF_QUERY_LOADERS, arguments, environment);
		ASSERT_EQ(status, 0) << output;
		ASSERT_EQ(output, "");

		const fs::path packages = fDir / "data/mime/packages";
		fs::create_directories(packages);
		fs::copy_file(MIME_PACKAGE, packages / fs::path(MIME_PACKAGE).filename());
		std::tie(status, output) = RunTool(UPDATE_MIME_DATABASE, {(fDir / "data/mime").string()});
		ASSERT_EQ(status, 0) << output;

		setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
		setenv("XDG_DATA_HOME", (fDir / "data").c_str(), 1);
		setenv("XDG_DATA_DIRS", "/usr/share", 1);
		g_log_set_writer_func(KeepLogMessage, nullptr, nullptr);
	}

	void TearDown() override { fs::remove_all(fDir); }

private:
	fs::path fDir;
};

testing::Environment* const gDesktop = testing::AddGlobalTestEnvironment(new GdkPixbufDesktop);

struct PixbufUnref {
	void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct ErrorFree {
	void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// A picture as RGB rows without padding.
struct Rgb {
	int width = 0;
	int height = 0;
	Bytes pixels;

	bool operator==(const Rgb&) const = default;
};

// The pixels of a pixbuf, which must be 8-bit RGB without alpha.
Rgb PixelsOf(GdkPixbuf* pixbuf)
{
	Rgb rgb;
	EXPECT_EQ(gdk_pixbuf_get_colorspace(pixbuf), GDK_COLORSPACE_RGB);
	EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
	EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
	if (gdk_pixbuf_get_n_channels(pixbuf) != 3) {
		ADD_FAILURE() << gdk_pixbuf_get_n_channels(pixbuf) << " channels";
		return rgb;
	}
	rgb.width = gdk_pixbuf_get_width(pixbuf);
	rgb.height = gdk_pixbuf_get_height(pixbuf);
	const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
	const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
	for (int y = 0; y < rgb.height; y++) {
		const guchar* row = pixels + size_t(y) * rowstride;
		rgb.pixels.insert(rgb.pixels.end(), row, row + size_t(rgb.width) * 3);
	}
	return rgb;
}

// What the built stconvert makes of `input`: its bitmap stream, as RGB.
Rgb PixelsOfTranslate(const fs::path& input)
{
	Rgb rgb;
	const fs::path output = input.string() + ".bits";
	const auto [status, text] = RunTool(TRANSLATE_PROGRAM,
		{"--to", "bits", input.string(), output.string()}, {});
	EXPECT_EQ(status, 0) << text;
	const Bytes stream = ReadBytes(output);
	translated_picture picture;
	const char* why = nullptr;
	if (ParseBitmapStream(stream.data(), stream.size(), &picture, &why) != B_OK) {
		ADD_FAILURE() << input << ": " << why;
		return rgb;
	}
	rgb.width = picture.width;
	rgb.height = picture.height;
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* pixel = picture.Row(y);
		for (int32 x = 0; x < picture.width; x++, pixel += 4)
			rgb.pixels.insert(rgb.pixels.end(), {pixel[2], pixel[1], pixel[0]});
	}
	return rgb;
}

// The roster's own word on `bytes` named `name`: its status and reason.
std::pair<status_t, std::string> RosterSays(const Bytes& bytes, const char* name)
{
	BMemoryIO in(static_cast<const void*>(bytes.data()), bytes.size());
	BMallocIO stream;
	translated_picture picture;
	std::string reason;
	const status_t status = BTranslatorRoster::Default()->TranslatePicture(&in, name,
		&stream, &picture, &reason);
	return {status, reason};
}

// One incremental load, as a program runs it: a loader for the MIME type
// that the file's name and first bytes give (with no name, a loader told no
// type, which gdk-pixbuf gives the module that the first bytes call for), fed
// `chunk` bytes at a time,
// stopping at the first write that fails. It records the callbacks.
struct IncrementalLoad {
	Pixbuf pixbuf;
	Error error;
	std::string format;
	std::vector<std::string> events;
	bool updatedAll = false;
};

IncrementalLoad LoadInChunks(const std::string& name, const Bytes& bytes, size_t chunk)
{
	IncrementalLoad load;
	GError* error = nullptr;
	GdkPixbufLoader* loader = nullptr;
	if (name.empty()) {
		loader = gdk_pixbuf_loader_new();
	} else {
		gchar* type = g_content_type_guess(name.c_str(), bytes.data(), bytes.size(), nullptr);
		gchar* mime = g_content_type_get_mime_type(type);
		loader = gdk_pixbuf_loader_new_with_mime_type(mime, &error);
		g_free(mime);
		g_free(type);
	}
	if (loader == nullptr) {
		load.error.reset(error);
		return load;
	}
	g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, gint width,
		gint height, gpointer data) {
			static_cast<IncrementalLoad*>(data)->events.push_back(
				"size " + std::to_string(width) + "x" + std::to_string(height));
		}), &load);
	g_signal_connect(loader, "area-prepared", G_CALLBACK(+[](GdkPixbufLoader*, gpointer data) {
			static_cast<IncrementalLoad*>(data)->events.push_back("prepared");
		}), &load);
	g_signal_connect(loader, "area-updated", G_CALLBACK(+[](GdkPixbufLoader* loader, gint x,
		gint y, gint width, gint height, gpointer data) {
			GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
			IncrementalLoad* load = static_cast<IncrementalLoad*>(data);
			load->updatedAll = load->updatedAll || (x == 0 && y == 0
				&& width == gdk_pixbuf_get_width(pixbuf)
				&& height == gdk_pixbuf_get_height(pixbuf));
		}), &load);

	bool written = true;
	for (size_t at = 0; written && at < bytes.size(); at += chunk) {
		written = gdk_pixbuf_loader_write(loader, bytes.data() + at,
			std::min(chunk, bytes.size() - at), &error);
	}
	if (written && !gdk_pixbuf_loader_close(loader, &error))
		written = false;
	if (!written) {
		EXPECT_NE(error, nullptr) << "failed without an error";
		load.error.reset(error);
		gdk_pixbuf_loader_close(loader, nullptr);
	}
	if (GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader)) {
		gchar* name = gdk_pixbuf_format_get_name(format);
		load.format = name;
		g_free(name);
	}
	if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
		load.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
	g_object_unref(loader);
	return load;
}

// Every test checks that nothing reached standard error, nor GLib's log.
class GdkPixbufTest : public TemporaryFolderTest {
protected:
	void SetUp() override
	{
		TemporaryFolderTest::SetUp();
		fflush(stderr);
		fSavedError = dup(2);
		const int file = open((fDir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(file, 2);
		close(file);
		std::lock_guard<std::mutex> lock(gLogLock);
		gLog.clear();
	}

	void TearDown() override
	{
		fflush(stderr);
		dup2(fSavedError, 2);
		close(fSavedError);
		const Bytes written = ReadBytes(fDir / "stderr");
		EXPECT_EQ(std::string(written.begin(), written.end()), "") << "on standard error";
		{
			std::lock_guard<std::mutex> lock(gLogLock);
			for (const std::string& message : gLog)
				ADD_FAILURE() << "logged: " << message;
		}
		TemporaryFolderTest::TearDown();
	}

	fs::path Write(const std::string& name, const Bytes& bytes)
	{
		WriteBytes(fDir / name, bytes);
		return fDir / name;
	}

	int fSavedError = -1;
};

std::string FileName(const PictureKind& kind)
{
	return "card." + kind.extension;
}

// Each module registers its format alone, read-only and thread-safe: its
// MIME type, its extensions, and a signature of every kind's mark, a certain
// one above a mark that only tells the kinds of its format apart.
TEST_F(GdkPixbufTest, RegistersEachFormatInAModuleOfItsOwn)
{
	struct Expected {
		std::string name;
		std::string description;
		std::set<std::string> mimeTypes;
		std::set<std::string> extensions;
		std::vector<std::string> patterns;  // the start of each line: prefix, mask, relevance
	};
	const std::vector<Expected> expected = {
		{"atari-st-degas", "Degas pictures (Atari ST)", {"image/x-degas"},
			{"pi1", "pi2", "pi3", "pc1", "pc2", "pc3"},
			{"\"xx\" \"zz\" 10", "\"x\\001\" \"z \" 10", "\"x\\002\" \"z \" 10",
				"\"\\200x\" \" z\" 10", "\"\\200\\001\" \"  \" 10",
				"\"\\200\\002\" \"  \" 10"}},
		{"atari-st-neochrome", "NEOchrome pictures (Atari ST)", {"image/x-neochrome"},
			{"neo"}, {"\"xxxx" + std::string(40, 'x') + ".\" \"zzzz" + std::string(40, 'x')
				+ " \" 80"}},
		{"atari-st-spectrum512", "Spectrum 512 pictures (Atari ST)",
			{"image/x-spectrum512"}, {"spu", "spc"},
			{"\"" + std::string(160, 'x') + "\" \"" + std::string(160, 'z') + "\" 10",
				"\"SPxxxxxxxx\" \"  zzzzxxzz\" 80"}},
	};
	auto strings = [](gchar** list) {
		std::set<std::string> set(list, list + g_strv_length(list));
		g_strfreev(list);
		return set;
	};
	GSList* formats = gdk_pixbuf_get_formats();
	for (const Expected& format : expected) {
		SCOPED_TRACE(format.name);
		GdkPixbufFormat* ours = nullptr;
		for (GSList* f = formats; f != nullptr; f = f->next) {
			GdkPixbufFormat* candidate = static_cast<GdkPixbufFormat*>(f->data);
			gchar* name = gdk_pixbuf_format_get_name(candidate);
			if (std::string(name) == format.name)
				ours = candidate;
			g_free(name);
		}
		ASSERT_NE(ours, nullptr);
		EXPECT_EQ(strings(gdk_pixbuf_format_get_mime_types(ours)), format.mimeTypes);
		EXPECT_EQ(strings(gdk_pixbuf_format_get_extensions(ours)), format.extensions);
		EXPECT_FALSE(gdk_pixbuf_format_is_writable(ours));
		gchar* license = gdk_pixbuf_format_get_license(ours);
		EXPECT_STREQ(license, "MIT");
		g_free(license);
		EXPECT_FALSE(gdk_pixbuf_format_is_disabled(ours));
	}
	g_slist_free(formats);

	// The loaders cache, module by module (a blank line between them): the
	// path, the format line, the MIME types, the extensions, then one line
	// of prefix, mask and relevance for each pattern of the signature.
	std::ifstream cache(std::getenv("GDK_PIXBUF_MODULE_FILE"));
	std::vector<std::vector<std::string>> blocks(1);
	for (std::string line; std::getline(cache, line);) {
		if (line.empty()) {
			if (!blocks.back().empty())
				blocks.emplace_back();
		} else if (line[0] != '#') {
			blocks.back().push_back(line);
		}
	}
	if (blocks.back().empty())
		blocks.pop_back();
	ASSERT_EQ(blocks.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE(expected[i].name);
		const std::string file = "libpixbufloader-" + expected[i].name + ".so";
		auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& lines) {
			return lines[0].size() > file.size() + 1
				&& lines[0].compare(lines[0].size() - file.size() - 1, file.size(), file) == 0;
		});
		ASSERT_NE(block, blocks.end());
		const std::vector<std::string>& lines = *block;
		ASSERT_EQ(lines.size(), 4 + expected[i].patterns.size());
		// Flags 4: thread-safe only, neither writable nor scalable.
		EXPECT_EQ(lines[1], "\"" + expected[i].name + "\" 4 \"gdk-pixbuf\" \""
			+ expected[i].description + "\" \"MIT\"");
		for (size_t p = 0; p < expected[i].patterns.size(); p++)
			EXPECT_EQ(lines[4 + p], expected[i].patterns[p]);
	}
}

class GdkPixbufKinds : public GdkPixbufTest,
	public testing::WithParamInterface<PictureKind> {};

TEST_P(GdkPixbufKinds, OpensFromAFileWithThePixelsOfTranslate)
{
	const PictureKind& kind = GetParam();
	const fs::path path = Write(FileName(kind), kind.file);
	GError* error = nullptr;
	Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
	ASSERT_NE(pixbuf, nullptr) << error->message;
	const Rgb expected = PixelsOfTranslate(path);
	EXPECT_EQ(size_t(expected.width) * expected.height * 4 + 32, kind.streamSize);
	EXPECT_TRUE(PixelsOf(pixbuf.get()) == expected);

	int width = 0;
	int height = 0;
	GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
	ASSERT_NE(format, nullptr);
	gchar* name = gdk_pixbuf_format_get_name(format);
	EXPECT_EQ(std::string(name), FormatNameFor(kind.extension));
	g_free(name);
	EXPECT_EQ(width, expected.width);
	EXPECT_EQ(height, expected.height);
}

TEST_P(GdkPixbufKinds, LoadsFromChunksOfAnySize)
{
	const PictureKind& kind = GetParam();
	const Rgb expected = PixelsOfTranslate(Write(FileName(kind), kind.file));
	const std::vector<std::string> events = {
		"size " + std::to_string(expected.width) + "x" + std::to_string(expected.height),
		"prepared"};
	// One byte, an odd size that splits header fields, a page, and the whole
	// file.
	for (size_t chunk : {size_t(1), size_t(7), size_t(4096), kind.file.size()}) {
		SCOPED_TRACE("chunks of " + std::to_string(chunk));
		const IncrementalLoad load = LoadInChunks(FileName(kind), kind.file, chunk);
		ASSERT_EQ(load.error, nullptr) << load.error->message;
		EXPECT_EQ(load.format, FormatNameFor(kind.extension));
		EXPECT_EQ(load.events, events);
		EXPECT_TRUE(load.updatedAll);
		ASSERT_NE(load.pixbuf, nullptr);
		EXPECT_TRUE(PixelsOf(load.pixbuf.get()) == expected);
	}
}

TEST_P(GdkPixbufKinds, ThumbnailerMakesAThumbnailOf128)
{
	const PictureKind& kind = GetParam();
	ASSERT_TRUE(fs::exists(GDK_PIXBUF_THUMBNAILER))
		<< "gdk-pixbuf-thumbnailer is missing (Debian: libgdk-pixbuf2.0-bin)";
	const fs::path input = Write(FileName(kind), kind.file);
	const fs::path output = fDir / "thumbnail.png";
	const auto [status, text] = RunTool(GDK_PIXBUF_THUMBNAILER,
		{"-s", "128", input.string(), output.string()});
	ASSERT_EQ(status, 0) << text;
	EXPECT_EQ(text, "");
	const DecodedPng png = DecodePng(ReadBytes(output));
	ASSERT_TRUE(png.ok);
	// Every kind is 8 by 5 on the screen (320 × 199 rounds to 128 × 80 too).
	EXPECT_EQ(png.width, 128u);
	EXPECT_EQ(png.height, 80u);
}

// The stock thumbnailer in a process of its own runs the module that links
// the platform in (in this test's process, which has the platform library
// loaded, the module hands over to its shared build). Asked for a smaller
// size, the module makes it itself: the thumbnail of every kind has the size
// of the thumbnail of the picture stored as PNG, and each byte is within a
// level of the picture's exact area average. gdk-pixbuf's own reduction is
// that average with its weights in sixteenths of a pixel, exact where the
// old pixels a new one covers are a whole number of sixteenths (every kind
// but Spectrum 512's 199 lines): there the thumbnail is within a level of
// the PNG's, which gdk-pixbuf rounds up where the module rounds to nearest.
TEST_P(GdkPixbufKinds, ThumbnailIsTheAreaAverageOfThePicture)
{
	const PictureKind& kind = GetParam();
	const fs::path input = Write(FileName(kind), kind.file);
	const fs::path png = fDir / "picture.png";
	auto [status, text] = RunTool(TRANSLATE_PROGRAM, {input.string(), png.string()}, {});
	ASSERT_EQ(status, 0) << text;
	std::vector<DecodedPng> thumbnails;
	for (const fs::path& picture : {input, png}) {
		const fs::path output = fDir / "thumbnail.png";
		std::tie(status, text) = RunTool(GDK_PIXBUF_THUMBNAILER,
			{"-s", "256", picture.string(), output.string()});
		ASSERT_EQ(status, 0) << picture << ": " << text;
		thumbnails.push_back(DecodePng(ReadBytes(output)));
		ASSERT_TRUE(thumbnails.back().ok) << picture;
		fs::remove(output);
	}
	const DecodedPng& ours = thumbnails[0];
	const DecodedPng& pngs = thumbnails[1];
	ASSERT_EQ(ours.width, pngs.width);
	ASSERT_EQ(ours.height, pngs.height);
	ASSERT_EQ(ours.rgb.size(), pngs.rgb.size());
	const Rgb whole = PixelsOfTranslate(input);
	ASSERT_LT(int(ours.width), whole.width);
	const std::vector<double> exact = AreaAverage(whole.pixels, whole.width, whole.height,
		int32_t(ours.width), int32_t(ours.height));
	ASSERT_EQ(exact.size(), ours.rgb.size());
	const bool sixteenths = (whole.width * 16) % int(ours.width) == 0
		&& (whole.height * 16) % int(ours.height) == 0;
	for (size_t i = 0; i < ours.rgb.size(); i++) {
		ASSERT_LE(std::abs(ours.rgb[i] - exact[i]), 1.0) << "byte " << i;
		if (sixteenths) {
			ASSERT_LE(std::abs(int(ours.rgb[i]) - int(pngs.rgb[i])), 1) << "byte " << i;
		}
	}
}

// Without a name (GTK 4's textures, a GInputStream, a loader given no
// type), gdk-pixbuf chooses the module by the content alone: every kind opens
// so, whole or fed in chunks.
TEST_P(GdkPixbufKinds, OpensFromAStreamWithoutAName)
{
	const PictureKind& kind = GetParam();
	const Rgb expected = PixelsOfTranslate(Write(FileName(kind), kind.file));
	GInputStream* stream = g_memory_input_stream_new_from_data(kind.file.data(),
		gssize(kind.file.size()), nullptr);
	GError* error = nullptr;
	Pixbuf pixbuf(gdk_pixbuf_new_from_stream(stream, nullptr, &error));
	g_object_unref(stream);
	ASSERT_NE(pixbuf, nullptr) << error->message;
	EXPECT_TRUE(PixelsOf(pixbuf.get()) == expected);

	for (size_t chunk : {size_t(7), kind.file.size()}) {
		SCOPED_TRACE("chunks of " + std::to_string(chunk));
		const IncrementalLoad load = LoadInChunks("", kind.file, chunk);
		ASSERT_EQ(load.error, nullptr) << load.error->message;
		ASSERT_NE(load.pixbuf, nullptr);
		EXPECT_TRUE(PixelsOf(load.pixbuf.get()) == expected);
	}
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GdkPixbufKinds, testing::ValuesIn(AllKinds()),
	[](const testing::TestParamInfo<PictureKind>& info) { return info.param.name; });

// Files that must give an error, by both ways of loading, with the error
// code that the roster's status calls for and the roster's reason.
struct Refused {
	std::string name;
	std::string fileName;
	Bytes bytes;
	GdkPixbufError code;
	std::string ownReason;  // where the module, not the roster, gives it
};

std::vector<Refused> RefusedFiles()
{
	using stpictures::Kind;
	auto cut = [](Kind kind, size_t length) {
		Bytes bytes = stpictures::MakeTestCard(kind);
		bytes.resize(length);
		return bytes;
	};
	Bytes text(32034, 'a');
	Bytes tooLong = stpictures::MakeTestCard(Kind::kSpectrumCompressed);
	tooLong.resize(size_t(BTranslatorRoster::LargestSource()) + 1, 0x55);
	std::vector<Refused> files = {
		{"DamagedSpectrum", "damaged.spc", cut(Kind::kSpectrumCompressed, 2000),
			GDK_PIXBUF_ERROR_CORRUPT_IMAGE, ""},
		// Its runs do not fill the image: not taken for a Degas picture.
		{"TruncatedDegas", "damaged.pc1", cut(Kind::kDegasLowCompressed, 2000),
			GDK_PIXBUF_ERROR_UNKNOWN_TYPE, ""},
		{"TextNamedAsDegas", "notes.pi1", text, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, ""},
		{"TruncatedNeochrome", "short.neo", cut(Kind::kNeochrome, 32127),
			GDK_PIXBUF_ERROR_CORRUPT_IMAGE, ""},
		{"LongerThanAnyPicture", "long.spc", tooLong, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
			"not a picture any add-on reads: longer than "
				+ std::to_string(BTranslatorRoster::LargestSource()) + " bytes"},
	};
	// Every kind cut in half: damaged where the format tells it from a
	// foreign file (a certain mark), else no picture of ours: a compressed
	// Degas picture whose runs stop short is refused like any other file.
	for (const PictureKind& kind : AllKinds()) {
		const bool told = kind.extension == "neo" || kind.extension == "spc";
		Bytes half = kind.file;
		half.resize(half.size() / 2);
		files.push_back({"Half" + kind.name, "half." + kind.extension, half,
			told ? GDK_PIXBUF_ERROR_CORRUPT_IMAGE : GDK_PIXBUF_ERROR_UNKNOWN_TYPE, ""});
	}
	return files;
}

void PrintTo(const Refused& file, std::ostream* out) { *out << file.name; }

class GdkPixbufRefused : public GdkPixbufTest, public testing::WithParamInterface<Refused> {};

TEST_P(GdkPixbufRefused, GiveAnErrorWithTheRostersReasonAndNoPixbuf)
{
	const Refused& file = GetParam();
	std::string reason = file.ownReason;
	if (reason.empty()) {
		status_t status;
		std::tie(status, reason) = RosterSays(file.bytes, file.fileName.c_str());
		ASSERT_EQ(status != B_NO_TRANSLATOR, file.code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE)
			<< reason;
	}

	const fs::path path = Write(file.fileName, file.bytes);
	GError* error = nullptr;
	Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
	EXPECT_EQ(pixbuf, nullptr);
	ASSERT_NE(error, nullptr);
	Error fromFile(error);
	EXPECT_EQ(fromFile->domain, GDK_PIXBUF_ERROR);
	EXPECT_EQ(fromFile->code, file.code);
	// gdk-pixbuf puts the file's name in front of the module's message.
	const std::string message = fromFile->message;
	const std::string end = "\xE2\x80\x9D: " + reason;  // closing quote
	EXPECT_TRUE(message.size() > end.size()
		&& message.compare(message.size() - end.size(), end.size(), end) == 0) << message;

	for (size_t chunk : {size_t(1), size_t(4096), file.bytes.size()}) {
		SCOPED_TRACE("chunks of " + std::to_string(chunk));
		const IncrementalLoad load = LoadInChunks(file.fileName, file.bytes, chunk);
		EXPECT_EQ(load.pixbuf, nullptr);
		EXPECT_EQ(load.events, std::vector<std::string>{});
		ASSERT_NE(load.error, nullptr);
		EXPECT_EQ(load.error->domain, GDK_PIXBUF_ERROR);
		EXPECT_EQ(load.error->code, file.code);
		EXPECT_EQ(std::string(load.error->message), reason);
	}
}

INSTANTIATE_TEST_SUITE_P(Files, GdkPixbufRefused, testing::ValuesIn(RefusedFiles()),
	[](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// The MIME database that the package installs, as GIO reads it: every kind
// by its name and by its content alone, a certificate named .spc stays one,
// and a Degas picture whose first colour words are TGA's mark is Degas.
TEST_F(GdkPixbufTest, TheMimeTypesTellPicturesCertificatesAndLookAlikes)
{
	auto guess = [](const std::string& name, const Bytes& bytes, gboolean* uncertain) {
		gchar* type = g_content_type_guess(name.empty() ? nullptr : name.c_str(),
			bytes.empty() ? nullptr : bytes.data(), bytes.size(), uncertain);
		gchar* mime = g_content_type_get_mime_type(type);
		const std::string result = mime != nullptr ? mime : "";
		g_free(mime);
		g_free(type);
		return result;
	};
	for (const PictureKind& kind : AllKinds()) {
		SCOPED_TRACE(kind.name);
		const std::string mime = BTranslatorRoster::FactsForExtension(kind.extension.c_str())
			->mimeType;
		gboolean uncertain = TRUE;
		EXPECT_EQ(guess(FileName(kind), kind.file, &uncertain), mime);
		EXPECT_FALSE(uncertain);
		EXPECT_EQ(guess("", kind.file, &uncertain), mime);
		EXPECT_FALSE(uncertain);
	}

	// A certificate: the start of a PKCS#7 signed-data structure in DER.
	Bytes certificate = {0x30, 0x82, 0x03, 0x28, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
		0x0d, 0x01, 0x07, 0x02, 0xa0, 0x82, 0x03, 0x19, 0x30, 0x82, 0x03, 0x15, 0x02, 0x01};
	certificate.resize(812, 0x41);
	const std::string system = guess("cert.spc", Bytes(), nullptr);
	EXPECT_NE(system, "image/x-spectrum512");
	EXPECT_EQ(guess("cert.spc", certificate, nullptr), system);
	EXPECT_EQ(guess("card.spc", stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed),
		nullptr), "image/x-spectrum512");

	// Low resolution pictures whose colour 0 makes the bytes TGA's marks
	// look for (0, 3 and 0, 2 at offset 1, with a 0x08 at 16).
	for (auto [colour0, colour7] : {std::pair<uint16, uint16>{0x0300, 0x0777},
			std::pair<uint16, uint16>{0x0200, 0x0800}}) {
		SCOPED_TRACE(colour0);
		Bytes degas = stpictures::MakeTestCard(stpictures::Kind::kDegasLow);
		degas[2] = uint8(colour0 >> 8);
		degas[3] = uint8(colour0);
		degas[16] = uint8(colour7 >> 8);
		degas[17] = uint8(colour7);
		EXPECT_EQ(guess("", degas, nullptr), "image/x-degas");
		GError* error = nullptr;
		Pixbuf pixbuf(gdk_pixbuf_new_from_file(Write("tga-like.pi1", degas).c_str(), &error));
		EXPECT_NE(pixbuf, nullptr) << error->message;
	}

	// A NEOchrome picture without its filename field, and a Degas picture
	// that begins as one does, are left to their names.
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	Bytes black = stpictures::MakeTestCard(stpictures::Kind::kDegasLow);
	black[2] = black[3] = 0;
	for (const Bytes& bytes : {stpictures::MakeTestCard(stpictures::Kind::kNeochrome, nameless),
			black}) {
		gboolean uncertain = FALSE;
		EXPECT_EQ(guess("", bytes, &uncertain), "application/octet-stream");
		EXPECT_TRUE(uncertain);
	}
}

// A source of exactly the longest file an add-on reads is still a picture,
// by both ways of loading: what follows a compressed Spectrum picture is never
// read.
TEST_F(GdkPixbufTest, OpensASourceOfExactlyTheLargestLength)
{
	Bytes longest = stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed);
	const Rgb expected = PixelsOfTranslate(Write("card.spc", longest));
	longest.resize(size_t(BTranslatorRoster::LargestSource()), 0x55);
	GError* error = nullptr;
	Pixbuf pixbuf(gdk_pixbuf_new_from_file(Write("longest.spc", longest).c_str(), &error));
	ASSERT_NE(pixbuf, nullptr) << error->message;
	EXPECT_TRUE(PixelsOf(pixbuf.get()) == expected);
	for (size_t chunk : {size_t(4096), longest.size()}) {
		SCOPED_TRACE("chunks of " + std::to_string(chunk));
		const IncrementalLoad load = LoadInChunks("longest.spc", longest, chunk);
		ASSERT_EQ(load.error, nullptr) << load.error->message;
		ASSERT_NE(load.pixbuf, nullptr);
		EXPECT_TRUE(PixelsOf(load.pixbuf.get()) == expected);
	}
}

// A NEOchrome file whose filename field is empty is known by its name and
// size. gdk-pixbuf gives the module the name of a file it opens; a loader
// fed chunks has none, but was given the NEOchrome module for the file, by
// the MIME type that its name gives. Another format's module does not take
// such a file for NEOchrome.
TEST_F(GdkPixbufTest, NeochromeWithAnEmptyFilenameFieldOpensWhenNamedNeo)
{
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	const Bytes bytes = stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options);
	const fs::path path = Write("NONAME.NEO", bytes);
	const Rgb expected = PixelsOfTranslate(path);
	GError* error = nullptr;
	Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
	ASSERT_NE(pixbuf, nullptr) << error->message;
	EXPECT_TRUE(PixelsOf(pixbuf.get()) == expected);

	for (size_t chunk : {size_t(1), size_t(4096), bytes.size()}) {
		SCOPED_TRACE("chunks of " + std::to_string(chunk));
		const IncrementalLoad load = LoadInChunks("NONAME.NEO", bytes, chunk);
		ASSERT_EQ(load.error, nullptr) << load.error->message;
		EXPECT_EQ(load.format, "atari-st-neochrome");
		ASSERT_NE(load.pixbuf, nullptr);
		EXPECT_TRUE(PixelsOf(load.pixbuf.get()) == expected);
	}
	// Opened by another name than its own: a link named .neo to the file
	// named blob is a NEOchrome picture by the name it was opened by.
	const fs::path blob = Write("blob", bytes);
	fs::create_symlink(blob, fDir / "link.neo");
	pixbuf.reset(gdk_pixbuf_new_from_file((fDir / "link.neo").c_str(), &error));
	ASSERT_NE(pixbuf, nullptr) << error->message;
	EXPECT_TRUE(PixelsOf(pixbuf.get()) == expected);
	// Without any name, nothing tells it.
	const IncrementalLoad nameless = LoadInChunks("", bytes, bytes.size());
	EXPECT_EQ(nameless.pixbuf, nullptr);
	ASSERT_NE(nameless.error, nullptr);
	EXPECT_EQ(nameless.error->code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);

	// What the viewers and previews call: a loader named by the file.
	pixbuf.reset(gdk_pixbuf_new_from_file_at_size(path.c_str(), 160, 100, &error));
	ASSERT_NE(pixbuf, nullptr) << error->message;
	EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 160);

	for (const char* other : {"atari-st-degas", "atari-st-spectrum512"}) {
		SCOPED_TRACE(other);
		error = nullptr;
		GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(other, &error);
		ASSERT_NE(loader, nullptr) << error->message;
		Error failure;
		if (!gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error)) {
			failure.reset(error);
			gdk_pixbuf_loader_close(loader, nullptr);
		} else if (!gdk_pixbuf_loader_close(loader, &error)) {
			failure.reset(error);
		}
		ASSERT_NE(failure, nullptr);
		EXPECT_EQ(failure->code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
		EXPECT_STREQ(failure->message, "not a picture any add-on reads");
		EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader), nullptr);
		g_object_unref(loader);
	}
}

// Every buffer that the module and the add-ons ask for with the means to
// survive its loss, refused in turn: each load either succeeds with the
// whole picture or fails for want of memory, and gives back what it took.
TEST_F(GdkPixbufTest, EachRefusedAllocationIsInsufficientMemory)
{
	for (const PictureKind& kind : AllKinds()) {
		SCOPED_TRACE(kind.name);
		const fs::path path = Write(FileName(kind), kind.file);
		GError* error = nullptr;
		Pixbuf whole(gdk_pixbuf_new_from_file(path.c_str(), &error));
		ASSERT_NE(whole, nullptr) << error->message;
		const Rgb expected = PixelsOf(whole.get());
		// At a smaller size the module makes the pixbuf itself.
		Pixbuf small(gdk_pixbuf_new_from_file_at_size(path.c_str(), 128, 128, &error));
		ASSERT_NE(small, nullptr) << error->message;
		const Rgb expectedSmall = PixelsOf(small.get());

		enum Road { kFile, kChunk, kSmaller };
		for (Road road : {kFile, kChunk, kSmaller}) {
			int refusals = 0;
			for (int nth = 1;; nth++) {
				SCOPED_TRACE((road == kChunk ? "in one chunk, allocation "
					: road == kFile ? "from a file, allocation "
					: "from a file at 128 pixels, allocation ") + std::to_string(nth));
				const long before = LiveAllocations();
				Pixbuf pixbuf;
				Error failure;
				{
					AllocationFailure fail(nth);
					if (road == kChunk) {
						IncrementalLoad load = LoadInChunks(FileName(kind), kind.file,
							kind.file.size());
						pixbuf = std::move(load.pixbuf);
						failure = std::move(load.error);
					} else {
						error = nullptr;
						pixbuf.reset(road == kFile ? gdk_pixbuf_new_from_file(path.c_str(), &error)
							: gdk_pixbuf_new_from_file_at_size(path.c_str(), 128, 128, &error));
						failure.reset(error);
					}
					if (AllocationFailure::Refused() == 0) {
						ASSERT_NE(pixbuf, nullptr);
						EXPECT_TRUE(PixelsOf(pixbuf.get())
							== (road == kSmaller ? expectedSmall : expected));
						break;
					}
				}
				refusals++;
				EXPECT_EQ(pixbuf, nullptr);
				ASSERT_NE(failure, nullptr);
				EXPECT_EQ(failure->code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
				EXPECT_NE(std::string(failure->message).find("out of memory"), std::string::npos)
					<< failure->message;
				EXPECT_EQ(LiveAllocations(), before);
			}
			EXPECT_GE(refusals, 1);
		}
	}
}

// The module says it is thread-safe, so gdk-pixbuf calls it from many
// threads at once. (Named so that the ThreadSanitizer run picks it.)
using GdkPixbufConcurrency = GdkPixbufTest;
TEST_F(GdkPixbufConcurrency, LoadsOnManyThreadsAtOnce)
{
	std::vector<fs::path> paths;
	std::vector<Rgb> expected;
	for (const PictureKind& kind : AllKinds()) {
		paths.push_back(Write(kind.name + "." + kind.extension, kind.file));
		GError* error = nullptr;
		Pixbuf pixbuf(gdk_pixbuf_new_from_file(paths.back().c_str(), &error));
		ASSERT_NE(pixbuf, nullptr) << error->message;
		expected.push_back(PixelsOf(pixbuf.get()));
	}
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&, t] {
			for (int round = 0; round < 4; round++) {
				for (size_t i = 0; i < paths.size(); i++) {
					const size_t k = (i + size_t(t)) % paths.size();
					Pixbuf pixbuf(gdk_pixbuf_new_from_file(paths[k].c_str(), nullptr));
					if (pixbuf == nullptr || !(PixelsOf(pixbuf.get()) == expected[k]))
						wrong++;
				}
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

// Installed into a prefix and registered as the README says, the module is
// listed by the stock gdk-pixbuf-query-loaders and, with no setting naming
// the add-ons, the stock thumbnailer reads a Degas picture through it.
TEST_F(GdkPixbufTest, InstalledModuleIsListedAndFindsTheInstalledAddOns)
{
	const char* build = std::getenv("TRANSLATOR_BUILD_DIR");
	ASSERT_NE(build, nullptr) << "run through ctest";
	const fs::path prefix = fDir / "prefix with space";
	auto [status, text] = RunTool(TRANSLATE_CMAKE_COMMAND,
		{"--install", fs::absolute(build).string(), "--prefix", prefix.string()}, {});
	ASSERT_EQ(status, 0) << text;
	const fs::path loaders = prefix / GDK_PIXBUF_LOADERS_INSTALL_DIR;

	// The cache of the system's loaders and ours, made by the stock tool.
	std::vector<std::string> modules;
	for (const fs::directory_entry& entry : fs::directory_iterator(GDK_PIXBUF_SYSTEM_LOADERS)) {
		if (entry.path().extension() == ".so")
			modules.push_back(entry.path().string());
	}
	const std::vector<std::string> formats = {"degas", "neochrome", "spectrum512"};
	for (const std::string& format : formats) {
		const fs::path module = loaders / ("libpixbufloader-atari-st-" + format + ".so");
		ASSERT_TRUE(fs::exists(module));
		modules.push_back(module.string());
	}
	EnvironmentChanges environment = ToolEnvironment();
	environment["TRANSLATORS"] = std::nullopt;
	std::tie(status, text) = RunTool(GDK_PIXBUF_QUERY_LOADERS, modules, environment);
	ASSERT_EQ(status, 0) << text;
	for (const std::string& format : formats) {
		const fs::path module = loaders / ("libpixbufloader-atari-st-" + format + ".so");
		EXPECT_NE(text.find("\n\"" + module.string() + "\"\n\"atari-st-" + format + "\" "),
			std::string::npos) << text;
	}
	for (const std::string& kept : modules)
		EXPECT_NE(text.find("\n\"" + kept + "\"\n"), std::string::npos) << kept;
	const fs::path cache = prefix / "loaders.cache";
	WriteBytes(cache, Bytes(text.begin(), text.end()));
	std::tie(status, text) = RunTool(UPDATE_MIME_DATABASE,
		{(prefix / "share/mime").string()}, {});
	ASSERT_EQ(status, 0) << text;

	// A user's environment: no add-on folders, the cache, and the prefix's
	// MIME database before the system's.
	EnvironmentChanges user = environment;
	user["GDK_PIXBUF_MODULE_FILE"] = cache.string();
	user["XDG_DATA_HOME"] = (fDir / "no data").string();
	user["XDG_DATA_DIRS"] = (prefix / "share").string() + ":/usr/share";
	for (stpictures::Kind kind : {stpictures::Kind::kDegasLow,
			stpictures::Kind::kDegasHighCompressed}) {
		const fs::path input = Write(kind == stpictures::Kind::kDegasLow ? "a.pi1" : "a.pc3",
			stpictures::MakeTestCard(kind));
		const fs::path output = fDir / "thumbnail.png";
		std::tie(status, text) = RunTool(GDK_PIXBUF_THUMBNAILER,
			{"-s", "128", input.string(), output.string()}, user);
		ASSERT_EQ(status, 0) << input << ": " << text;
		EXPECT_EQ(text, "");
		const DecodedPng png = DecodePng(ReadBytes(output));
		ASSERT_TRUE(png.ok) << input;
		EXPECT_EQ(png.width, 128u);
		EXPECT_EQ(png.height, 80u);
		fs::remove(output);
	}
}

// A user's own add-on, built as every add-on is (Tessera, of a format of
// the tests' own), loads through the module: the NEOchrome module, chosen by
// the file's name, hands a roster of a user's folder to its shared build
// where it links the platform in. The stock thumbnailer reads the file.
TEST_F(GdkPixbufTest, AUsersAddOnLoadsThroughTheModule)
{
	const fs::path user = fDir / "my add-ons";
	fs::create_directories(user);
	fs::copy_file(TEST_ADDON_FILE, user / "Tessera");
	const std::string mark = "ST-TEST-PICTURE\n\x12\x34\x56";
	const fs::path input = Write("swatch.neo", Bytes(mark.begin(), mark.end()));
	const fs::path output = fDir / "thumbnail.png";
	EnvironmentChanges environment = ToolEnvironment();
	environment[B_TRANSLATORS_ENVIRONMENT] = user.string();
	const auto [status, text] = RunTool(GDK_PIXBUF_THUMBNAILER,
		{"-s", "128", input.string(), output.string()}, environment);
	ASSERT_EQ(status, 0) << text;
	const DecodedPng png = DecodePng(ReadBytes(output));
	ASSERT_TRUE(png.ok);
	EXPECT_EQ(png.width, 128u);
	EXPECT_EQ(png.height, 64u);
	for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
		ASSERT_EQ(Bytes(png.rgb.begin() + i, png.rgb.begin() + i + 3), (Bytes{0x12, 0x34, 0x56}))
			<< "pixel " << i / 3;
}

// Whether a file whose name contains `part` is mapped into this process.
bool Mapped(const std::string& part)
{
	std::ifstream maps("/proc/self/maps");
	for (std::string line; std::getline(maps, line);) {
		if (line.find(part) != std::string::npos)
			return true;
	}
	return false;
}

TEST_F(GdkPixbufTest, NeverLoadsTheWindowSystem)
{
	for (const PictureKind& kind : AllKinds()) {
		const fs::path path = Write(FileName(kind), kind.file);
		Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
		ASSERT_NE(pixbuf, nullptr) << kind.name;
	}
	ASSERT_TRUE(Mapped("libpixbufloader-atari-st"));
	for (const char* library : {"libSDL2", "libbeplatform_sdl", "libfontconfig", "libX11"})
		EXPECT_FALSE(Mapped(library)) << library << " is loaded";
}

}  // namespace
