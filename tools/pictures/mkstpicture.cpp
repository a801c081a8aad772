// mkstpicture: writes a procedural ST picture of any of the nine kinds, or
// the whole sample set, deterministically.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TestCards.h"

namespace {

// Exit status for a bad command line; a file that cannot be written gives 1.
constexpr int kExitUsage = 2;

void Usage(FILE* to)
{
	std::fputs("Usage: mkstpicture [--variant N] [--no-filename] KIND OUTPUT\n"
		"       mkstpicture --samples DIR\n"
		"\n"
		"Writes a test card: gradients in 16, 4 or 2 colours, or all 512 colours\n"
		"of the ST for Spectrum 512. --variant shifts the gradients and palettes;\n"
		"--no-filename leaves a NEOchrome file's name field empty. --samples writes\n"
		"the sample set into DIR. KIND is one of:\n", to);
	for (const stpictures::KindInfo& kind : stpictures::Kinds())
		std::fprintf(to, "  %s  %s\n", kind.name, kind.description);
}

bool WriteFile(const std::string& path, const stpictures::Bytes& bytes)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	if (file == nullptr) {
		std::fprintf(stderr, "mkstpicture: %s: %s\n", path.c_str(), std::strerror(errno));
		return false;
	}
	// The result is kept rather than acted on, so that the file is closed after a short write too.
	// Buffered bytes may only reach the disk in fclose, so its result counts as well.
	const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	if (std::fclose(file) != 0 || !written) {
		std::fprintf(stderr, "mkstpicture: %s: cannot write\n", path.c_str());
		return false;
	}
	return true;
}

}  // namespace


int
main(int argc, char** argv)
{
	stpictures::CardOptions options;
	std::string samples;
	std::string arguments[2];
	int count = 0;
	for (int i = 1; i < argc; i++) {
		const std::string arg = argv[i];
		if (arg == "--help" || arg == "-h") {
			Usage(stdout);
			return 0;
		} else if (arg == "--variant" && i + 1 < argc) {
			// strtoul leaves end at the first character it did not take: "12x" stops at the x and
			// is refused.
			char* end = nullptr;
			options.variant = uint32(std::strtoul(argv[++i], &end, 10));
			if (*end != '\0') {
				Usage(stderr);
				return kExitUsage;
			}
		} else if (arg == "--no-filename") {
			options.neochromeFileName = false;
		} else if (arg == "--samples" && i + 1 < argc) {
			samples = argv[++i];
		} else if (arg.size() > 1 && arg[0] == '-') {
			// A --variant or --samples that comes last has no value to take and ends up here. A
			// lone "-" does not: it counts as KIND or OUTPUT.
			Usage(stderr);
			return kExitUsage;
		} else if (count < 2) {
			arguments[count++] = arg;
		} else {
			Usage(stderr);
			return kExitUsage;
		}
	}
	if (!samples.empty()) {
		if (count != 0) {
			Usage(stderr);
			return kExitUsage;
		}
		for (const stpictures::Sample& sample : stpictures::SampleSet()) {
			stpictures::CardOptions card;
			// Each sample brings its own variant, so --variant and --no-filename change nothing in
			// this mode.
			card.variant = sample.variant;
			// The first failure ends the run and leaves the samples already written in place. DIR
			// must exist, since fopen creates no folders.
			if (!WriteFile(samples + "/" + sample.fileName,
					stpictures::MakeTestCard(sample.kind, card)))
				return 1;
		}
		return 0;
	}
	stpictures::Kind kind;
	// FindKind sets kind only when it returns true, so kind must not be used before this test has
	// passed.
	if (count != 2 || !stpictures::FindKind(arguments[0], &kind)) {
		Usage(stderr);
		return kExitUsage;
	}
	return WriteFile(arguments[1], stpictures::MakeTestCard(kind, options)) ? 0 : 1;
}
