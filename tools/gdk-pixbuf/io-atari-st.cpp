// The gdk-pixbuf loader of Atari ST pictures: every GTK program, file chooser
// preview and gdk-pixbuf thumbnailer reads Spectrum 512, Degas and NEOchrome
// files through it. It knows no format: every picture is identified,
// translated and checked by the roster. A picture is at most
// LargestSource() bytes, so both ways of loading gather the whole file in
// memory and decode it at the end; the pixbuf is 8-bit RGB without alpha,
// the bitmap stream's pixels with blue, green and red turned around.
//
// The build makes one module of this source for each format (Degas,
// NEOchrome, Spectrum 512), and each registers its own: the MIME type of the
// add-ons that read it, the extensions and marks that the roster holds for
// it. A loader fed in chunks is never told the file's name, only which
// module was chosen for it (by the MIME type that the name gives, or by a
// mark, or by the caller's asking for the format); so where gdk-pixbuf
// gives no name, the roster's name rule sees the name of the module's
// format instead. That is what opens a NEOchrome picture whose filename
// field its writer left empty, which no content test can tell.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <TranslatorRoster.h>

namespace {

// Which format this module is: the MIME type of the add-ons' input format,
// the name of the format in the loaders cache and for
// gdk_pixbuf_loader_new_with_type(), and its description.
constexpr char kMimeType[] = ATARI_ST_MIME_TYPE;
constexpr char kFormatName[] = ATARI_ST_FORMAT_NAME;
constexpr char kDescription[] = ATARI_ST_DESCRIPTION;

// A mark is a hint (only the add-ons decide), so it ranks below the 100 of a
// signature that is certain: where gdk-pixbuf chooses by signature alone, a
// loader that is sure of a file takes it first.
constexpr int kMarkRelevance = 80;


// What gdk-pixbuf-query-loaders writes into the loaders cache. gdk-pixbuf
// keeps pointers into it for as long as the module is loaded, so it is made
// once and never changed.
struct Registration {
	std::deque<std::string> strings;  // stable addresses for the pointers
	std::vector<gchar*> mimeTypes;
	std::vector<gchar*> extensions;
	std::vector<GdkPixbufModulePattern> signature;

	void Add(std::vector<gchar*>* list, const std::string& text)
	{
		list->push_back(strings.emplace_back(text).data());
	}
};

// The roster's facts of this module's format: of the first input format
// that an add-on reads with the module's MIME type (one format has one
// type); null when no add-on reads it.
const translator_format_facts*
OurFacts()
{
	const BTranslatorRoster* roster = BTranslatorRoster::Default();
	for (int32 i = 0; i < roster->CountTranslators(); i++) {
		for (const translation_format* format : roster->TranslatorAt(i)->InputFormats()) {
			if (std::string_view(format->MIME, strnlen(format->MIME, sizeof format->MIME))
					!= kMimeType)
				continue;
			if (const translator_format_facts* facts = BTranslatorRoster::FactsFor(format->type))
				return facts;
		}
	}
	return nullptr;
}


const Registration&
TheRegistration()
{
	static const Registration registration = [] {
		Registration r;
		if (const translator_format_facts* facts = OurFacts()) {
			r.Add(&r.mimeTypes, kMimeType);
			for (const char* const* e = facts->extensions; *e != nullptr; e++)
				r.Add(&r.extensions, *e);
			for (const translator_format_mark& mark : facts->marks) {
				if (mark.bytes == nullptr)
					break;
				r.signature.push_back({const_cast<char*>(mark.bytes),
					const_cast<char*>(mark.mask), kMarkRelevance});
			}
		}
		r.mimeTypes.push_back(nullptr);
		r.extensions.push_back(nullptr);
		r.signature.push_back({nullptr, nullptr, 0});
		return r;
	}();
	return registration;
}


// A name of the module's format ("picture.neo"), for the roster's name rule
// where gdk-pixbuf gives no name; empty when no add-on reads the format.
// (Short enough to be made without taking memory.)
std::string
StandInName()
{
	const translator_format_facts* facts = OurFacts();
	if (facts == nullptr || facts->extensions[0] == nullptr)
		return std::string();
	return std::string("picture.") + facts->extensions[0];
}


// gdk-pixbuf's error codes for our statuses: a stream that no add-on reads
// is of a type this module does not know, a buffer that cannot be had is
// memory, a file that cannot be read is a failure of its own, and everything
// else is a picture the add-on found damaged.
void
SetError(GError** error, status_t status, const std::string& reason)
{
	GdkPixbufError code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
	if (status == B_NO_TRANSLATOR)
		code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
	else if (status == B_NO_MEMORY)
		code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
	else if (status == B_IO_ERROR)
		code = GDK_PIXBUF_ERROR_FAILED;
	g_set_error_literal(error, GDK_PIXBUF_ERROR, code, reason.c_str());
}


// The bytes of one file, up to the longest that an add-on reads: a longer
// one is no picture of ours, and refusing it bounds what a stream of chunks
// can make this module hold.
class Gathered {
public:
	status_t Init()
	{
		fCapacity = size_t(BTranslatorRoster::LargestSource());
		fBytes.reset(new (std::nothrow) uint8[fCapacity]);
		return fBytes ? B_OK : B_NO_MEMORY;
	}

