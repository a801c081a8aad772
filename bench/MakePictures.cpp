// bench_pictures DIR COUNT [KIND...]: writes COUNT pictures into DIR for the
// end-to-end benchmarks, cycling through the given kinds (all nine when none
// is given), named NNNN-KIND with the extension the kind's files carry. The
// pictures are the benchmark's nine kinds from the project's picture writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Kinds.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::PictureKind;

int
Usage()
{
	std::fprintf(stderr, "usage: bench_pictures DIR COUNT [KIND...]\nkinds:");
	for (const PictureKind& kind : AllKinds())
		std::fprintf(stderr, " %s", kind.name.c_str());
	std::fprintf(stderr, "\n");
	return 2;
}

}  // namespace


int
main(int argc, char** argv)
{
	if (argc < 3)
		return Usage();
	const std::string dir = argv[1];
	char* end = nullptr;
	const long count = std::strtol(argv[2], &end, 10);
	if (*end != '\0' || count < 1 || count > 1000000)
		return Usage();

	std::vector<const PictureKind*> kinds;
	for (int i = 3; i < argc; i++) {
		const PictureKind* found = nullptr;
		for (const PictureKind& kind : AllKinds()) {
			if (kind.name == argv[i])
				found = &kind;
		}
		if (found == nullptr)
			return Usage();
		kinds.push_back(found);
	}
	if (kinds.empty()) {
		for (const PictureKind& kind : AllKinds())
			kinds.push_back(&kind);
	}

	for (long n = 0; n < count; n++) {
		const PictureKind& kind = *kinds[size_t(n) % kinds.size()];
		char name[64];
		std::snprintf(name, sizeof name, "/%04ld-%s.%s", n, kind.name.c_str(),
			kind.extension.c_str());
		const std::string path = dir + name;
		FILE* file = std::fopen(path.c_str(), "wb");
		if (file == nullptr
			|| std::fwrite(kind.file.data(), 1, kind.file.size(), file) != kind.file.size()
			|| std::fclose(file) != 0) {
			std::fprintf(stderr, "bench_pictures: %s: %s\n", path.c_str(), std::strerror(errno));
			return 1;
		}
	}
	return 0;
}
