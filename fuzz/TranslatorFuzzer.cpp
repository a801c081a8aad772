// Feeds arbitrary bytes to one add-on's hooks exactly as a host calls them:
// Identify, then Translate to the bitmap stream. Built with FUZZ_FORCED the
// input skips Identify and goes straight to Translate with the native type,
// as `stconvert --as` hands over files that the format test refuses.
//
// Beyond the sanitizers' own checks, a stream the add-on does not refuse
// must be one its format's record admits (the roster asks an add-on only
// about those, translator_format_facts::Admits); a conversion that reports
// success must have written one complete bitmap stream and nothing else;
// built with
// FUZZ_ACCEPTED_DECODES, every stream that Identify accepts must convert
// (for the add-ons whose format test sees the whole picture).
#include <cstring>

#include <DataIO.h>
#include <TranslatorFormats.h>
#include <TranslatorRoster.h>

#include "TranslatorTemplate.h"

#ifndef FUZZ_FORCED
#define FUZZ_FORCED 0
#endif
#ifndef FUZZ_ACCEPTED_DECODES
#define FUZZ_ACCEPTED_DECODES 0
#endif

namespace {

// One bitmap stream: its header, as many rows of rowBytes as its bounds
// count, and the fourth byte of every pixel 0.
void CheckStream(const BMallocIO& out)
{
	const uint8* s = static_cast<const uint8*>(out.Buffer());
	const size_t length = out.BufferLength();
	if (length < kTranslatorBitmapHeaderSize)
		__builtin_trap();
	const TranslatorBitmap header = UnpackTranslatorBitmap(s);
	int32 rows = 0;
	if (header.magic != B_TRANSLATOR_BITMAP || header.rowBytes == 0
		|| TranslatorBitmapSpan(header.bounds.top, header.bounds.bottom, &rows) != B_OK
		|| uint64(rows) * header.rowBytes != header.dataSize
		|| length != kTranslatorBitmapHeaderSize + size_t(header.dataSize))
		__builtin_trap();
	for (size_t i = kTranslatorBitmapHeaderSize + 3; i < length; i += 4) {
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
	} else if (const status_t status = Identify(&in, nullptr, nullptr, &info,
			B_TRANSLATOR_BITMAP); status != B_OK) {
		const translator_format_facts* record = BTranslatorRoster::FactsFor(inputFormats[0].type);
		if (status != B_NO_TRANSLATOR && record != nullptr && !record->Admits(data, size))
			__builtin_trap();  // the record turns away a file the add-on may answer for
		return 0;
	} else if (const translator_format_facts* record
			= BTranslatorRoster::FactsFor(inputFormats[0].type);
			record == nullptr || !record->Admits(data, size)) {
		__builtin_trap();  // the record turns away a file the add-on accepts
	} else if (in.Position() != 0) {
		__builtin_trap();  // an accepted stream is handed back rewound
	}
	if (Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out) == B_OK)
		CheckStream(out);
	else if (FUZZ_ACCEPTED_DECODES && !FUZZ_FORCED)
		__builtin_trap();  // the format test took what the decoder cannot read
	return 0;
}
