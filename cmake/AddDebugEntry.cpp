// Build step for the add-ons: turns one spare DT_NULL entry at the end of a
// 64-bit ELF file's dynamic section into DT_DEBUG. The dynamic loader fills
// DT_DEBUG of the program it starts with the address of its list of loaded
// libraries, which is how debuggers find them; linkers give shared objects
// no such entry, so an add-on started as a program would hide its libraries
// from gdb. The GNU linker leaves spare DT_NULL slots after the terminating
// one; when there is none, or the entry is there already, the file is left
// as it is.
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s ELF-FILE\n", argv[0]);
		return 2;
	}
	const char* path = argv[1];
	std::vector<char> file;
	{
		std::ifstream in(path, std::ios::binary);
		if (!in) {
			fprintf(stderr, "%s: cannot read\n", path);
			return 1;
		}
		file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	Elf64_Ehdr header;
	if (file.size() < sizeof header) {
		fprintf(stderr, "%s: not an ELF file\n", path);
		return 1;
	}
	std::memcpy(&header, file.data(), sizeof header);
	if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
		|| header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB
		|| header.e_phentsize != sizeof(Elf64_Phdr)) {
		fprintf(stderr, "%s: not a 64-bit little-endian ELF file; left as it is\n", path);
		return 0;
	}

	for (unsigned i = 0; i < header.e_phnum; i++) {
		Elf64_Phdr segment;
		const size_t at = header.e_phoff + size_t(i) * sizeof segment;
		if (at + sizeof segment > file.size())
			break;
		std::memcpy(&segment, file.data() + at, sizeof segment);
		if (segment.p_type != PT_DYNAMIC)
			continue;
		if (segment.p_offset + segment.p_filesz > file.size()) {
			fprintf(stderr, "%s: dynamic section outside the file\n", path);
			return 1;
		}
		const size_t count = segment.p_filesz / sizeof(Elf64_Dyn);
		char* entries = file.data() + segment.p_offset;
		auto tagAt = [&](size_t index) {
			Elf64_Dyn entry;
			std::memcpy(&entry, entries + index * sizeof entry, sizeof entry);
			return entry.d_tag;
		};
		size_t end = 0;
		while (end < count && tagAt(end) != DT_NULL) {
			if (tagAt(end) == DT_DEBUG)
				return 0;
			end++;
		}
		if (end + 1 >= count || tagAt(end + 1) != DT_NULL) {
			fprintf(stderr, "%s: no spare dynamic entry; debuggers will not see its libraries\n",
				path);
			return 0;
		}
		const Elf64_Dyn debug = {DT_DEBUG, {0}};
		std::memcpy(entries + end * sizeof debug, &debug, sizeof debug);
		std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
		out.seekp(std::streamoff(segment.p_offset + end * sizeof debug));
		out.write(reinterpret_cast<const char*>(&debug), sizeof debug);
		if (!out) {
			fprintf(stderr, "%s: cannot write\n", path);
			return 1;
		}
		return 0;
	}
	fprintf(stderr, "%s: no dynamic section; left as it is\n", path);
	return 0;
}
