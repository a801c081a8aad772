// The ImageMagick 6 coder of Atari ST pictures: convert, identify, montage,
// display and every program on MagickCore (PHP's and Python's bindings among
// them) read Spectrum 512, Degas and NEOchrome files through it. It knows no
// format: the roster identifies, translates and checks every picture.
//
// ImageMagick names a format by a magick, which a file's extension gives
// ("x.pi1" is PI1) or the caller ("neo:x.bin"), and finds the coder of magick
// M in the module file m.la of its coder folders. So this one shared object
// comes with one libtool file for each extension of the formats (pi1.la ...
// spc.la, all naming it), and exports RegisterMImage and UnregisterMImage for
// each, which register that magick alone when an add-on of the roster reads
// its format. A magick whose format has a mark tests the first bytes of a file
// with it, as ImageMagick's own coders test theirs; the others are known by
// their extension.
//
// Pixels are the bitmap stream's, 8 bits a channel: a picture of at most 256
// colours is a PseudoClass image whose colour map holds its colours in the
// order they first appear (as translate orders its PNG palettes), one of more
// colours (Spectrum 512) a DirectClass image. The coder keeps no state, and
// the roster may be called from many threads: ImageMagick may run it on
// several at once.
#include <magick/MagickCore.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <TranslatorRoster.h>

#include "ImageFiles.h"

// MagickCore exports the calls with which every coder reads its file, but
// installs their declarations in no public header; these are its own, the
// mode a BlobMode (its ReadBinaryBlobMode is 2).
extern "C" {
MagickBooleanType OpenBlob(const ImageInfo*, Image*, const int, ExceptionInfo*);
ssize_t ReadBlob(Image*, const size_t, unsigned char*);
MagickBooleanType CloseBlob(Image*);
}

namespace {

constexpr int kReadBinaryBlobMode = 2;

// A channel of 8 bits in ImageMagick's quantum, exactly: 255 is QuantumRange.
constexpr Quantum
FromChar(uint8 value)
{
	static_assert(QuantumRange / 255 * 255 == QuantumRange);
	return Quantum(value * (QuantumRange / 255));
}

std::string
Lower(std::string_view text)
{
	std::string lower(text);
	for (char& c : lower)
		c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	return lower;
}


// The facts of the format whose files carry the extension `extension`
// (lower case), when an add-on of the roster reads it, and that add-on's
// input format; else null.
const translator_format_facts*
ReadableFormat(const std::string& extension, const translation_format** outFormat)
{
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		bool named = false;
		for (const char* const* e = facts->extensions; *e != nullptr; e++)
			named = named || extension == *e;
		if (!named)
			continue;
		const BTranslatorRoster* roster = BTranslatorRoster::Default();
		for (int32 i = 0; i < roster->CountTranslators(); i++) {
			for (const translation_format* format : roster->TranslatorAt(i)->InputFormats()) {
				if (format->type == facts->type) {
					*outFormat = format;
					return facts;
				}
			}
		}
		return nullptr;
	}
	return nullptr;
}


// Whether `bytes` (`length` of them, the start of a file) bear `mark`.
bool
HasMark(const translator_format_mark& mark, const unsigned char* bytes, size_t length)
{
	const size_t size = std::strlen(mark.mask);
	if (length < size)
		return false;
	for (size_t i = 0; i < size; i++) {
		if ((mark.mask[i] == ' ' && bytes[i] != static_cast<unsigned char>(mark.bytes[i]))
				|| (mark.mask[i] == 'z' && bytes[i] != 0))
			return false;
	}
	return true;
}


// One picture read through the roster: its pixels, who read it, and when it
// has at most 256 colours, its colours and the index of every pixel.
struct Picture {
	BMallocIO stream;
	translated_picture pixels;
	translator_choice choice;
	host::ColourTable colours;
	std::unique_ptr<uint8[]> indices;
};

