// The gdk-pixbuf loader of Atari ST pictures: every GTK program, file chooser
// preview and gdk-pixbuf thumbnailer reads Spectrum 512, Degas and NEOchrome
// files through it. It is glue over the roster's road for pictures held in
// memory (PictureRoad.h): gdk-pixbuf's calls become the road's, and the
// road's answers a pixbuf or gdk-pixbuf's errors. Both ways of loading
// gather the whole file and decode it at the end; the pixbuf is 8-bit RGB
// without alpha, the bitmap stream's pixels with blue and red turned round.
//
// The build makes one module of this source for each format's record, and
// each registers that format from the facts the build compiled into the
// platform library: its MIME type, its kinds' extensions and marks. So the
// registration never depends on where the add-ons are. A loader is never
// told the file's name, only which module was chosen for it (by the MIME
// type that the name or the content gave, or by the caller's asking for the
// format): the module's format is what it tells the road of a source. That
// is what opens a NEOchrome picture whose filename field its writer left
// empty, which no content test can tell, from the name it was opened by.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <PictureRoad.h>

namespace {

// The record this module was made for: its folder's name.
constexpr char kFormatKey[] = ATARI_ST_FORMAT_KEY;

// A mark is a hint (only the add-ons decide), so a certain one ranks below
// the 100 of a signature that is sure: where gdk-pixbuf chooses by signature
// alone, a loader that is sure of a file takes it first. A mark that only
// tells the kinds of the format apart ranks far below, so that such a file
// is offered to this module only when no other claims it.
constexpr int kMarkRelevance = 80;
constexpr int kKindRelevance = 10;


const translator_format_facts*
OurFacts()
{
	static const translator_format_facts* const facts = [] {
		for (const translator_format_facts* f = BTranslatorRoster::FormatFacts(); f->type != 0;
				f++) {
			if (std::strcmp(f->key, kFormatKey) == 0)
				return f;
		}
		return static_cast<const translator_format_facts*>(nullptr);
	}();
	return facts;
}


// What gdk-pixbuf-query-loaders writes into the loaders cache. gdk-pixbuf
// keeps pointers into it for as long as the module is loaded, so it is made
// once and never changed.
struct Registration {
	std::deque<std::string> strings;  // stable addresses for the pointers
	gchar* name = nullptr;
	gchar* description = nullptr;
	std::vector<gchar*> mimeTypes;
	std::vector<gchar*> extensions;
	std::vector<GdkPixbufModulePattern> signature;

