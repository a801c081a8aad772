// Build step for the add-ons: turns one spare DT_NULL entry at the end of a
// 64-bit ELF file's dynamic section into DT_DEBUG. The dynamic loader fills
// DT_DEBUG of the program it starts with the address of its list of loaded
// libraries, which is how debuggers find them; linkers give shared objects
// no such entry, so an add-on started as a program would hide its libraries
// from gdb. The GNU linker leaves spare DT_NULL slots after the terminating
// one; when there is none, or the entry is there already, the file is left
// as it is.
#include <elf.h>

#include <cstddef>
#include <cstdint>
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
	// The file's words are in its own byte order (big-endian for s390x),
	// whichever processor this step runs on.
	if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0
		|| file[EI_CLASS] != ELFCLASS64
		|| (file[EI_DATA] != ELFDATA2LSB && file[EI_DATA] != ELFDATA2MSB)) {
		fprintf(stderr, "%s: not a 64-bit ELF file; left as it is\n", path);
		return 0;
	}
	const bool bigEndian = file[EI_DATA] == ELFDATA2MSB;
	// The word of `size` bytes at `at`, which the caller has checked is in the file.
	auto word = [&](size_t at, size_t size) {
		uint64_t value = 0;
		for (size_t i = 0; i < size; i++) {
			const uint64_t byte = uint8_t(file[at + (bigEndian ? i : size - 1 - i)]);
			value = value << 8 | byte;
		}
		return value;
	};
	const uint64_t phoff = word(offsetof(Elf64_Ehdr, e_phoff), 8);
	const uint64_t phentsize = word(offsetof(Elf64_Ehdr, e_phentsize), 2);
	const uint64_t phnum = word(offsetof(Elf64_Ehdr, e_phnum), 2);
	if (phentsize != sizeof(Elf64_Phdr)) {
		fprintf(stderr, "%s: program headers of an unknown size; left as it is\n", path);
		return 0;
	}

	for (uint64_t i = 0; i < phnum; i++) {
		const uint64_t at = phoff + i * sizeof(Elf64_Phdr);
		if (at > file.size() || file.size() - at < sizeof(Elf64_Phdr))
			break;
		if (word(at + offsetof(Elf64_Phdr, p_type), 4) != PT_DYNAMIC)
			continue;
		const uint64_t offset = word(at + offsetof(Elf64_Phdr, p_offset), 8);
		const uint64_t size = word(at + offsetof(Elf64_Phdr, p_filesz), 8);
		if (offset > file.size() || file.size() - offset < size) {
			fprintf(stderr, "%s: dynamic section outside the file\n", path);
			return 1;
		}
		const size_t count = size / sizeof(Elf64_Dyn);
		auto tagAt = [&](size_t index) {
			return int64_t(word(offset + index * sizeof(Elf64_Dyn), 8));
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
		// The tag in the file's byte order; the value stays 0.
		char debug[sizeof(Elf64_Dyn)] = {};
		debug[bigEndian ? 7 : 0] = DT_DEBUG;
		std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
		out.seekp(std::streamoff(offset + end * sizeof debug));
		out.write(debug, sizeof debug);
		if (!out) {
			fprintf(stderr, "%s: cannot write\n", path);
			return 1;
		}
		return 0;
	}
	fprintf(stderr, "%s: no dynamic section; left as it is\n", path);
	return 0;
}
