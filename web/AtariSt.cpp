// The interface a page (or Node) calls: a file's bytes and name in, what the
// roster and its add-ons made of them out. The add-ons are the files in
// /translators of the module's own file system, loaded by the roster as any
// folder of add-ons is.
//
//	ast_picture* p = ast_read(bytes, length, "DUSK.NEO");
//	if (ast_status(p) == 0)
//		... ast_width(p) × ast_height(p) pixels of R, G, B, 255 at ast_pixels(p)
//	else
//		... ast_reason(p): one line in plain words
//	ast_free(p);
//
// A null handle means there was no memory even for the answer.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <emscripten/emscripten.h>

#include "DataIO.h"
#include "TranslatorRoster.h"

namespace {

constexpr char kAddOnFolder[] = "/translators";

const BTranslatorRoster&
Roster()
{
	static const BTranslatorRoster* const roster = [] {
		BTranslatorRoster* made = new BTranslatorRoster;
		made->AddTranslators(kAddOnFolder);
		return made;
	}();
	return *roster;
}

}  // namespace

struct ast_picture {
	status_t status = B_OK;
	std::string reason;
	std::string translator;  // the add-on's short name, its file's
	std::string format;      // the name of the format it found
	std::string mime;
	bool byName = false;
	std::string note;        // why the content could not tell, by name
	int32 width = 0;
	int32 height = 0;
	std::unique_ptr<uint8[]> rgba;
};

extern "C" {

EMSCRIPTEN_KEEPALIVE ast_picture*
ast_read(const uint8* bytes, size_t length, const char* name)
{
	std::unique_ptr<ast_picture> picture(new (std::nothrow) ast_picture);
	if (!picture)
		return nullptr;
	const BTranslatorRoster& roster = Roster();
	if (roster.CountTranslators() == 0) {
		picture->status = B_NO_TRANSLATOR;
		picture->reason = roster.Problems().empty() ? "no add-ons in " + std::string(kAddOnFolder)
			: roster.Problems().front();
		return picture.release();
	}
	BMemoryIO in(bytes, length);
	BMallocIO stream;
	translated_picture bitmap;
	translator_choice choice;
	picture->status = roster.TranslatePicture(&in, name, &stream, &bitmap,
		&picture->reason, &choice);
	if (picture->status != B_OK)
		return picture.release();

	const size_t count = size_t(bitmap.width) * size_t(bitmap.height);
	picture->rgba.reset(new (std::nothrow) uint8[count * 4]);
	if (!picture->rgba) {
		picture->status = B_NO_MEMORY;
		picture->reason = StatusReason(B_NO_MEMORY);
		return picture.release();
	}
	// The stream's pixels are blue, green, red and a byte without colour; a
	// canvas takes red, green, blue and an opacity.
	uint8* to = picture->rgba.get();
	for (int32 y = 0; y < bitmap.height; y++) {
		const uint8* from = bitmap.Row(y);
		for (int32 x = 0; x < bitmap.width; x++, from += 4, to += 4) {
			to[0] = from[2];
			to[1] = from[1];
			to[2] = from[0];
			to[3] = 255;
		}
	}
	picture->translator = BTranslatorRoster::ShortName(*choice.translator);
	picture->format = choice.info.name;
	picture->mime = choice.info.MIME;
	picture->byName = choice.basis == B_IDENTIFIED_BY_NAME;
	picture->note = choice.note != nullptr ? choice.note : "";
	picture->width = bitmap.width;
	picture->height = bitmap.height;
	return picture.release();
}

EMSCRIPTEN_KEEPALIVE void
ast_free(ast_picture* picture)
{
	delete picture;
}

// B_OK (0) or the status of the step that failed.
EMSCRIPTEN_KEEPALIVE status_t
ast_status(const ast_picture* picture)
{
	return picture->status;
}

// Empty on success.
EMSCRIPTEN_KEEPALIVE const char*
ast_reason(const ast_picture* picture)
{
	return picture->reason.c_str();
}

// The rest are empty or zero unless ast_status is B_OK.
EMSCRIPTEN_KEEPALIVE const char*
ast_translator(const ast_picture* picture)
{
	return picture->translator.c_str();
}

EMSCRIPTEN_KEEPALIVE const char*
ast_format(const ast_picture* picture)
{
	return picture->format.c_str();
}

EMSCRIPTEN_KEEPALIVE const char*
ast_mime(const ast_picture* picture)
{
	return picture->mime.c_str();
}

// 1 when the picture was known by its name and size, 0 by its content.
EMSCRIPTEN_KEEPALIVE int
ast_by_name(const ast_picture* picture)
{
	return picture->byName ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char*
ast_note(const ast_picture* picture)
{
	return picture->note.c_str();
}

EMSCRIPTEN_KEEPALIVE int32
ast_width(const ast_picture* picture)
{
	return picture->width;
}

EMSCRIPTEN_KEEPALIVE int32
ast_height(const ast_picture* picture)
{
	return picture->height;
}

// width × height pixels of four bytes, R, G, B and 255, top row first.
EMSCRIPTEN_KEEPALIVE const uint8*
ast_pixels(const ast_picture* picture)
{
	return picture->rgba.get();
}

// The add-ons the roster loaded, in its order: each one's short name (its
// file's) and its info line; null past the last.
EMSCRIPTEN_KEEPALIVE const char*
ast_translator_name(int32 index)
{
	static std::string name;  // the module runs on one thread
	const TranslatorAddOn* translator = Roster().TranslatorAt(index);
	if (translator == nullptr)
		return nullptr;
	name = BTranslatorRoster::ShortName(*translator);
	return name.c_str();
}

EMSCRIPTEN_KEEPALIVE const char*
ast_translator_info(int32 index)
{
	const TranslatorAddOn* translator = Roster().TranslatorAt(index);
	return translator != nullptr ? translator->Info() : nullptr;
}

// The extensions of every format the roster knows, lower case, without
// their dots, separated by spaces: a page that walks a folder passes over
// other files no add-on reads, as the command-line converter does.
EMSCRIPTEN_KEEPALIVE const char*
ast_extensions()
{
	static const std::string list = [] {
		std::string joined;
		for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
				facts->type != 0; facts++) {
			for (const translator_format_kind& kind : facts->kinds)
				joined += (joined.empty() ? "" : " ") + std::string(kind.extension);
		}
		return joined;
	}();
	return list.c_str();
}

}  // extern "C"
