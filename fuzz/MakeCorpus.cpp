// Writes the fuzzers' seed corpora: every kind of picture each add-on reads,
// made by the project's picture writer, plus a few damaged copies that
// reach the error paths quickly.
//
//   make_corpus DIR   →   DIR/gesso, DIR/easel, DIR/prism
#include <cctype>
#include <cstdio>
#include <string>
#include <filesystem>

#include "Kinds.h"

namespace {

bool Save(const std::string& path, const testing_pictures::Bytes& bytes)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (f == nullptr)
		return false;
	const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	return fclose(f) == 0 && ok;
}

}  // namespace

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: make_corpus DIR\n");
		return 2;
	}
	const std::string root = argv[1];
	for (const auto& kind : testing_pictures::AllKinds()) {
		std::string addOn = kind.addOn;
		for (char& c : addOn)
			c = char(tolower(c));
		const std::string dir = root + "/" + addOn;
		std::error_code error;
		std::filesystem::create_directories(dir, error);
		const auto& file = kind.file;
		bool ok = Save(dir + "/" + kind.name, file);
		// Cut short in the middle, and just before the end.
		ok = ok && Save(dir + "/" + kind.name + "-half",
			testing_pictures::Bytes(file.begin(), file.begin() + file.size() / 2));
		ok = ok && Save(dir + "/" + kind.name + "-short",
			testing_pictures::Bytes(file.begin(), file.end() - 1));
		if (!ok) {
			fprintf(stderr, "make_corpus: cannot write to %s\n", dir.c_str());
			return 1;
		}
	}
	return 0;
}
