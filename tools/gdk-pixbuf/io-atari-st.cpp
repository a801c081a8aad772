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
//
// The module has the add-ons built in, which stand in for the installed
// files of their names. Where the build links hosts in, the module that
// gdk-pixbuf loads links the platform and the C++ runtime in too: a C
// program loading a module that needs the shared C++ runtime spent more on
// loading it than on the rest of a thumbnail. That module loads no add-on
// file (the file would bring the shared platform and runtime, with streams
// crossing between the copies); when the default roster is not its built-ins
// alone, it hands its calls to its shared build, this source linked with the
// shared platform, in the platform library's private folder, which then
// answers every call. Only C crosses between the two: gdk-pixbuf's own
// calls.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <BuiltInTranslators.h>
#include <LinkedInHost.h>
#include <PictureRoad.h>

#include <AreaScale.h>
#include <RgbRows.h>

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


// The module's roster: the default one, its built-ins in the place of the
// installed files. Null in the module that links the platform in when the
// default roster is not its built-ins alone.
const BTranslatorRoster*
Roster()
{
	static const BTranslatorRoster* const roster
		= BTranslatorRoster::NewHostDefault(BuiltInTranslators()).release();
	return roster;
}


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


// The picture as a pixbuf made in its bitmap stream's own memory: each pixel
// turned into red, green and blue where the rows close up at the start of
// the buffer (RgbRows.h), and the rest given back. A picture takes no
// second buffer, which for 640 × 400 pixels would be 768 KB of fresh pages.
// The pixbuf owns `picture` from then on.
GdkPixbuf*
MakePixbuf(std::unique_ptr<translated_source> picture)
{
	const translated_picture& p = picture->picture;
	const int32 width = p.width;
	const int32 height = p.height;
	const size_t rowstride = size_t(width) * 3;
	uint8* data = static_cast<uint8*>(const_cast<void*>(picture->stream.Buffer()));
	rgb_rows::TurnRows(p.pixels, p.rowBytes, data, width, height);
	picture->stream.SetSize(off_t(rowstride) * height);
	picture->stream.Trim();
	guchar* pixels = static_cast<guchar*>(const_cast<void*>(picture->stream.Buffer()));
	return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height,
		int(rowstride), [](guchar*, gpointer owner) {
			delete static_cast<translated_source*>(owner);
		}, picture.release());
}