// Reads the blob of `image` to its end, up to the longest source an add-on
// reads, and the picture in it; `name` is the roster's name rule's. B_OK, or
// the failing status with `outReason` in the roster's words.
status_t
ReadPicture(Image* image, const std::string& name, Picture* out, std::string* outReason)
{
	const size_t limit = size_t(BTranslatorRoster::LargestSource());
	std::unique_ptr<uint8[]> bytes(new (std::nothrow) uint8[limit + 1]);
	if (!bytes) {
		*outReason = StatusReason(B_NO_MEMORY);
		return B_NO_MEMORY;
	}
	size_t length = 0;
	while (length <= limit) {
		const ssize_t got = ReadBlob(image, limit + 1 - length, bytes.get() + length);
		if (got <= 0)
			break;
		length += size_t(got);
	}
	if (length > limit) {
		*outReason = "not a picture any add-on reads: longer than " + std::to_string(limit)
			+ " bytes";
		return B_NO_TRANSLATOR;
	}

	BMemoryIO in(static_cast<const void*>(bytes.get()), length);
	const status_t status = BTranslatorRoster::Default()->TranslatePicture(&in,
		name.c_str(), &out->stream, &out->pixels, outReason, &out->choice);
	if (status != B_OK)
		return status;
	out->indices.reset(new (std::nothrow)
		uint8[size_t(out->pixels.width) * size_t(out->pixels.height)]);
	if (!out->indices) {
		*outReason = StatusReason(B_NO_MEMORY);
		return B_NO_MEMORY;
	}
	host::CollectColours(out->pixels, &out->colours, out->indices.get());
	if (out->colours.count == 0)
		out->indices.reset();
	return B_OK;
}


// ImageMagick's severity for our statuses: memory that cannot be had is a
// resource limit; anything else is a file this coder cannot read as the
// format its magick names.
#define THROW(exception, status, reason, fileName) \
	(void) ThrowMagickException(exception, GetMagickModule(), \
		(status) == B_NO_MEMORY ? ResourceLimitError : CorruptImageError, (reason), "`%s'", \
		(fileName))


// The pixels of `picture` into `image`, whose size and storage class are set.
bool
FillPixels(Image* image, const Picture& picture, ExceptionInfo* exception)
{
	const translated_picture& pixels = picture.pixels;
	for (int32 y = 0; y < pixels.height; y++) {
		PixelPacket* q = QueueAuthenticPixels(image, 0, y, image->columns, 1, exception);
		if (q == nullptr)
			return false;
		if (picture.indices) {
			IndexPacket* indexes = GetAuthenticIndexQueue(image);
			const uint8* index = picture.indices.get() + size_t(y) * size_t(pixels.width);
			for (int32 x = 0; x < pixels.width; x++, q++) {
				SetPixelIndex(indexes + x, index[x]);
				SetPixelRGBO(q, image->colormap + index[x]);
			}
		} else {
			const uint8* from = pixels.Row(y);
			for (int32 x = 0; x < pixels.width; x++, q++, from += 4) {
				SetPixelRed(q, FromChar(from[2]));
				SetPixelGreen(q, FromChar(from[1]));
				SetPixelBlue(q, FromChar(from[0]));
				SetPixelOpacity(q, OpaqueOpacity);
			}
		}
		if (SyncAuthenticPixels(image, exception) == MagickFalse)
			return false;
	}
	return true;
}


