/* What a gdk-pixbuf loader module costs the first time a process uses it,
 * in a process that has gdk-pixbuf loaded (its loaders cache read), as a
 * thumbnailer is when it opens the module: one measure a process, since the
 * second opening of a module finds it open. docs/performance.md runs it
 * pinned, in turn with main's module, many processes each.
 *
 *   pixbuf_open module MODULE PICTURE
 *     the module opened as gdk-pixbuf opens it (lazy binding asked, local
 *     names), its fill_info and fill_vtable, and a load of the whole file in
 *     one increment as the thumbnailer's: "dlopen fill_info fill_vtable
 *     load" in µs, then the page faults of each.
 *   pixbuf_open file PICTURE
 *     gdk_pixbuf_new_from_file_at_size at 256 pixels through the loaders
 *     cache of GDK_PIXBUF_MODULE_FILE, module and all, in µs: a picture's
 *     module against the PNG loader built into gdk-pixbuf. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

static double
Now(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static long
Faults(void)
{
	struct rusage usage;
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_minflt + usage.ru_majflt;
}

static GdkPixbuf* sPixbuf;

static void
Prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer data)
{
	(void)animation;
	(void)data;
	sPixbuf = g_object_ref(pixbuf);
}

static void
Updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data)
{
	(void)pixbuf;
	(void)x;
	(void)y;
	(void)width;
	(void)height;
	(void)data;
}

static int
OpenModule(const char* path, const char* picture)
{
	static guchar data[1 << 20];
	FILE* file = fopen(picture, "rb");
	if (file == NULL) {
		perror(picture);
		return 1;
	}
	const size_t length = fread(data, 1, sizeof data, file);
	fclose(file);

	const long f0 = Faults();
	const double t0 = Now();
	void* module = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
	const double t1 = Now();
	const long f1 = Faults();
	if (module == NULL) {
		fprintf(stderr, "%s\n", dlerror());
		return 1;
	}
	GdkPixbufModuleFillInfoFunc fillInfo
		= (GdkPixbufModuleFillInfoFunc)dlsym(module, "fill_info");
	GdkPixbufModuleFillVtableFunc fillVtable
		= (GdkPixbufModuleFillVtableFunc)dlsym(module, "fill_vtable");
	if (fillInfo == NULL || fillVtable == NULL) {
		fprintf(stderr, "%s: no fill_info or fill_vtable\n", path);
		return 1;
	}
	GdkPixbufFormat info;
	GdkPixbufModule calls;
	memset(&info, 0, sizeof info);
	memset(&calls, 0, sizeof calls);
	const double t2 = Now();
	fillInfo(&info);
	const double t3 = Now();
	const long f3 = Faults();
	fillVtable(&calls);
	const double t4 = Now();
	const long f4 = Faults();
	GError* error = NULL;
	gpointer context = calls.begin_load(NULL, Prepared, Updated, NULL, &error);
	gboolean loaded = context != NULL && calls.load_increment(context, data, length, &error);
	loaded = calls.stop_load(context, &error) && loaded;
	const double t5 = Now();
	const long f5 = Faults();
	if (!loaded || sPixbuf == NULL) {
		fprintf(stderr, "%s: %s\n", picture, error != NULL ? error->message : "no pixbuf");
		return 1;
	}
	printf("%.1f %.1f %.1f %.1f %ld %ld %ld %ld\n", t1 - t0, t3 - t2, t4 - t3, t5 - t4,
		f1 - f0, f3 - f1, f4 - f3, f5 - f4);
	g_object_unref(sPixbuf);
	return 0;
}

static int
OpenFile(const char* picture)
{
	GError* error = NULL;
	const double t0 = Now();
	GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(picture, 256, 256, &error);
	const double t1 = Now();
	if (pixbuf == NULL) {
		fprintf(stderr, "%s: %s\n", picture, error->message);
		return 1;
	}
	printf("%.1f\n", t1 - t0);
	g_object_unref(pixbuf);
	return 0;
}

int
main(int argc, char** argv)
{
	/* gdk-pixbuf's loaders cache read, as in a thumbnailer that has sniffed
	 * its file. */
	g_slist_free(gdk_pixbuf_get_formats());
	if (argc == 4 && strcmp(argv[1], "module") == 0)
		return OpenModule(argv[2], argv[3]);
	if (argc == 3 && strcmp(argv[1], "file") == 0)
		return OpenFile(argv[2]);
	fprintf(stderr, "usage: %s module MODULE PICTURE | file PICTURE\n", argv[0]);
	return 2;
}
