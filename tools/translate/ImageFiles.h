// The files translate writes from a picture: PNG and binary PPM.
//
// PNG: a picture of at most 256 colours (its colour table, PictureRoad.h's
// CollectColours) is written with a palette, at the smallest bit depth that
// holds its colours (1, 2, 4 or 8 bits a pixel), and
// without row filters, which do not help palette pictures; anything with more
// colours (Spectrum 512 shows up to 512) as 8-bit RGB, each row with the
// filter that the usual sum-of-differences rule of PNG encoders picks. The
// file is one IDAT chunk. Palette pictures are compressed by zlib at level 6
// (past it ST pictures get no smaller; libdeflate writes them larger at
// every level as fast), RGB pictures by libdeflate at level 4, which is
// faster than zlib's level 4 and writes smaller files (bench/PngBench.cpp).
#pragma once

#include <string>

#include <DataIO.h>

#include "Picture.h"

namespace host {

constexpr int kIndexedCompressionLevel = 6;
constexpr int kTrueColourCompressionLevel = 4;

// The smallest PNG bit depth for `colours` palette entries: 1, 2, 4 or 8.
int IndexedBitDepth(int colours);

// Writes the picture as a PNG file to `out`, in two `Write` calls (the
// header chunks, then the image data and the end). A `source` name is
// recorded (see below). Returns B_OK, B_BAD_VALUE for a picture without
// pixels, B_NO_MEMORY, or the first failing status of `out`.
status_t WritePng(const PixelView& picture, BPositionIO* out,
	const std::string& source = std::string());

// The same from pixels the caller gives up: `pixels` is the picture's own
// memory, writable, and the rows as PNG filters them are made there in the
// place of a buffer of their own; a thread's first palette picture has its
// zlib state made in what is left of that memory, whose pages are there
// already (later ones keep one state, as WritePng does).
status_t WritePngInPlace(uint8* pixels, const PixelView& picture, BPositionIO* out,
	const std::string& source = std::string());

// Writes the picture as a binary PPM (P6, maxval 255) to `out`, in Writes
// of whole rows of about 64 KB, the header in the first. A `source` name is
// recorded (see below). Returns B_OK, B_NO_MEMORY (before any Write), or
// the first failing status of `out`.
status_t WritePpm(const PixelView& picture, BPositionIO* out,
	const std::string& source = std::string());

// The same from pixels the caller gives up: `pixels` is the picture's own
// memory, writable, which each row's RGB bytes overwrite, and the
// `headRoom` bytes before it (a bitmap stream's header) are the caller's
// too. The file goes out in one Write where its header fits in that room,
// else in two, and nothing is allocated. Returns B_OK or the first failing
// status of `out`.
status_t WritePpmInPlace(uint8* pixels, size_t headRoom, const PixelView& picture,
	BPositionIO* out, const std::string& source = std::string());

// The source of an output, as a batch records it in every PNG and PPM file
// it writes, so that a later run knows whose picture an existing output
// holds (as thumbnails record their source's URI): the input's name, its
// last component. In PNG a tEXt chunk of the keyword "Source file" before
// the image data; in PPM a comment line "# Source file: NAME" after the
// magic number. The name is written as in a URI, every byte but A-Z, a-z,
// 0-9 and "-._~" as %XX, so that any name, whatever its bytes, is kept
// exactly in the Latin-1 text that PNG allows, and on one line. A name of
// more than 255 bytes, which no file system gives, is not recorded.
constexpr char kSourceKeyword[] = "Source file";
// How far into a file its record can be: PNG's signature, IHDR and the
// largest PLTE come before it.
constexpr size_t kSourceRecordReach = 2048;
// The record in the first `length` bytes of a PNG or PPM file: true, and the
// name.
bool FindSourceRecord(const uint8* data, size_t length, std::string* name);

}  // namespace host
