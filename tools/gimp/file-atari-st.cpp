// The GIMP 2.10 file plug-in for Atari ST pictures: GIMP opens, previews and
// exports Spectrum 512, Degas and NEOchrome files through it. It is glue over
// the roster's road for pictures held in memory (PictureRoad.h), which
// gathers, identifies and translates every picture and gives its colour
// table; the formats' records, compiled into the platform library, give the
// extensions, MIME types and the certain marks under which GIMP offers files
// to the plug-in.
//
// GIMP offers a file by its extension first only to the load procedures
// that register no marks; one that does sees a file only after every
// plug-in's marks were tried on it, and X window dumps' ("4,long,7") take
// every Degas picture whose second and third colours are black and blue,
// which their plug-in then cannot read. So the extensions and MIME types
// are one procedure's, which registers no mark, and the marks a second's,
// which reads a file of any other name that bears one.
//
// A picture of at most 256 colours (every Degas and NEOchrome picture) opens
// as an indexed image whose colour map holds its colours in the order they
// first appear, as translate orders its PNG palettes, so that it keeps its
// palette for editing; a Spectrum 512 picture of more colours opens as RGB.
// Either way the image has one layer, named after the file, and exactly the
// bitmap stream's pixels.
//
// GIMP runs the plug-in as a program of its own for each call, and copies it
// nowhere: it finds the platform library, and through it the add-ons,
// relative to the folder it is installed in.
#include <libgimp/gimp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <PictureRoad.h>

#include "Files.h"
#include "Picture.h"

namespace {

constexpr char kLoadProcedure[] = "file-atari-st-load";
constexpr char kMarkedProcedure[] = "file-atari-st-load-marked";
constexpr char kThumbnailProcedure[] = "file-atari-st-load-thumb";


// A mark in GIMP's terms: "offset,type,value" tests, one for each run of
// bytes the mark fixes, joined by a '&' after the offset of every test but
// the last. Zero bytes are numbers (4, 2 or 1 bytes at a time); other bytes
// are a string, where GIMP splits the list at commas and blanks, so every
// byte but a letter or a dot is written as a three-digit octal escape (which
// ends at the next backslash or letter, never in a digit of the mark).
std::string
GimpMagic(const translator_format_mark& mark)
{
	struct Test {
		size_t offset;
		std::string typeAndValue;
	};
	std::vector<Test> tests;
	const std::string_view mask(mark.mask);
	for (size_t at = 0; at < mask.size();) {
		size_t end = at;
		while (end < mask.size() && mask[end] == mask[at])
			end++;
		if (mask[at] == ' ') {
			std::string value = "string,";
			for (size_t i = at; i < end; i++) {
				const unsigned char c = static_cast<unsigned char>(mark.bytes[i]);
				if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.') {
					value += char(c);
				} else {
					char escape[5];
					std::snprintf(escape, sizeof escape, "\\%03o", c);
					value += escape;
				}
			}
			tests.push_back({at, value});
		} else if (mask[at] == 'z') {
			for (size_t i = at; i < end;) {
				const size_t left = end - i;
				const size_t width = left >= 4 ? 4 : left >= 2 ? 2 : 1;
				tests.push_back({i, width == 4 ? "long,0" : width == 2 ? "short,0" : "byte,0"});
				i += width;
			}
		}
		at = end;
	}
	std::string magic;
	for (size_t i = 0; i < tests.size(); i++) {
		if (i > 0)
			magic += ',';
		magic += std::to_string(tests[i].offset);
		magic += i + 1 < tests.size() ? "&," : ",";
		magic += tests[i].typeAndValue;
	}
	return magic;
}


// What GIMP is told of the formats: their extensions, MIME types and marks,
// each a comma-separated list.
struct Registration {
	std::string extensions;
	std::string mimeTypes;
	std::string magics;
};

