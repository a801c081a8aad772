// The ImageMagick 6 coder of Atari ST pictures: convert, identify, montage,
// display and every program on MagickCore (PHP's and Python's bindings among
// them) read Spectrum 512, Degas and NEOchrome files through it. It is glue
// over the roster's road for pictures held in memory (PictureRoad.h), which
// gathers, identifies and translates every picture and gives its colour
// table; the formats' records, compiled into the platform library, name the
// kinds of file and their marks.
//
// ImageMagick names a format by a magick, which a file's extension gives
// ("x.pi1" is PI1) or the caller ("neo:x.bin"), and finds the coder of magick
// M in the module file m.la of its coder folders. So this one shared object
// comes with one libtool file for each kind of file of the formats (pi1.la
// ... spc.la, all naming it), and exports RegisterMImage and UnregisterMImage
// for each, which register that magick alone. A kind whose mark tells its
// files from any other has its magick test the first bytes of a file with
// it, as ImageMagick's own coders test theirs; the others are known by their
// extension, or by the caller's naming the magick.
//
// Pixels are the bitmap stream's, 8 bits a channel: a picture of at most 256
// colours is a PseudoClass image whose colour map holds its colours in the
// order they first appear (as translate orders its PNG palettes), one of more
// colours (Spectrum 512) a DirectClass image. The coder keeps no state, and
// the road may be called from many threads: ImageMagick may run it on
// several at once.
#include <magick/MagickCore.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <PictureRoad.h>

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


// The kind of file that the magick `magick` stands for, and its format's
// facts; null when the formats' records have no such kind.
const translator_format_kind*
KindOf(const char* magick, const translator_format_facts** outFacts)
{
	const std::string extension = Lower(magick);
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		for (const translator_format_kind& kind : facts->kinds) {
			if (extension == kind.extension) {
				*outFacts = facts;
				return &kind;
			}
		}
	}
	return nullptr;
}


// One picture read through the road: its pixels, and when it has at most
// 256 colours, its colours and the index of every pixel among them.
struct Picture {
	translated_source source;
	translated_colours colours;
	std::unique_ptr<uint8[]> indices;
};

// Reads the blob of `image` to its end and the picture in it; `magick` is the
// format ImageMagick took the file for (by its extension, or the caller's
// prefix), which the roster's name rule sees: it names the picture better
// than a file name that may say something else, or none (a pipe). B_OK, or
// the road's status and reason.
status_t
ReadPicture(Image* image, const std::string& magick, Picture* out, std::string* outReason)
{
	BGatheredSource source;
	status_t status = source.ReadAll([image](void* buffer, size_t size) -> ssize_t {
		const ssize_t got = ReadBlob(image, size, static_cast<unsigned char*>(buffer));
		return got < 0 ? B_IO_ERROR : got;
	}, outReason);
	if (status == B_OK)
		status = TranslateSource(*BTranslatorRoster::Default(), source.Bytes(),
			translator_hint::Extension(magick.c_str()), &out->source, outReason);
	if (status != B_OK)
		return status;
	const translated_picture& pixels = out->source.picture;
	out->indices.reset(new (std::nothrow) uint8[size_t(pixels.width) * size_t(pixels.height)]);
	if (!out->indices) {
		*outReason = BTranslatorRoster::Reason(B_NO_MEMORY, out->source.facts);
		return B_NO_MEMORY;
	}
	CollectColours(pixels, &out->colours, out->indices.get(), size_t(pixels.width));
	if (out->colours.count == 0)
		out->indices.reset();
	return B_OK;
}


// ImageMagick's severity for the road's statuses: memory that cannot be had
// is a resource limit; anything else is a file this coder cannot read as the
// format its magick names.
#define THROW(exception, status, reason, fileName) \
	(void) ThrowMagickException(exception, GetMagickModule(), \
		(status) == B_NO_MEMORY ? ResourceLimitError : CorruptImageError, (reason), "`%s'", \
		(fileName))


// The pixels of `picture` into `image`, whose size and storage class are set.
bool
FillPixels(Image* image, const Picture& picture, ExceptionInfo* exception)
{
	const translated_picture& pixels = picture.source.picture;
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
	std::unique_ptr<Picture> picture;
	std::string reason;
	status_t status = B_NO_MEMORY;
	try {
		picture.reset(new Picture);
		status = ReadPicture(image, Lower(imageInfo->magick), picture.get(), &reason);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into MagickCore's C.
		reason = BTranslatorRoster::Reason(B_NO_MEMORY, nullptr);
	}
	(void) CloseBlob(image);
	if (status != B_OK) {
		THROW(exception, status, reason.c_str(), imageInfo->filename);
		return DestroyImageList(image);
	}

	// Known as the kind of file it is ("a.pi1" that holds a compressed
	// picture is PC1).
	if (const translator_format_kind* kind = picture->source.kind) {
		size_t i = 0;
		for (const char* e = kind->extension; e[i] != '\0' && i + 1 < MaxTextExtent; i++)
			image->magick[i] = char(e[i] >= 'a' && e[i] <= 'z' ? e[i] - 'a' + 'A' : e[i]);
		image->magick[i] = '\0';
	}
	const translated_picture& pixels = picture->source.picture;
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
			THROW(exception, B_NO_MEMORY,
				BTranslatorRoster::Reason(B_NO_MEMORY, picture->source.facts).c_str(),
				imageInfo->filename);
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


// The magick tests: one for each magick whose kind has a certain mark,
// true when the bytes bear it.
template<const char* Magick>
MagickBooleanType
IsAtariSt(const unsigned char* bytes, const size_t length)
{
	const translator_format_facts* facts = nullptr;
	const translator_format_kind* kind = nullptr;
	try {
		kind = KindOf(Magick, &facts);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into MagickCore's C.
	}
	return kind != nullptr && kind->mark.Matches(bytes, length) ? MagickTrue : MagickFalse;
}


// Registers `magick` as the formats' records describe its kind, with `test`
// when the kind's mark is certain.
void
RegisterMagick(const char* magick, IsImageFormatHandler* test)
{
	const translator_format_facts* facts = nullptr;
	const translator_format_kind* kind = KindOf(magick, &facts);
	if (kind == nullptr)
		return;
	MagickInfo* entry = SetMagickInfo(magick);
	entry->decoder = ReadAtariStImage;
	if (kind->certain && kind->mark.bytes != nullptr)
		entry->magick = test;
	entry->description = ConstantString(kind->description);
	entry->mime_type = ConstantString(facts->mimeType);
	entry->magick_module = ConstantString(magick);
	entry->adjoin = MagickFalse;
	// Read only; the road may be called from many threads at once.
	entry->thread_support = DecoderThreadSupport;
	(void) RegisterMagickInfo(entry);
}


// Registers the magick; nothing when there is no memory for it.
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
