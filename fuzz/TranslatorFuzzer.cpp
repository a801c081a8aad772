// Feeds arbitrary bytes to one add-on's hooks exactly as a host calls them:
// Identify, then Translate to the bitmap stream. Built with FUZZ_FORCED the
// input skips Identify and goes straight to Translate with the native type,
// as `translate --as` hands over files that the format test refuses.
//
// Beyond the sanitizers' own checks, a conversion that reports success must
// have written one complete bitmap stream and nothing else.
#include <cstring>

#include <ByteOrder.h>
#include <DataIO.h>

#include "TranslatorTemplate.h"

#ifndef FUZZ_FORCED
#define FUZZ_FORCED 0
#endif

namespace {

uint32 BigEndianAt(const uint8* p)
{
	return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
}

void CheckStream(const BMallocIO& out)
{
	const uint8* s = static_cast<const uint8*>(out.Buffer());
	const size_t length = out.BufferLength();
	if (length < 32 || BigEndianAt(s) != B_TRANSLATOR_BITMAP)
		__builtin_trap();
	const uint32 rowBytes = BigEndianAt(s + 20);
	const uint32 dataSize = BigEndianAt(s + 28);
	if (rowBytes == 0 || dataSize % rowBytes != 0 || length != 32 + size_t(dataSize))
		__builtin_trap();
	for (size_t i = 32 + 3; i < length; i += 4) {
		if (s[i] != 0)
			__builtin_trap();
	}
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMemoryIO in(static_cast<const void*>(data), size);
	BMallocIO out;
	translator_info info;
	std::memset(&info, 0, sizeof info);
	if (FUZZ_FORCED) {
		info.type = inputFormats[0].type;
	} else if (Identify(&in, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP) != B_OK) {
		return 0;
	} else if (in.Position() != 0) {
		__builtin_trap();  // an accepted stream is handed back rewound
	}
	if (Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out) == B_OK)
		CheckStream(out);
	return 0;
}