// The picture at `width` × `height`, smaller than it is, as a pixbuf of its
// own (AreaScale.h); null without memory.
GdkPixbuf*
MakeScaledPixbuf(const translated_source& picture, int width, int height)
{
	GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
	if (pixbuf == nullptr)
		return nullptr;
	if (!area_scale::ScaleToRgb(picture.picture, width, height,
			gdk_pixbuf_get_pixels(pixbuf), size_t(gdk_pixbuf_get_rowstride(pixbuf)))) {
		g_object_unref(pixbuf);
		return nullptr;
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
		? TranslateSource(*Roster(), source.Bytes(), OurHint(),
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
	std::unique_ptr<translated_source> picture = Translate(source, error);
	return picture ? MakePixbuf(std::move(picture)) : nullptr;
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
	std::unique_ptr<translated_source> picture = Translate(context->source, error);
	if (!picture)
		return FALSE;
	const int pictureWidth = picture->picture.width;
	const int pictureHeight = picture->picture.height;
	int width = pictureWidth;
	int height = pictureHeight;
	if (context->sizeFunc != nullptr) {
		context->sizeFunc(&width, &height, context->userData);
		// The caller wanted only the size (gdk_pixbuf_get_file_info()).
		if (width == 0 || height == 0)
			return TRUE;
	}
	// A smaller size asked for (a thumbnail, a preview) is made here, where
	// the picture's area average takes a fraction of the time gdk-pixbuf's
	// scaling of the whole pixbuf does; any other size is left to
	// gdk-pixbuf, which scales the whole picture afterwards.
	const bool smaller = width > 0 && height > 0 && width <= pictureWidth
		&& height <= pictureHeight && (width < pictureWidth || height < pictureHeight);
	GdkPixbuf* pixbuf = smaller ? MakeScaledPixbuf(*picture, width, height)
		: MakePixbuf(std::move(picture));
	if (pixbuf == nullptr) {
		SetError(error, B_NO_MEMORY, BTranslatorRoster::Reason(B_NO_MEMORY, nullptr));
		return FALSE;
	}
	picture.reset();
	if (context->preparedFunc != nullptr)
		context->preparedFunc(pixbuf, nullptr, context->userData);
	if (context->updatedFunc != nullptr) {
		context->updatedFunc(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf),
			gdk_pixbuf_get_height(pixbuf), context->userData);
	}
	g_object_unref(pixbuf);
	return TRUE;
}

#if ATARI_ST_LINKED_IN
// Why the shared build could not be had, for every load of the module then.
std::string sHandOverFailure;

GdkPixbuf*
FailLoadFile(FILE*, GError** error)
{
	SetError(error, B_ERROR, sHandOverFailure);
	return nullptr;
}


gpointer
FailBeginLoad(GdkPixbufModuleSizeFunc, GdkPixbufModulePreparedFunc,
	GdkPixbufModuleUpdatedFunc, gpointer, GError** error)
{
	SetError(error, B_ERROR, sHandOverFailure);
	return nullptr;
}


// Fills `module` with the shared build's calls: it loads add-on files.
void
HandOver(GdkPixbufModule* module)
{
	const std::string library = BTranslatorRoster::LibraryFolder();
	const std::string path = library + "/" ATARI_ST_SHARED_MODULE;
	void* shared = library.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	using fill = void (*)(GdkPixbufModule*);
	const fill fillShared = shared != nullptr
		? reinterpret_cast<fill>(dlsym(shared, "fill_vtable")) : nullptr;
	if (fillShared != nullptr) {
		fillShared(module);
		return;
	}
	const char* why = dlerror();
	sHandOverFailure = "cannot load the loader of add-on files " + path + ": "
		+ (why != nullptr ? why : "it has no fill_vtable");
	module->load = FailLoadFile;
	module->begin_load = FailBeginLoad;
	module->stop_load = nullptr;
	module->load_increment = nullptr;
}
#endif

}  // namespace


#if ATARI_ST_LINKED_IN
// Where the module's shared build finds the platform library, relative to
// the module, as its RUNPATH would be: the same in the build tree as
// installed.
std::string
HostLibraryFolder()
{
	static const std::string folder = []() -> std::string {
		Dl_info self;
		if (dladdr(reinterpret_cast<void*>(&HostLibraryFolder), &self) == 0
				|| self.dli_fname == nullptr)
			return std::string();
		std::string path = self.dli_fname;
		const size_t slash = path.rfind('/');
		if (slash == std::string::npos)
			return std::string();
		path.erase(slash + 1);
		return CanonicalFolder(path + ATARI_ST_LIBRARY_FROM_MODULE);
	}();
	return folder;
}
#endif


extern "C" {

G_MODULE_EXPORT void
fill_vtable(GdkPixbufModule* module)
{
#if ATARI_ST_LINKED_IN
	if (Roster() == nullptr) {
		HandOver(module);
		return;
	}
#endif
	module->load = LoadFile;
	module->begin_load = BeginLoad;
	module->stop_load = StopLoad;
	module->load_increment = LoadIncrement;
}


// GModule looks both up in every module it opens, and where one is missing
// the failed lookup's message is made and translated: in a thumbnailer that
// is the process's first translated message, and the C library then looks
// for its catalogue in three places on every thumbnail.
G_MODULE_EXPORT const gchar*
g_module_check_init(GModule*)
{
	return nullptr;  // nothing to refuse: the module may stay open
}


G_MODULE_EXPORT void
g_module_unload(GModule*)
{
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