	// B_OK, or B_NO_TRANSLATOR with `outReason` set when the file grows
	// too long.
	status_t Add(const void* data, size_t size, std::string* outReason)
	{
		if (size > fCapacity - fLength) {
			*outReason = "not a picture any add-on reads: longer than "
				+ std::to_string(fCapacity) + " bytes";
			return B_NO_TRANSLATOR;
		}
		std::memcpy(fBytes.get() + fLength, data, size);
		fLength += size;
		return B_OK;
	}

	// Reads `file` to its end.
	status_t AddFile(FILE* file, std::string* outReason)
	{
		uint8 chunk[4096];
		while (size_t got = std::fread(chunk, 1, sizeof chunk, file)) {
			const status_t status = Add(chunk, got, outReason);
			if (status != B_OK)
				return status;
		}
		if (std::ferror(file)) {
			*outReason = StatusReason(B_IO_ERROR);
			return B_IO_ERROR;
		}
		return B_OK;
	}

	const uint8* Bytes() const { return fBytes.get(); }
	size_t Length() const { return fLength; }

private:
	std::unique_ptr<uint8[]> fBytes;
	size_t fCapacity = 0;
	size_t fLength = 0;
};


// The name of the file behind `file`, for the roster's name rule: gdk-pixbuf
// opened it by name but hands over only the stream. Empty when it cannot be
// told (no /proc).
std::string
FileNameOf(FILE* file)
{
	const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
	char path[PATH_MAX];
	const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
	if (length <= 0 || size_t(length) >= sizeof path)
		return std::string();
	return std::string(path, size_t(length));
}


// One picture through the roster: `stream` holds its bitmap stream and
// `outPicture` points into it.
bool
Translate(const Gathered& bytes, const std::string& fileName, BMallocIO* stream,
	translated_picture* outPicture, GError** error)
{
	BMemoryIO in(static_cast<const void*>(bytes.Bytes()), bytes.Length());
	std::string reason;
	const status_t status = BTranslatorRoster::Default()->TranslatePicture(&in,
		fileName.empty() ? nullptr : fileName.c_str(), stream, outPicture, &reason);
	if (status != B_OK) {
		SetError(error, status, reason);
		return false;
	}
	return true;
}


GdkPixbuf*
MakePixbuf(const translated_picture& picture, GError** error)
{
	GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
		picture.height);
	if (pixbuf == nullptr) {
		SetError(error, B_NO_MEMORY, StatusReason(B_NO_MEMORY));
		return nullptr;
	}
	guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
	const size_t rowstride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* from = picture.Row(y);
		guchar* to = pixels + size_t(y) * rowstride;
		for (int32 x = 0; x < picture.width; x++, from += 4, to += 3) {
			to[0] = from[2];
			to[1] = from[1];
			to[2] = from[0];
		}
	}
	return pixbuf;
}


// A conversion that runs out of memory inside the library code (a string, a
// stream's buffer) ends as any other out-of-memory failure: nothing may be
// thrown into gdk-pixbuf's C.
template<typename Result, typename Call>
Result
Guarded(GError** error, Result failed, Call call)
{
	try {
		return call();
	} catch (const std::bad_alloc&) {
		SetError(error, B_NO_MEMORY, StatusReason(B_NO_MEMORY));
	} catch (...) {
		SetError(error, B_ERROR, StatusReason(B_ERROR));
	}
	return failed;
}