	gchar* Keep(const std::string& text) { return strings.emplace_back(text).data(); }
};


const Registration&
TheRegistration()
{
	static const Registration registration = [] {
		Registration r;
		r.name = r.Keep(std::string("atari-st-") + kFormatKey);
		if (const translator_format_facts* facts = OurFacts()) {
			r.description = r.Keep(std::string(facts->name) + " pictures (Atari ST)");
			r.mimeTypes.push_back(r.Keep(facts->mimeType));
			for (const translator_format_kind& kind : facts->kinds) {
				r.extensions.push_back(r.Keep(kind.extension));
				if (kind.mark.bytes == nullptr)
					continue;
				r.signature.push_back({const_cast<char*>(kind.mark.bytes),
					const_cast<char*>(kind.mark.mask),
					kind.certain ? kMarkRelevance : kKindRelevance});
			}
		}
		r.mimeTypes.push_back(nullptr);
		r.extensions.push_back(nullptr);
		r.signature.push_back({nullptr, nullptr, 0});
		return r;
	}();
	return registration;
}


// What the module tells the road of every source: that it was chosen for
// its format.
translator_hint
OurHint()
{
	const translator_format_facts* facts = OurFacts();
	return translator_hint::MimeType(facts != nullptr ? facts->mimeType : nullptr);
}


// gdk-pixbuf's error codes for the road's statuses: a source that is no
// picture of ours is of a type this module does not know, a buffer that
// cannot be had is memory, a damaged picture is corrupt, and a source that
// cannot be read is a failure of its own.
void
SetError(GError** error, status_t status, const std::string& reason)
{
	GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;
	if (status == B_NO_TRANSLATOR)
		code = GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
	else if (status == B_NO_MEMORY)
		code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
	else if (status == B_ERROR || status == B_BAD_VALUE)
		code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
	g_set_error_literal(error, GDK_PIXBUF_ERROR, code, reason.c_str());
}


// The picture as a pixbuf; null with `error` set when there is no memory
// for it.
GdkPixbuf*
MakePixbuf(const translated_picture& picture, GError** error)
{
	GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
		picture.height);
	if (pixbuf == nullptr) {
		SetError(error, B_NO_MEMORY, BTranslatorRoster::Reason(B_NO_MEMORY, nullptr));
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


// The picture of a gathered source, or null with `error` set.
std::unique_ptr<translated_source>
Translate(const BGatheredSource& source, GError** error)
{
	std::unique_ptr<translated_source> picture(new (std::nothrow) translated_source);
	std::string reason;
	const status_t status = picture
		? TranslateSource(*BTranslatorRoster::Default(), source.Bytes(), OurHint(),
			picture.get(), &reason)
		: B_NO_MEMORY;
	if (status != B_OK) {
		SetError(error, status, picture ? reason : BTranslatorRoster::Reason(B_NO_MEMORY, nullptr));
		return nullptr;
	}
	return picture;
}


GdkPixbuf*
LoadFile(FILE* file, GError** error)
{
	BGatheredSource source;
	std::string reason;
	const status_t status = source.ReadAll([file](void* buffer, size_t size) -> ssize_t {
		const size_t got = std::fread(buffer, 1, size, file);
		return got == 0 && std::ferror(file) ? B_IO_ERROR : ssize_t(got);
	}, &reason);
	if (status != B_OK) {
		SetError(error, status, reason);
		return nullptr;
	}
	const std::unique_ptr<translated_source> picture = Translate(source, error);
	return picture ? MakePixbuf(picture->picture, error) : nullptr;
}


// One incremental load: the caller's callbacks and the bytes so far.
struct LoadContext {
	GdkPixbufModuleSizeFunc sizeFunc;
	GdkPixbufModulePreparedFunc preparedFunc;
	GdkPixbufModuleUpdatedFunc updatedFunc;
	gpointer userData;
	BGatheredSource source;
	bool failed = false;
};


gpointer
BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
	GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
	LoadContext* context = new (std::nothrow) LoadContext{sizeFunc, preparedFunc,
		updatedFunc, userData, {}};
	if (context == nullptr)
		SetError(error, B_NO_MEMORY, BTranslatorRoster::Reason(B_NO_MEMORY, nullptr));
	return context;
}


gboolean
LoadIncrement(gpointer data, const guchar* buffer, guint size, GError** error)
{
	LoadContext* context = static_cast<LoadContext*>(data);
	std::string reason;
	const status_t status = context->source.Add(buffer, size, &reason);
	if (status != B_OK) {
		context->failed = true;
		SetError(error, status, reason);
		return FALSE;
	}
	return TRUE;
}


// The whole file is there: the size, then the pixbuf prepared and updated in
// one piece, as the callers of an incremental load expect them.
gboolean
StopLoad(gpointer data, GError** error)
{
	std::unique_ptr<LoadContext> context(static_cast<LoadContext*>(data));
	if (context->failed)
		return FALSE;
	const std::unique_ptr<translated_source> picture = Translate(context->source, error);
	if (!picture)
		return FALSE;
	int width = picture->picture.width;
	int height = picture->picture.height;
	if (context->sizeFunc != nullptr) {
		context->sizeFunc(&width, &height, context->userData);
		// The caller wanted only the size (gdk_pixbuf_get_file_info()).
		if (width == 0 || height == 0)
			return TRUE;
	}
	// The requested size is left to gdk-pixbuf, which scales the whole
	// picture afterwards.
	GdkPixbuf* pixbuf = MakePixbuf(picture->picture, error);
	if (pixbuf == nullptr)
		return FALSE;
	if (context->preparedFunc != nullptr)
		context->preparedFunc(pixbuf, nullptr, context->userData);
	if (context->updatedFunc != nullptr)
		context->updatedFunc(pixbuf, 0, 0, picture->picture.width, picture->picture.height,
			context->userData);
	g_object_unref(pixbuf);
	return TRUE;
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
	info->name = registration.name;
	info->signature = const_cast<GdkPixbufModulePattern*>(registration.signature.data());
	info->description = registration.description;
	info->mime_types = const_cast<gchar**>(registration.mimeTypes.data());
	info->extensions = const_cast<gchar**>(registration.extensions.data());
	// Read-only; the roster may be called from many threads at once.
	info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
	info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