Registration
TheRegistration()
{
	Registration r;
	auto add = [](std::string* list, const std::string& item) {
		*list += (list->empty() ? "" : ",") + item;
	};
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		add(&r.mimeTypes, facts->mimeType);
		for (const translator_format_kind& kind : facts->kinds) {
			add(&r.extensions, kind.extension);
			// A mark that only tells the kinds of a format apart would have
			// GIMP offer this plug-in files of other formats.
			if (kind.certain && kind.mark.bytes != nullptr)
				add(&r.magics, GimpMagic(kind.mark));
		}
	}
	return r;
}


// One picture read through the road: its pixels, and when it has at most
// 256 colours, its colours and the index of every pixel among them.
struct Picture {
	translated_source source;
	translated_colours colours;
	std::unique_ptr<uint8[]> indices;
};

// Reads the file at `path`, whose name is the roster's name rule's. Only a
// regular file is opened, so that no name makes the plug-in wait for a
// writer or touch a device. B_OK, or the road's status and reason.
status_t
ReadPicture(const char* path, Picture* out, std::string* outReason)
{
	std::unique_ptr<BFile> file;
	std::string why;
	status_t status = host::OpenInput(path, &file, &why);
	if (status != B_OK) {
		*outReason = "cannot read: " + why;
		return status;
	}
	off_t size = -1;
	if (file->GetSize(&size) != B_OK)
		size = -1;
	BGatheredSource source;
	status = source.ReadAll([&file](void* buffer, size_t length) {
		return file->Read(buffer, length);
	}, outReason, size);
	if (status == B_OK)
		status = TranslateSource(*BTranslatorRoster::Default(), source.Bytes(),
			translator_hint::FileName(path), &out->source, outReason);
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


// The rows of `picture` as GIMP's 8-bit RGB, without padding.
std::vector<guchar>
RgbRows(const translated_picture& picture)
{
	std::vector<guchar> rgb(size_t(picture.width) * size_t(picture.height) * 3);
	guchar* to = rgb.data();
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* from = picture.Row(y);
		for (int32 x = 0; x < picture.width; x++, from += 4, to += 3) {
			to[0] = from[2];
			to[1] = from[1];
			to[2] = from[0];
		}
	}
	return rgb;
}


// A new image of one layer named `layerName` holding `pixels`: indexed with
// `colours` when `indices` is given, else RGB. -1 when GIMP refuses.
gint32
MakeImage(int32 width, int32 height, const char* layerName, const guchar* pixels,
	const translated_colours* colours, const uint8* indices)
{
	const bool indexed = indices != nullptr;
	const gint32 image = gimp_image_new(width, height, indexed ? GIMP_INDEXED : GIMP_RGB);
	if (image == -1)
		return -1;
	gimp_image_undo_disable(image);
	if (indexed)
		gimp_image_set_colormap(image, colours->rgb.data(), colours->count);
	const gint32 layer = gimp_layer_new(image, layerName, width, height,
		indexed ? GIMP_INDEXED_IMAGE : GIMP_RGB_IMAGE, 100, GIMP_LAYER_MODE_NORMAL);
	if (layer == -1 || !gimp_image_insert_layer(image, layer, -1, 0)) {
		gimp_image_delete(image);
		return -1;
	}
	GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
	// An indexed layer's own format takes the colour indices as they are.
	gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, width, height), 0,
		indexed ? gimp_drawable_get_format(layer) : babl_format("R'G'B' u8"),
		indexed ? indices : pixels, GEGL_AUTO_ROWSTRIDE);
	g_object_unref(buffer);
	gimp_image_undo_enable(image);
	return image;
}


// The name of the file at `path` as GIMP shows it (UTF-8), for its layer.
std::string
DisplayName(const char* path)
{
	gchar* base = g_path_get_basename(path);
	gchar* name = g_filename_display_name(base);
	std::string display(name);
	g_free(name);
	g_free(base);
	return display;
}


// The return values of a call: GIMP reads them after run() returns, so they
// outlive it.
GimpParam gValues[6];
std::string gError;

