// Reads pictures with QImageReader as any Qt application does, for the tests
// of the image format plugin that must run in a process of their own: one
// that finds the plugin by QT_PLUGIN_PATH alone. For each file it prints one
// line, "NAME WIDTHxHEIGHT FORMAT COLOURS HASH" (COLOURS is the length of the
// colour table, HASH the pixels' PixelHash) or "NAME error: ERRORSTRING",
// then the platform library that was loaded, "beplatform PATH". Everything
// goes to standard output; the plugin is to write nothing to standard error.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <fstream>
#include <string>

#include "QtPixels.h"

int
main(int argc, char** argv)
{
	QCoreApplication app(argc, argv);
	for (int i = 1; i < argc; i++) {
		QImageReader reader(QString::fromLocal8Bit(argv[i]));
		QImage image;
		if (!reader.read(&image)) {
			std::printf("%s error: %s\n", argv[i], reader.errorString().toUtf8().constData());
			continue;
		}
		std::printf("%s %dx%d %s %d %016llx\n", argv[i], image.width(), image.height(),
			image.format() == QImage::Format_Indexed8 ? "indexed8" : "rgb32",
			int(image.colorTable().size()), (unsigned long long)qtpixels::PixelHash(image));
	}
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line)) {
		const size_t at = line.find('/');
		if (at != std::string::npos && line.find("libbeplatform.so") != std::string::npos) {
			std::printf("beplatform %s\n", line.substr(at).c_str());
			break;
		}
	}
	return 0;
}
