/* io_floor PICTURE MADE OUTPUT: the floor under any program that converts one
 * picture file into one output file. It reads PICTURE whole, as a converter
 * must, and writes the bytes of MADE (an output that a converter made
 * earlier) into OUTPUT, created or truncated as a shell's redirection does;
 * nothing is decoded. It is linked statically, so that no dynamic loader,
 * shared library or language runtime starts before main: what remains is the
 * process itself, the reading and the writing. MADE is mapped rather than
 * read, so that its bytes come from the page cache without a buffer of
 * fresh pages. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int
fail(const char* what, const char* path)
{
	perror(path);
	fprintf(stderr, "io_floor: cannot %s %s\n", what, path);
	return 1;
}

int
main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: io_floor PICTURE MADE OUTPUT\n");
		return 2;
	}
	/* Room for the longest file any add-on reads, a compressed Spectrum
	   picture (LARGEST_FILE in formats/spectrum512/Facts.cmake). */
	static unsigned char picture[1 << 17];
	int in = open(argv[1], O_RDONLY | O_CLOEXEC);
	if (in < 0)
		return fail("open", argv[1]);
	ssize_t got;
	size_t total = 0;
	while ((got = read(in, picture + total, sizeof picture - total)) > 0)
		total += (size_t)got;
	close(in);
	if (got < 0)
		return fail("read", argv[1]);

	int made = open(argv[2], O_RDONLY | O_CLOEXEC);
	struct stat st;
	if (made < 0 || fstat(made, &st) != 0)
		return fail("open", argv[2]);
	const unsigned char* bytes = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE,
		made, 0);
	if (bytes == MAP_FAILED)
		return fail("map", argv[2]);
	int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (out < 0)
		return fail("create", argv[3]);
	size_t done = 0;
	while (done < (size_t)st.st_size) {
		ssize_t wrote = write(out, bytes + done, (size_t)st.st_size - done);
		if (wrote <= 0)
			return fail("write", argv[3]);
		done += (size_t)wrote;
	}
	if (close(out) != 0)
		return fail("write", argv[3]);
	return 0;
}
