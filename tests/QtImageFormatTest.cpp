// The Qt image format plugin through Qt's public API, as an application uses
// it: QImageReader finds the plugin in the folder QT_PLUGIN_PATH names, and
// reads every kind of picture with exactly the pixels the roster makes, from
// files and from devices that cannot seek. Built once for each Qt.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QPluginLoader>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <TranslatorRoster.h>

#include "BuildDir.h"
#include "Kinds.h"
#include "Processes.h"
#include "QtPixels.h"
#include "TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_pictures::AllKinds;
using testing_pictures::Bytes;
using testing_pictures::PictureKind;

// The application every test runs in, for the length of the run, with the
// built plugin found by QT_PLUGIN_PATH and no folder of add-ons named.
// QImageReader needs no window system, so neither does the test (and Qt 5's
// offscreen platform never frees the screen it makes).
class QtApplication : public testing::Environment {
public:
	void SetUp() override
	{
		setenv("QT_PLUGIN_PATH", QT_PLUGIN_FOLDER, 1);
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		fApplication = std::make_unique<QCoreApplication>(fArgc, fArgv);
	}
	void TearDown() override { fApplication.reset(); }

private:
	int fArgc = 1;
	char fName[20] = "qt_imageformat_test";
	char* fArgv[2] = {fName, nullptr};
	std::unique_ptr<QCoreApplication> fApplication;
};

const testing::Environment* const kApplication
	= testing::AddGlobalTestEnvironment(new QtApplication);

QByteArray
ToQt(const Bytes& bytes)
{
	return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

void
WriteFile(const fs::path& path, const QByteArray& bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(bytes.constData(), bytes.size());
}

// A QBuffer behind a device that cannot seek and hands its data over in
// pieces, as a pipe or a socket does; its reads fail from byte `failAt` on,
// when that is not -1.
class SequentialDevice : public QIODevice {
public:
	explicit SequentialDevice(const QByteArray& data, qint64 piece = 1000,
		qint64 failAt = -1)
		:
		fPiece(piece),
		fFailAt(failAt)
	{
		fBuffer.setData(data);
		fBuffer.open(QIODevice::ReadOnly);
		open(QIODevice::ReadOnly);
	}

	bool isSequential() const override { return true; }
	qint64 bytesAvailable() const override
	{
		return fBuffer.bytesAvailable() + QIODevice::bytesAvailable();
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override
	{
		qint64 wanted = std::min(maxSize, fPiece);
		if (fFailAt >= 0) {
			if (fBuffer.pos() >= fFailAt)
				return -1;
			wanted = std::min(wanted, fFailAt - fBuffer.pos());
		}
		return fBuffer.read(data, wanted);
	}
	qint64 writeData(const char*, qint64) override { return -1; }

private:
	QBuffer fBuffer;
	qint64 fPiece;
	qint64 fFailAt;
};

// What the roster makes of a file: the picture and its colours, or why not.
struct RosterPicture {
	bool ok = false;
	status_t status = B_NO_TRANSLATOR;
	std::string reason;
	int width = 0;
	int height = 0;
	std::vector<QRgb> pixels;  // row by row
	size_t colours = 0;
	uint64_t hash = 0;
};

RosterPicture
FromRoster(const QByteArray& file, const char* name)
{
	RosterPicture result;
	BMemoryIO in(file.constData(), size_t(file.size()));
	BMallocIO stream;
	translated_picture picture;
	result.status = BTranslatorRoster::Default()->TranslatePicture(&in, name, &stream, &picture,
		&result.reason);
	if (result.status != B_OK)
		return result;
	result.ok = true;
	result.width = picture.width;
	result.height = picture.height;
	std::set<QRgb> colours;
	qtpixels::Hash hash;
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* p = picture.Row(y);
		for (int32 x = 0; x < picture.width; x++, p += 4) {
			result.pixels.push_back(qRgb(p[2], p[1], p[0]));
			colours.insert(result.pixels.back());
			hash.Add(p[2], p[1], p[0]);
		}
	}
	result.colours = colours.size();
	result.hash = hash.Value();
	return result;
}

// The image has exactly the roster's pixels, in the form its colours call
// for.
void
ExpectSamePicture(const QImage& image, const RosterPicture& expected)
{
	ASSERT_TRUE(expected.ok) << expected.reason;
	ASSERT_EQ(image.width(), expected.width);
	ASSERT_EQ(image.height(), expected.height);
	if (expected.colours <= 256) {
		EXPECT_EQ(image.format(), QImage::Format_Indexed8);
		EXPECT_EQ(size_t(image.colorTable().size()), expected.colours);
	} else {
		EXPECT_EQ(image.format(), QImage::Format_RGB32);
	}
	int wrong = 0;
	for (int y = 0; y < image.height(); y++) {
		for (int x = 0; x < image.width(); x++) {
			const QRgb want = expected.pixels[size_t(y) * size_t(expected.width) + size_t(x)];
			if (image.pixel(x, y) != want && wrong++ < 3)
				ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
					<< image.pixel(x, y) << " instead of " << want;
		}
	}
	EXPECT_EQ(wrong, 0);
}

// Whether a file whose name contains `part` is mapped into this process.
bool
Mapped(const std::string& part)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line)) {
		if (line.find(part) != std::string::npos)
			return true;
	}
	return false;
}