void
Fail(GimpPDBStatusType status, const std::string& reason, gint* nReturnVals,
	GimpParam** returnVals)
{
	gError = reason;
	gValues[0].type = GIMP_PDB_STATUS;
	gValues[0].data.d_status = status;
	gValues[1].type = GIMP_PDB_STRING;
	gValues[1].data.d_string = const_cast<gchar*>(gError.c_str());
	*nReturnVals = 2;
	*returnVals = gValues;
}


// Opens the file at `path` as an image: the load procedure's work, and the
// thumbnail's when `thumbnailSize` is above 0 (the picture then scaled to fit
// a square of that side, as translate --thumbnail scales it, in RGB).
void
Load(const char* path, gint thumbnailSize, gint* nReturnVals, GimpParam** returnVals)
{
	auto picture = std::make_unique<Picture>();
	std::string reason;
	const status_t status = ReadPicture(path, picture.get(), &reason);
	if (status != B_OK) {
		Fail(GIMP_PDB_EXECUTION_ERROR, reason, nReturnVals, returnVals);
		return;
	}
	const translated_picture& pixels = picture->source.picture;
	const std::string name = DisplayName(path);
	gint32 image = -1;
	if (thumbnailSize > 0) {
		host::OwnedPicture scaled;
		if (host::ScaleToFit(pixels, thumbnailSize, &scaled) != B_OK) {
			Fail(GIMP_PDB_EXECUTION_ERROR, BTranslatorRoster::Reason(B_NO_MEMORY,
				picture->source.facts), nReturnVals, returnVals);
			return;
		}
		image = MakeImage(scaled.width, scaled.height, name.c_str(),
			RgbRows(scaled.View()).data(), nullptr, nullptr);
	} else if (picture->indices) {
		image = MakeImage(pixels.width, pixels.height, name.c_str(), nullptr,
			&picture->colours, picture->indices.get());
	} else {
		image = MakeImage(pixels.width, pixels.height, name.c_str(),
			RgbRows(pixels).data(), nullptr, nullptr);
	}
	if (image == -1) {
		Fail(GIMP_PDB_EXECUTION_ERROR, "GIMP could not make the image", nReturnVals,
			returnVals);
		return;
	}
	gimp_image_set_filename(image, path);

	gValues[0].type = GIMP_PDB_STATUS;
	gValues[0].data.d_status = GIMP_PDB_SUCCESS;
	gValues[1].type = GIMP_PDB_IMAGE;
	gValues[1].data.d_image = image;
	*nReturnVals = 2;
	if (thumbnailSize > 0) {
		// The size, type and layers of the whole image, for the preview's
		// description.
		gValues[2].type = GIMP_PDB_INT32;
		gValues[2].data.d_int32 = pixels.width;
		gValues[3].type = GIMP_PDB_INT32;
		gValues[3].data.d_int32 = pixels.height;
		gValues[4].type = GIMP_PDB_INT32;
		gValues[4].data.d_int32 = picture->indices ? GIMP_INDEXED_IMAGE : GIMP_RGB_IMAGE;
		gValues[5].type = GIMP_PDB_INT32;
		gValues[5].data.d_int32 = 1;
		*nReturnVals = 6;
	}
	*returnVals = gValues;
}