GdkPixbuf*
LoadFile(FILE* file, GError** error)
{
	return Guarded<GdkPixbuf*>(error, nullptr, [&]() -> GdkPixbuf* {
		Gathered bytes;
		std::string reason;
		status_t status = bytes.Init();
		if (status != B_OK)
			reason = StatusReason(status);
		else
			status = bytes.AddFile(file, &reason);
		if (status != B_OK) {
			SetError(error, status, reason);
			return nullptr;
		}
		BMallocIO stream;
		translated_picture picture;
		std::string name = FileNameOf(file);
		if (name.empty())
			name = StandInName();
		if (!Translate(bytes, name, &stream, &picture, error))
			return nullptr;
		return MakePixbuf(picture, error);
	});
}


// One incremental load: the caller's callbacks and the bytes so far.
struct LoadContext {
	GdkPixbufModuleSizeFunc sizeFunc;
	GdkPixbufModulePreparedFunc preparedFunc;
	GdkPixbufModuleUpdatedFunc updatedFunc;
	gpointer userData;
	Gathered bytes;
	bool failed = false;
};


gpointer
BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
	GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
	return Guarded<gpointer>(error, nullptr, [&]() -> gpointer {
		std::unique_ptr<LoadContext> context(new (std::nothrow)
			LoadContext{sizeFunc, preparedFunc, updatedFunc, userData, {}});
		const status_t status = context ? context->bytes.Init() : B_NO_MEMORY;
		if (status != B_OK) {
			SetError(error, status, StatusReason(status));
			return nullptr;
		}
		return context.release();
	});
}


gboolean
LoadIncrement(gpointer data, const guchar* buffer, guint size, GError** error)
{
	LoadContext* context = static_cast<LoadContext*>(data);
	return Guarded<gboolean>(error, FALSE, [&]() -> gboolean {
		std::string reason;
		const status_t status = context->bytes.Add(buffer, size, &reason);
		if (status != B_OK) {
			context->failed = true;
			SetError(error, status, reason);
			return FALSE;
		}
		return TRUE;
	});
}


// The whole file is there: the size, then the pixbuf prepared and updated in
// one piece, as the callers of an incremental load expect them.
gboolean
StopLoad(gpointer data, GError** error)
{
	std::unique_ptr<LoadContext> context(static_cast<LoadContext*>(data));
	if (context->failed)
		return FALSE;
	return Guarded<gboolean>(error, FALSE, [&]() -> gboolean {
		BMallocIO stream;
		translated_picture picture;
		if (!Translate(context->bytes, StandInName(), &stream, &picture, error))
			return FALSE;
		int width = picture.width;
		int height = picture.height;
		if (context->sizeFunc != nullptr) {
			context->sizeFunc(&width, &height, context->userData);
			// The caller wanted only the size (gdk_pixbuf_get_file_info()).
			if (width == 0 || height == 0)
				return TRUE;
		}
		// The requested size is left to gdk-pixbuf, which scales the whole
		// picture afterwards.
		GdkPixbuf* pixbuf = MakePixbuf(picture, error);
		if (pixbuf == nullptr)
			return FALSE;
		if (context->preparedFunc != nullptr)
			context->preparedFunc(pixbuf, nullptr, context->userData);
		if (context->updatedFunc != nullptr)
			context->updatedFunc(pixbuf, 0, 0, picture.width, picture.height,
				context->userData);
		g_object_unref(pixbuf);
		return TRUE;
	});
}

}  // namespace


extern "C" {

G_MODULE_EXPORT void
fill_vtable(GdkPixbufModule* module)
{
	module->load = LoadFile;
	module->begin_load = BeginLoad;
	module->stop_load = StopLoad;
	module->load_increment = LoadIncrement;
}


G_MODULE_EXPORT void
fill_info(GdkPixbufFormat* info)
{
	const Registration& registration = TheRegistration();
	info->name = const_cast<gchar*>(kFormatName);
	info->signature = const_cast<GdkPixbufModulePattern*>(registration.signature.data());
	info->description = const_cast<gchar*>(kDescription);
	info->mime_types = const_cast<gchar**>(registration.mimeTypes.data());
	info->extensions = const_cast<gchar**>(registration.extensions.data());
	// Read-only; the roster may be called from many threads at once.
	info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
	info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