Image*
ReadAtariStImage(const ImageInfo* imageInfo, ExceptionInfo* exception)
{
	Image* image = AcquireImage(imageInfo);
	if (OpenBlob(imageInfo, image, kReadBinaryBlobMode, exception) == MagickFalse)
		return DestroyImageList(image);
	// The roster's name rule sees the format ImageMagick took the file for
	// (by its extension, or the caller's prefix): it names the picture
	// better than a file name that may say something else, or none (a pipe).
	const std::string asked = Lower(imageInfo->magick);
	std::string reason;
	status_t status = B_OK;
	std::unique_ptr<Picture> picture(new (std::nothrow) Picture);
	if (!picture) {
		status = B_NO_MEMORY;
		reason = StatusReason(status);
	} else {
		try {
			status = ReadPicture(image, "picture." + asked, picture.get(), &reason);
		} catch (const std::bad_alloc&) {
			// Nothing may be thrown into MagickCore's C.
			status = B_NO_MEMORY;
			reason = StatusReason(status);
		}
	}
	(void) CloseBlob(image);
	if (status != B_OK) {
		THROW(exception, status, reason.c_str(), imageInfo->filename);
		return DestroyImageList(image);
	}

	// Known as the magick it was asked as when that is an extension of its
	// format (a .pc2 file stays PC2), else by its format's first.
	if (const translator_format_facts* facts = BTranslatorRoster::FactsFor(
			picture->choice.info.type)) {
		bool asExtension = false;
		for (const char* const* e = facts->extensions; *e != nullptr; e++)
			asExtension = asExtension || asked == *e;
		if (!asExtension && facts->extensions[0] != nullptr) {
			std::string magick(facts->extensions[0]);
			for (char& c : magick)
				c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
			(void) CopyMagickString(image->magick, magick.c_str(), MaxTextExtent);
		}
	}
	const translated_picture& pixels = picture->pixels;
	image->columns = size_t(pixels.width);
	image->rows = size_t(pixels.height);
	image->depth = 8;
	// The resource limits (width, height, area) are ImageMagick's to
	// enforce, when the pixels are wanted; a colour map checks them too.
	if ((imageInfo->ping == MagickFalse
			&& SetImageExtent(image, image->columns, image->rows) == MagickFalse)
		|| (picture->indices
			&& AcquireImageColormap(image, size_t(picture->colours.count)) == MagickFalse)) {
		if (image->exception.severity == UndefinedException)
			THROW(exception, B_NO_MEMORY, StatusReason(B_NO_MEMORY), imageInfo->filename);
		else
			InheritException(exception, &image->exception);
		return DestroyImageList(image);
	}
	if (picture->indices) {
		const uint8* rgb = picture->colours.rgb.data();
		for (int i = 0; i < picture->colours.count; i++, rgb += 3) {
			image->colormap[i].red = FromChar(rgb[0]);
			image->colormap[i].green = FromChar(rgb[1]);
			image->colormap[i].blue = FromChar(rgb[2]);
			image->colormap[i].opacity = OpaqueOpacity;
		}
	}
	if (imageInfo->ping != MagickFalse)
		return image;
	if (!FillPixels(image, *picture, exception))
		return DestroyImageList(image);
	return image;
}


// The magick tests: one for each magick whose format has marks, true when
// the bytes bear one of them.
template<const char* Magick>
MagickBooleanType
IsAtariSt(const unsigned char* bytes, const size_t length)
{
	const translation_format* format = nullptr;
	const translator_format_facts* facts = nullptr;
	try {
		facts = ReadableFormat(Lower(Magick), &format);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into MagickCore's C.
	}
	if (facts == nullptr)
		return MagickFalse;
	for (const translator_format_mark& mark : facts->marks) {
		if (mark.bytes != nullptr && HasMark(mark, bytes, length))
			return MagickTrue;
	}
	return MagickFalse;
}


// Registers `magick` when an add-on reads its format, with `test` when the
// format has marks.
void
RegisterMagick(const char* magick, IsImageFormatHandler* test)
{
	const translation_format* format = nullptr;
	const translator_format_facts* facts = ReadableFormat(Lower(magick), &format);
	if (facts == nullptr)
		return;
	const std::string name(format->name, strnlen(format->name, sizeof format->name));
	const std::string mime(format->MIME, strnlen(format->MIME, sizeof format->MIME));
	const std::string description = name + " picture (Atari ST)";
	MagickInfo* entry = SetMagickInfo(magick);
	entry->decoder = ReadAtariStImage;
	if (facts->marks[0].bytes != nullptr)
		entry->magick = test;
	entry->description = ConstantString(description.c_str());
	entry->mime_type = ConstantString(mime.c_str());
	entry->magick_module = ConstantString(magick);
	entry->adjoin = MagickFalse;
	// Read only; the roster may be called from many threads at once.
	entry->thread_support = DecoderThreadSupport;
	(void) RegisterMagickInfo(entry);
}


// Registers the magick when an add-on reads its format; nothing when none
// does, or when there is no memory for it.
template<const char* Magick>
size_t
Register()
{
	try {
		RegisterMagick(Magick, IsAtariSt<Magick>);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into MagickCore's C.
	}
	return MagickImageCoderSignature;
}

}  // namespace


// RegisterMImage and UnregisterMImage for each magick M of ATARI_ST_MAGICKS
// (the build's list, which also names the libtool files).
#define ATARI_ST_MAGICK(M) \
	namespace { constexpr char k##M[] = #M; } \
	extern "C" __attribute__((visibility("default"))) size_t Register##M##Image() \
	{ \
		return Register<k##M>(); \
	} \
	extern "C" __attribute__((visibility("default"))) void Unregister##M##Image() \
	{ \
		(void) UnregisterMagickInfo(k##M); \
	}
ATARI_ST_MAGICKS
