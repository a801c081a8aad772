// The PNG writer's compressors, zlib and libdeflate, opened when the first
// PNG is written rather than when the program starts: the build that links
// the platform and the C++ runtime in (ProgramRoster.cpp) takes them this
// way, so that a conversion to PPM, which compresses nothing, does not load
// them. Each function here is the library's own, found once by its name;
// the declarations of the libraries' headers hold them to its signatures.
// The program does not export these names, so the libraries' calls of their
// own functions stay within them. The shared build links both libraries as
// usual, and the package's dependency on them comes from it.
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

#ifndef PROGRAM_NAME
#define PROGRAM_NAME "stconvert"
#endif

namespace {

struct Zlib {
	decltype(&::deflateInit2_) zDeflateInit2;
	decltype(&::deflate) zDeflate;
	decltype(&::deflateBound) zDeflateBound;
	decltype(&::deflateReset) zDeflateReset;
	decltype(&::deflateEnd) zDeflateEnd;
	decltype(&::crc32) zCrc32;
};

struct Libdeflate {
	decltype(&::libdeflate_alloc_compressor) allocCompressor;
	decltype(&::libdeflate_free_compressor) freeCompressor;
	decltype(&::libdeflate_zlib_compress) zlibCompress;
	decltype(&::libdeflate_zlib_compress_bound) zlibCompressBound;
};

// A library that cannot be had ends the program as the dynamic loader ends
// one that links it: with the loader's reason and status 127.
[[noreturn]] void
CannotLoad()
{
	const char* why = dlerror();
	std::fprintf(stderr, PROGRAM_NAME ": error while loading shared libraries: %s\n",
		why != nullptr ? why : "unknown error");
	::_exit(127);
}

void*
Open(const char* soname)
{
	void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr)
		CannotLoad();
	return library;
}

template<typename Function>
void
Find(void* library, const char* name, Function* out)
{
	void* found = dlsym(library, name);
	if (found == nullptr)
		CannotLoad();
	*out = reinterpret_cast<Function>(found);
}

// Each library when its first function is called: a picture of up to 256
// colours is compressed by zlib alone, one of more by libdeflate, with
// zlib's CRC.
const Zlib&
LoadedZlib()
{
	static const Zlib zlib = [] {
		Zlib z;
		void* library = Open(TRANSLATE_ZLIB_SONAME);
		Find(library, "deflateInit2_", &z.zDeflateInit2);
		Find(library, "deflate", &z.zDeflate);
		Find(library, "deflateBound", &z.zDeflateBound);
		Find(library, "deflateReset", &z.zDeflateReset);
		Find(library, "deflateEnd", &z.zDeflateEnd);
		Find(library, "crc32", &z.zCrc32);
		return z;
	}();
	return zlib;
}

const Libdeflate&
LoadedLibdeflate()
{
	static const Libdeflate libdeflate = [] {
		Libdeflate d;
		void* library = Open(TRANSLATE_DEFLATE_SONAME);
		Find(library, "libdeflate_alloc_compressor", &d.allocCompressor);
		Find(library, "libdeflate_free_compressor", &d.freeCompressor);
		Find(library, "libdeflate_zlib_compress", &d.zlibCompress);
		Find(library, "libdeflate_zlib_compress_bound", &d.zlibCompressBound);
		return d;
	}();
	return libdeflate;
}

}  // namespace


int
deflateInit2_(z_streamp stream, int level, int method, int windowBits, int memLevel,
	int strategy, const char* version, int size)
{
	return LoadedZlib().zDeflateInit2(stream, level, method, windowBits, memLevel, strategy,
		version, size);
}


int
deflate(z_streamp stream, int flush)
{
	return LoadedZlib().zDeflate(stream, flush);
}


uLong
deflateBound(z_streamp stream, uLong sourceLength)
{
	return LoadedZlib().zDeflateBound(stream, sourceLength);
}


int
deflateReset(z_streamp stream)
{
	return LoadedZlib().zDeflateReset(stream);
}


int
deflateEnd(z_streamp stream)
{
	return LoadedZlib().zDeflateEnd(stream);
}


uLong
crc32(uLong crc, const Bytef* buffer, uInt length)
{
	return LoadedZlib().zCrc32(crc, buffer, length);
}


LIBDEFLATEAPI libdeflate_compressor*
libdeflate_alloc_compressor(int level)
{
	return LoadedLibdeflate().allocCompressor(level);
}


LIBDEFLATEAPI void
libdeflate_free_compressor(libdeflate_compressor* compressor)
{
	LoadedLibdeflate().freeCompressor(compressor);
}


LIBDEFLATEAPI size_t
libdeflate_zlib_compress(libdeflate_compressor* compressor, const void* in, size_t inLength,
	void* out, size_t outAvailable)
{
	return LoadedLibdeflate().zlibCompress(compressor, in, inLength, out, outAvailable);
}


LIBDEFLATEAPI size_t
libdeflate_zlib_compress_bound(libdeflate_compressor* compressor, size_t inLength)
{
	return LoadedLibdeflate().zlibCompressBound(compressor, inLength);
}