void
Query()
{
	static const GimpParamDef loadArguments[] = {
		{GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
			const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
		{GIMP_PDB_STRING, const_cast<gchar*>("filename"),
			const_cast<gchar*>("The name of the file to load")},
		{GIMP_PDB_STRING, const_cast<gchar*>("raw-filename"),
			const_cast<gchar*>("The name entered")},
	};
	static const GimpParamDef loadValues[] = {
		{GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Output image")},
	};
	static const GimpParamDef thumbnailArguments[] = {
		{GIMP_PDB_STRING, const_cast<gchar*>("filename"),
			const_cast<gchar*>("The name of the file to load")},
		{GIMP_PDB_INT32, const_cast<gchar*>("thumb-size"),
			const_cast<gchar*>("Preferred thumbnail size")},
	};
	static const GimpParamDef thumbnailValues[] = {
		{GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Thumbnail image")},
		{GIMP_PDB_INT32, const_cast<gchar*>("image-width"),
			const_cast<gchar*>("Width of the full-sized image")},
		{GIMP_PDB_INT32, const_cast<gchar*>("image-height"),
			const_cast<gchar*>("Height of the full-sized image")},
		{GIMP_PDB_INT32, const_cast<gchar*>("image-type"),
			const_cast<gchar*>("Type of the full-sized image")},
		{GIMP_PDB_INT32, const_cast<gchar*>("num-layers"),
			const_cast<gchar*>("Number of layers of the full-sized image")},
	};

	const char* help = "Reads every picture that the Atari ST translator add-ons read: "
		"Spectrum 512 (.spu, .spc), Degas and Degas Elite (.pi1-.pi3, .pc1-.pc3) and "
		"NEOchrome (.neo). A picture of at most 256 colours opens as an indexed image "
		"with its palette.";
	gimp_install_procedure(kLoadProcedure,
		"Loads Atari ST pictures: Spectrum 512, Degas, NEOchrome", help,
		"Atari ST Translators", "Atari ST Translators", "2025", "Atari ST picture",
		nullptr, GIMP_PLUGIN, G_N_ELEMENTS(loadArguments), G_N_ELEMENTS(loadValues),
		loadArguments, loadValues);
	gimp_install_procedure(kMarkedProcedure,
		"Loads Atari ST pictures known by their mark, whatever their name", help,
		"Atari ST Translators", "Atari ST Translators", "2025",
		"Atari ST picture, by its mark", nullptr, GIMP_PLUGIN, G_N_ELEMENTS(loadArguments),
		G_N_ELEMENTS(loadValues), loadArguments, loadValues);
	gimp_install_procedure(kThumbnailProcedure,
		"Loads a preview of an Atari ST picture",
		"The picture scaled to fit a square of thumb-size pixels.",
		"Atari ST Translators", "Atari ST Translators", "2025", nullptr,
		nullptr, GIMP_PLUGIN, G_N_ELEMENTS(thumbnailArguments),
		G_N_ELEMENTS(thumbnailValues), thumbnailArguments, thumbnailValues);

	try {
		const Registration registration = TheRegistration();
		gimp_register_file_handler_mime(kLoadProcedure, registration.mimeTypes.c_str());
		gimp_register_load_handler(kLoadProcedure, registration.extensions.c_str(), "");
		gimp_register_magic_load_handler(kMarkedProcedure, "", "",
			registration.magics.c_str());
		for (const char* procedure : {kLoadProcedure, kMarkedProcedure})
			gimp_register_thumbnail_loader(procedure, kThumbnailProcedure);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into libgimp's C; GIMP offers no file to a
		// procedure it was not told of.
	}
}


void
Run(const gchar* name, gint nParams, const GimpParam* params, gint* nReturnVals,
	GimpParam** returnVals)
{
	gegl_init(nullptr, nullptr);
	const std::string_view procedure(name);
	try {
		if ((procedure == kLoadProcedure || procedure == kMarkedProcedure) && nParams >= 3)
			Load(params[1].data.d_string, 0, nReturnVals, returnVals);
		else if (procedure == kThumbnailProcedure && nParams >= 2)
			Load(params[0].data.d_string, std::max(params[1].data.d_int32, 1), nReturnVals,
				returnVals);
		else
			Fail(GIMP_PDB_CALLING_ERROR, "no such procedure", nReturnVals, returnVals);
	} catch (const std::bad_alloc&) {
		// Nothing may be thrown into libgimp's C.
		Fail(GIMP_PDB_EXECUTION_ERROR, BTranslatorRoster::Reason(B_NO_MEMORY, nullptr),
			nReturnVals, returnVals);
	}
}

}  // namespace


const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