// Standard error, caught in a file for the length of its life.
class StandardErrorCatcher {
public:
	explicit StandardErrorCatcher(const fs::path& file)
		:
		fFile(file)
	{
		std::fflush(stderr);
		fSaved = dup(STDERR_FILENO);
		FILE* caught = std::fopen(file.c_str(), "w");
		dup2(fileno(caught), STDERR_FILENO);
		std::fclose(caught);
	}
	~StandardErrorCatcher() { Restore(); }

	std::string Restore()
	{
		if (fSaved >= 0) {
			std::fflush(stderr);
			dup2(fSaved, STDERR_FILENO);
			close(fSaved);
			fSaved = -1;
		}
		std::ifstream in(fFile);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

private:
	fs::path fFile;
	int fSaved = -1;
};


class QtPlugin : public TemporaryFolderTest {
protected:
	void SetUp() override
	{
		TemporaryFolderTest::SetUp();
	}

	// The plugin as Qt loads it, to ask it what QImageReader asks every
	// plugin about every file.
	static QImageIOPlugin* Plugin()
	{
		static QPluginLoader loader(QT_PLUGIN_FILE);
		return qobject_cast<QImageIOPlugin*>(loader.instance());
	}
};


TEST_F(QtPlugin, ListsTheFormatsAndTheirMimeTypesForReadingOnly)
{
	const QList<QByteArray> formats = QImageReader::supportedImageFormats();
	const QList<QByteArray> written = QImageWriter::supportedImageFormats();
	int extensions = 0;
	for (const translator_format_facts* f = BTranslatorRoster::FormatFacts(); f->type != 0;
			f++) {
		for (const translator_format_kind& kind : f->kinds) {
			EXPECT_TRUE(formats.contains(kind.extension)) << kind.extension;
			EXPECT_FALSE(written.contains(kind.extension)) << kind.extension;
			extensions++;
		}
	}
	EXPECT_EQ(extensions, 9);

	// Each format's extensions under the MIME type its add-on gives it.
	const QList<QByteArray> types = QImageReader::supportedMimeTypes();
	const BTranslatorRoster* roster = BTranslatorRoster::Default();
	QSet<QByteArray> mimeTypes;
	for (int32 i = 0; i < roster->CountTranslators(); i++) {
		for (const translation_format* format : roster->TranslatorAt(i)->InputFormats()) {
			const translator_format_facts* facts = BTranslatorRoster::FactsFor(format->type);
			if (facts == nullptr)
				continue;
			const QByteArray type(format->MIME);
			mimeTypes.insert(type);
			EXPECT_TRUE(types.contains(type)) << format->MIME;
			QSet<QByteArray> expected;
			for (const translator_format_kind& kind : facts->kinds)
				expected.insert(kind.extension);
			const QList<QByteArray> named = QImageReader::imageFormatsForMimeType(type);
			EXPECT_EQ(QSet<QByteArray>(named.begin(), named.end()), expected) << format->MIME;
		}
	}
	EXPECT_EQ(mimeTypes, (QSet<QByteArray>{"image/x-spectrum512", "image/x-degas",
		"image/x-neochrome"}));
}


TEST_F(QtPlugin, ClaimsOnlyWhatTheRosterIdentifiesWithoutConsumingIt)
{
	QImageIOPlugin* plugin = Plugin();
	ASSERT_NE(plugin, nullptr);
	// Without a device: the keys it reads, and nothing else.
	EXPECT_EQ(plugin->capabilities(nullptr, "neo"), QImageIOPlugin::CanRead);
	EXPECT_EQ(plugin->capabilities(nullptr, "png"), QImageIOPlugin::Capabilities());
	EXPECT_EQ(plugin->capabilities(nullptr, QByteArray()), QImageIOPlugin::Capabilities());

	QByteArray png;
	{
		QBuffer out(&png);
		out.open(QIODevice::WriteOnly);
		QImage image(8, 8, QImage::Format_RGB32);
		image.fill(Qt::red);
		ASSERT_TRUE(image.save(&out, "png"));
	}
	QByteArray font("\x80\x01\x10\x8b\x00\x00%!PS-AdobeFont-1.0: NimbusSans-Regular 1.00", 49);
	font.append(70000, ' ');
	QByteArray nameless = ToQt(stpictures::MakeTestCard(stpictures::Kind::kNeochrome,
		{0, false}));
	struct Case {
		const char* what;
		QByteArray content;
		QByteArray key;
		bool ours;
	} cases[] = {
		{"a PNG", png, "", false},
		{"a PNG asked for as png", png, "png", false},
		{"a Type 1 font", font, "", false},
		{"a text", QByteArray("just some words\n"), "", false},
		{"nothing", QByteArray(), "", false},
		{"a Degas picture", ToQt(stpictures::MakeTestCard(stpictures::Kind::kDegasMedium)),
			"", true},
		{"a Spectrum picture asked for as png",
			ToQt(stpictures::MakeTestCard(stpictures::Kind::kSpectrum)), "png", false},
		{"a NEOchrome picture without its name", nameless, "", false},
		{"the same asked for as neo", nameless, "neo", true},
		{"a text asked for as neo", QByteArray("just some words\n"), "neo", false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		QBuffer buffer;
		buffer.setData(c.content);
		buffer.open(QIODevice::ReadOnly);
		SequentialDevice sequential(c.content, 100);
		for (QIODevice* device : {static_cast<QIODevice*>(&buffer),
				static_cast<QIODevice*>(&sequential)}) {
			const qint64 available = device->bytesAvailable();
			EXPECT_EQ(plugin->capabilities(device, c.key),
				c.ours ? QImageIOPlugin::CanRead : QImageIOPlugin::Capabilities());
			EXPECT_EQ(device->pos(), 0);
			EXPECT_EQ(device->bytesAvailable(), available);
		}
	}

	// What does not fit the largest picture is refused unread when the
	// device knows its size.
	QByteArray longer = ToQt(stpictures::MakeTestCard(stpictures::Kind::kDegasLow));
	longer.append(int(BTranslatorRoster::LargestSource()), '\0');
	QBuffer buffer;
	buffer.setData(longer);
	buffer.open(QIODevice::ReadOnly);
	EXPECT_EQ(plugin->capabilities(&buffer, "pi1"), QImageIOPlugin::Capabilities());
}


TEST_F(QtPlugin, ForeignFilesAreLeftToOtherReaders)
{
	QImage red(8, 8, QImage::Format_RGB32);
	red.fill(Qt::red);
	ASSERT_TRUE(red.save(QString::fromStdString((fDir / "red.png").string()), "png"));
	QByteArray font("\x80\x01\x10\x8b\x00\x00%!PS-AdobeFont-1.0", 24);
	font.append(40000, ' ');
	WriteFile(fDir / "font.pfb", font);
	WriteFile(fDir / "notes.txt", "nothing to see here\n");

	QImageReader png(QString::fromStdString((fDir / "red.png").string()));
	EXPECT_EQ(png.format(), "png");
	EXPECT_EQ(png.read().pixel(3, 3), qRgb(255, 0, 0));
	for (const char* name : {"font.pfb", "notes.txt"}) {
		QImageReader reader(QString::fromStdString((fDir / name).string()));
		EXPECT_FALSE(reader.canRead()) << name << " taken for " << reader.format().constData();
	}
}


class QtPictures : public QtPlugin, public testing::WithParamInterface<PictureKind> {};

TEST_P(QtPictures, FromAFileWithItsSizeBeforeThePixels)
{
	const PictureKind& kind = GetParam();
	const fs::path path = fDir / ("card." + kind.extension);
	const QByteArray file = ToQt(kind.file);
	WriteFile(path, file);
	QImageReader reader(QString::fromStdString(path.string()));
	EXPECT_EQ(reader.format(), QByteArray::fromStdString(kind.extension));
	const RosterPicture expected = FromRoster(file, path.c_str());
	EXPECT_EQ(reader.size(), QSize(expected.width, expected.height));
	QImage image;
	ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
	ExpectSamePicture(image, expected);
	EXPECT_EQ(reader.format(), QByteArray::fromStdString(kind.extension));
}

TEST_P(QtPictures, FromADeviceThatCannotSeek)
{
	const PictureKind& kind = GetParam();
	const QByteArray file = ToQt(kind.file);
	SequentialDevice device(file);
	QImageReader reader(&device);
	ASSERT_TRUE(reader.canRead());
	EXPECT_EQ(device.bytesAvailable(), file.size());
	EXPECT_EQ(reader.format(), QByteArray::fromStdString(kind.extension));
	QImage image;
	ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
	ExpectSamePicture(image, FromRoster(file, nullptr));
}

// From memory, without a name: the kind the picture is, whatever other data
// stand before it on the device.
TEST_P(QtPictures, FromABufferWhereverThePictureStarts)
{
	const PictureKind& kind = GetParam();
	const QByteArray file = ToQt(kind.file);
	for (int before : {0, 1000}) {
		SCOPED_TRACE(before);
		QBuffer buffer;
		buffer.setData(QByteArray(before, '\x55') + file);
		buffer.open(QIODevice::ReadOnly);
		buffer.seek(before);
		QImageReader reader(&buffer);
		EXPECT_EQ(reader.format(), QByteArray::fromStdString(kind.extension));
		EXPECT_EQ(reader.size(), QSize(FromRoster(file, nullptr).width,
			FromRoster(file, nullptr).height));
		QImage image;
		ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
		ExpectSamePicture(image, FromRoster(file, nullptr));
		EXPECT_EQ(reader.format(), QByteArray::fromStdString(kind.extension));
	}
}


std::string
KindName(const testing::TestParamInfo<PictureKind>& info)
{
	return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, QtPictures, testing::ValuesIn(AllKinds()), KindName);


// A Spectrum 512 picture of exactly `colours` colours: each line shows three,
// its colour 0 of palettes 0, 1 and 2, every one another until there are
// enough, and black after that.
QByteArray
SpectrumOfColours(int colours)
{
	std::vector<uint16> palettes(199 * 48, 0);
	for (int y = 0; y < 199; y++) {
		for (int p = 0; p < 3; p++) {
			const int n = 3 * y + p + 1;  // 0 stays black
			palettes[size_t(y) * 48 + size_t(p) * 16] = uint16(n < colours
				? ((n >> 6) & 7) << 8 | ((n >> 3) & 7) << 4 | (n & 7) : 0);
		}
	}
	const std::vector<uint8> indices(320 * 199, 0);
	return ToQt(stpictures::WriteSpectrum(palettes, indices, {.compressed = false}));
}

TEST_F(QtPlugin, AnIndexedImageHoldsAt256Colours)
{
	for (int colours : {255, 256, 257, 258}) {
		SCOPED_TRACE(colours);
		const QByteArray file = SpectrumOfColours(colours);
		const RosterPicture expected = FromRoster(file, nullptr);
		ASSERT_EQ(expected.colours, size_t(colours));
		QBuffer buffer;
		buffer.setData(file);
		buffer.open(QIODevice::ReadOnly);
		QImage image;
		ASSERT_TRUE(QImageReader(&buffer).read(&image));
		ExpectSamePicture(image, expected);
	}
}

TEST_F(QtPlugin, ANeochromeFileWithoutItsNameIsKnownByItsExtension)
{
	const QByteArray file = ToQt(stpictures::MakeTestCard(stpictures::Kind::kNeochrome,
		{0, false}));
	const RosterPicture expected = FromRoster(file, "nameless.neo");
	WriteFile(fDir / "nameless.neo", file);
	QImage image;
	QImageReader reader(QString::fromStdString((fDir / "nameless.neo").string()));
	ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
	ExpectSamePicture(image, expected);

	// From a pipe the format asked for stands for the name.
	SequentialDevice device(file);
	QImageReader asked(&device, "neo");
	ASSERT_TRUE(asked.read(&image)) << asked.errorString().toStdString();
	ExpectSamePicture(image, expected);
}


TEST_F(QtPlugin, DamagedPicturesFailWithTheRostersReasonAndNoOutput)
{
	Bytes truncated = stpictures::MakeTestCard(stpictures::Kind::kDegasHigh);
	truncated.resize(20000);
	Bytes spectrum = stpictures::MakeTestCard(stpictures::Kind::kSpectrumCompressed);
	spectrum.resize(spectrum.size() / 2);
	Bytes longer = stpictures::MakeTestCard(stpictures::Kind::kDegasLow);
	longer.resize(size_t(BTranslatorRoster::LargestSource()) + 1, 0);
	struct Case {
		std::string name;
		QByteArray content;
	} cases[] = {
		{"broken.pi3", ToQt(truncated)},
		{"half.spc", ToQt(spectrum)},
		{"words.pi1", QByteArray("not a picture at all\n")},
		{"empty.neo", QByteArray()},
		{"longer.pi1", ToQt(longer)},
	};
	std::vector<Case> all(std::begin(cases), std::end(cases));
	for (const PictureKind& kind : AllKinds()) {
		Bytes half = kind.file;
		half.resize(half.size() / 2);
		all.push_back({"half." + kind.extension, ToQt(half)});
	}
	StandardErrorCatcher catcher(fDir / "stderr");
	for (const Case& c : all) {
		SCOPED_TRACE(c.name);
		WriteFile(fDir / c.name, c.content);
		// A source longer than any picture is refused before the roster
		// sees it.
		const bool tooLong = c.content.size() > BTranslatorRoster::LargestSource();
		const RosterPicture roster = FromRoster(c.content, c.name.c_str());
		ASSERT_TRUE(tooLong || !roster.ok);
		QImageReader fromFile(QString::fromStdString((fDir / c.name).string()));
		SequentialDevice device(c.content);
		QImageReader fromDevice(&device,
			QByteArray::fromStdString(fs::path(c.name).extension().string().substr(1)));
		for (QImageReader* reader : {&fromFile, &fromDevice}) {
			QImage image;
			EXPECT_FALSE(reader->read(&image));
			EXPECT_TRUE(image.isNull());
			EXPECT_FALSE(reader->errorString().isEmpty());
			// Qt words every failed read alike; a damaged picture, which
			// the plugin takes, has the roster's reason beside.
			if (!tooLong && roster.status == B_ERROR) {
				EXPECT_EQ(reader->error(), QImageReader::InvalidDataError);
				EXPECT_EQ(reader->text("Error").toStdString(), roster.reason);
			} else {
				EXPECT_EQ(reader->error(), QImageReader::UnsupportedFormatError);
				EXPECT_TRUE(tooLong || roster.reason == "not a picture any add-on reads")
					<< roster.reason;
			}
		}
	}
	EXPECT_EQ(catcher.Restore(), "");
}


TEST_F(QtPlugin, ADeviceThatFailsIsNeitherClaimedNorRead)
{
	QImageIOPlugin* plugin = Plugin();
	ASSERT_NE(plugin, nullptr);
	const QByteArray file = ToQt(stpictures::MakeTestCard(stpictures::Kind::kDegasLow));
	for (qint64 failAt : {qint64(0), qint64(1), qint64(1000), qint64(file.size() - 1),
			qint64(file.size())}) {
		SCOPED_TRACE(failAt);
		SequentialDevice peeked(file, 1000, failAt);
		EXPECT_EQ(plugin->capabilities(&peeked, "pi1"), QImageIOPlugin::Capabilities());
		EXPECT_EQ(plugin->capabilities(&peeked, QByteArray()), QImageIOPlugin::Capabilities());

		// A handler made for the device all the same reads nothing.
		SequentialDevice device(file, 1000, failAt);
		std::unique_ptr<QImageIOHandler> handler(plugin->create(&device, "pi1"));
		ASSERT_NE(handler, nullptr);
		QImage image;
		EXPECT_FALSE(handler->read(&image));
		EXPECT_TRUE(image.isNull());
		EXPECT_EQ(handler->option(QImageIOHandler::Description).toString(),
			"Error: cannot read: input/output error");
	}
}


TEST_F(QtPlugin, ReadingNeverLoadsTheWindowSystem)
{
	// Qt's own libraries may bring some of these in; the plugin brings none.
	std::vector<std::string> libraries;
	for (const char* library : {"libSDL2", "libbeplatform_sdl", "libfontconfig", "libX11"}) {
		if (!Mapped(library))
			libraries.push_back(library);
	}
	EXPECT_FALSE(Mapped("libqatarist"));
	for (const PictureKind& kind : AllKinds()) {
		const fs::path path = fDir / ("card." + kind.extension);
		WriteFile(path, ToQt(kind.file));
		EXPECT_FALSE(QImageReader(QString::fromStdString(path.string())).read().isNull())
			<< kind.name;
	}
	EXPECT_TRUE(Mapped("libqatarist"));
	EXPECT_FALSE(libraries.empty());
	for (const std::string& library : libraries)
		EXPECT_FALSE(Mapped(library)) << library << " is loaded";
}


// A prefix install, as a user's or a package's: a program that knows only
// QT_PLUGIN_PATH reads every kind with the plugin and the add-ons installed
// there, and writes nothing to standard error.
TEST_F(QtPlugin, InstalledPluginIsFoundByQtPluginPath)
{
	const fs::path prefix = fDir / "prefix";
	{
		ChildProcess install(CMAKE_COMMAND_PATH,
			{"--install", BuildDir(), "--prefix", prefix.string()}, {});
		ASSERT_EQ(install.Wait(120), 0) << install.Output();
	}
	const fs::path plugins = prefix / QT_INSTALLED_PLUGIN_FOLDER;
	ASSERT_TRUE(fs::exists(plugins / "imageformats" / fs::path(QT_PLUGIN_FILE).filename()));

	const fs::path pictures = fDir / "pictures";
	fs::create_directory(pictures);
	std::vector<std::string> arguments;
	std::string expected;
	for (const PictureKind& kind : AllKinds()) {
		const std::string name = (pictures / (kind.name + "." + kind.extension)).string();
		WriteFile(name, ToQt(kind.file));
		arguments.push_back(name);
		const RosterPicture picture = FromRoster(ToQt(kind.file), name.c_str());
		char line[512];
		std::snprintf(line, sizeof line, "%s %dx%d %s %d %016llx\n", name.c_str(),
			picture.width, picture.height, picture.colours <= 256 ? "indexed8" : "rgb32",
			picture.colours <= 256 ? int(picture.colours) : 0,
			(unsigned long long)picture.hash);
		expected += line;
	}
	std::error_code ignored;
	const fs::path library = fs::canonical(prefix / QT_INSTALLED_PLUGIN_FOLDER / "../.."
		/ "libbeplatform.so.1", ignored);
	expected += "beplatform " + library.string() + "\n";
	ChildProcess probe(QT_IMAGE_PROBE, arguments,
		{{"QT_PLUGIN_PATH", plugins.string()}, {B_TRANSLATORS_ENVIRONMENT, std::nullopt}});
	ASSERT_EQ(probe.Wait(60), 0) << probe.Output();
	EXPECT_EQ(probe.Output(), expected);
}


// A user's own add-on, built as every add-on is (Tessera, of a format of
// the tests' own), loads beside the add-ons built into the plugin: a
// program whose TRANSLATORS names its folder reads a file of it.
TEST_F(QtPlugin, AUsersAddOnLoadsBesideTheBuiltInOnes)
{
	const fs::path user = fDir / "my add-ons";
	fs::create_directories(user);
	fs::copy_file(TEST_ADDON_FILE, user / "Tessera");
	const std::string name = (fDir / "swatch.neo").string();
	WriteFile(name, QByteArray("ST-TEST-PICTURE\n\x12\x34\x56"));
	QImage swatch(2, 1, QImage::Format_RGB32);
	swatch.fill(qRgb(0x12, 0x34, 0x56));
	char line[512];
	std::snprintf(line, sizeof line, "%s 2x1 indexed8 1 %016llx\n", name.c_str(),
		(unsigned long long)qtpixels::PixelHash(swatch));
	ChildProcess probe(QT_IMAGE_PROBE, {name},
		{{"QT_PLUGIN_PATH", QT_PLUGIN_FOLDER}, {B_TRANSLATORS_ENVIRONMENT, user.string()}});
	ASSERT_EQ(probe.Wait(60), 0) << probe.Output();
	EXPECT_EQ(probe.Output().substr(0, probe.Output().find("beplatform ")), line);
}


// The packaging installs each Qt's plugin on its own, with its package's
// documentation.
TEST_F(QtPlugin, ItsComponentInstallsThePluginAlone)
{
	const fs::path prefix = fDir / "prefix";
	ChildProcess install(CMAKE_COMMAND_PATH, {"--install", BuildDir(),
		"--prefix", prefix.string(), "--component", QT_COMPONENT}, {});
	ASSERT_EQ(install.Wait(120), 0) << install.Output();
	const std::string plugin = (fs::path(QT_INSTALLED_PLUGIN_FOLDER) / "imageformats"
		/ fs::path(QT_PLUGIN_FILE).filename()).string();
	std::vector<std::string> files;
	for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
		const std::string file = fs::relative(entry.path(), prefix).string();
		if (!entry.is_directory() && file != plugin)
			files.push_back(file);
	}
	EXPECT_TRUE(fs::exists(prefix / plugin));
	for (const std::string& file : files)
		EXPECT_EQ(file.rfind("share/doc/", 0), 0u) << file;
}

}  // namespace
