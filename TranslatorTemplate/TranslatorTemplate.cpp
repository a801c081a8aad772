// TranslatorTemplate, the code of every translator add-on. Each add-on links
// this file with one format folder, which supplies the identity data, the
// format test and the decoder; everything here is the same in all of them.
#include "TranslatorTemplate.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Streams.h"

#ifndef TRANSLATOR_DEBUG
#define TRANSLATOR_DEBUG 0
#endif

// Gates TranslatorTemplate's three diagnostics. Fixed at build time, never changed
// while running, so concurrent hooks read it without a lock.
static const int debug = TRANSLATOR_DEBUG;

char translatorName[32];
char translatorInfo[100];
int32 translatorVersion = kTranslatorVersion;

translation_format outputFormats[2] = {
	{B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.5f, 0.5f, "image/x-be-bitmap",
		"Be Bitmap image"},
	{},
};

char native_translator_file_name[32];
char native_translator_window_title[32];

namespace {

// Fills the exported strings once, when the add-on is loaded and before any
// hook or main can run. kTranslatorIdentity is constant-initialised, so it is
// ready before this runs.
struct IdentityInitializer {
	IdentityInitializer()
	{
		const TranslatorIdentity& id = kTranslatorIdentity;
		const int32 major = VersionMajor(translatorVersion);
		const int32 middle = VersionMiddle(translatorVersion);
		const int32 minor = VersionMinor(translatorVersion);
		// A format without a conversion is copied as it stands; the extra
		// argument is ignored.
		snprintf(translatorName, sizeof translatorName, id.nameFormat, id.shortTag);
		if (id.infoStartsWithTag) {
			snprintf(translatorInfo, sizeof translatorInfo, id.infoFormat, id.shortTag,
				major, middle, minor, id.buildDate);
		} else {
			snprintf(translatorInfo, sizeof translatorInfo, id.infoFormat, major,
				middle, minor, id.buildDate);
		}
		snprintf(native_translator_file_name, sizeof native_translator_file_name,
			"%sTranslator", id.shortTag);
		snprintf(native_translator_window_title,
			sizeof native_translator_window_title, id.titleFormat, id.shortTag);
	}
} sIdentityInitializer;

constexpr size_t kCopyChunk = 65536;
constexpr size_t kFallbackCopyChunk = 1024;

// 1 MiB: a row of 262144 pixels of four bytes, far beyond any picture.
constexpr uint32 kLongestBitmapRow = 1 << 20;
static_assert(kLongestBitmapRow == 262144 * 4);

}  // namespace


status_t
Identify(BPositionIO* inSource, const translation_format* /*inFormat*/,
	BMessage* /*ioExtension*/, translator_info* outInfo, uint32 outType)
{
	if (outType != 0 && outType != B_TRANSLATOR_BITMAP) {
		if (debug)
			printf("Output Type %x is against the law\n", unsigned(outType));
		return B_NO_TRANSLATOR;
	}

	// The probe's bytes are never looked at; only a failing stream stops here.
	uint8 probe[32];
	ssize_t probed = inSource->Read(probe, sizeof probe);
	if (probed < 0)
		return status_t(probed);
	inSource->Seek(0, SEEK_SET);

	const status_t test = NativeFormatTest(inSource);
	if (test != B_OK)
		return test;
	inSource->Seek(0, SEEK_SET);

	if (debug)
		printf("Okay! Let's go!\n");

	const translation_format& native = inputFormats[0];
	outInfo->type = native.type;
	outInfo->translator = 0;
	outInfo->group = native.group;
	outInfo->quality = native.quality;
	outInfo->capability = native.capability;
	strcpy(outInfo->name, native.name);
	strcpy(outInfo->MIME, native.MIME);
	return B_OK;
}


status_t
Translate(BPositionIO* inSource, const translator_info* inInfo,
	BMessage* /*ioExtension*/, uint32 outType, BPositionIO* outDestination)
{
	if (outType == 0)
		outType = B_TRANSLATOR_BITMAP;
	const type_code inType = inInfo->type;
	const type_code native = kTranslatorIdentity.nativeType;

	if (inType == outType)
		return CopyInToOut(inSource, outDestination);
	if (inType == B_TRANSLATOR_BITMAP && outType == native)
		return TranslatorBitmapToNativeBitmap(inSource, outDestination);
	if (inType == native && outType == B_TRANSLATOR_BITMAP)
		return NativeBitmapToTranslatorBitmap(inSource, outDestination);
	return B_NO_TRANSLATOR;
}


status_t
CopyInToOut(BPositionIO* inSource, BPositionIO* outDestination)
{
	// When the heap has no 64 KiB to spare the copy still completes, in
	// smaller chunks from the stack.
	std::unique_ptr<uint8[]> heapBuffer(new (std::nothrow) uint8[kCopyChunk]);
	uint8 stackBuffer[kFallbackCopyChunk];
	uint8* buffer = heapBuffer ? heapBuffer.get() : stackBuffer;
	const size_t chunk = heapBuffer ? kCopyChunk : kFallbackCopyChunk;

	StreamWriter out(outDestination);
	for (;;) {
		// Whatever comes, up to a chunk: 0 is the end of the data; a
		// negative count is the input's own status, B_ERROR included, and is
		// passed back as it is.
		const ssize_t read = inSource->Read(buffer, chunk);
		if (read <= 0)
			return status_t(read);
		if (debug)
			printf("Wrote %d\n", int(read));
		// An output that takes another count than it was given is full.
		const status_t status = out.Write(buffer, size_t(read), B_DEVICE_FULL);
		if (status != B_OK)
			return status;
	}
}


status_t
TranslatorBitmapToNativeBitmap(BPositionIO* inSource, BPositionIO* /*outDestination*/)
{
	// No add-on of this family writes its native format. The bitmap stream
	// is read through all the same, so that the input ends where a reader of
	// the stream would leave it, and the answer is B_ERROR.
	StreamReader in(inSource);
	uint8 bytes[kTranslatorBitmapHeaderSize];
	if (!in.Read(bytes, sizeof bytes))
		return in.Status();
	const TranslatorBitmap header = UnpackTranslatorBitmap(bytes);

	// The header comes from outside: bounds that give no row count are
	// refused, and so are rows of nothing, which would make the loop below
	// spin through reads that consume nothing, and rows longer than any
	// picture, so that no buffer is sized by the header alone.
	int32 rows;
	if (TranslatorBitmapSpan(header.bounds.top, header.bounds.bottom, &rows) != B_OK)
		return B_ERROR;
	if ((rows > 0 && header.rowBytes == 0) || header.rowBytes > kLongestBitmapRow)
		return B_ERROR;

	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[header.rowBytes]);
	if (!row)
		return B_NO_MEMORY;
	for (int32 y = 0; y < rows; y++) {
		if (!in.Read(row.get(), header.rowBytes))
			return in.Status();
	}
	return B_ERROR;
}
