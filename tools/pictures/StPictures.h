// Writers of Atari ST pictures, made from colour indices and palettes. Tests
// build their fixtures with them, the sample pictures and the fuzzers' seed
// corpora come from them, and `mkstpicture` puts them on the command line.
// A writer produces exactly the bytes a careful ST program would have
// written; options expose the variants real files come in.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <SupportDefs.h>

namespace stpictures {

using Bytes = std::vector<uint8>;
// 16 ST colour words, colour 0 first (bits 8-10 red, 4-6 green, 0-2 blue).
using Palette16 = std::array<uint16, 16>;

// An ST colour word from 3-bit channel values.
constexpr uint16 STColor(int red, int green, int blue)
{
	return uint16(((red & 7) << 8) | ((green & 7) << 4) | (blue & 7));
}

// Interleaved plane groups: for each line, groups of 16 pixels, each group
// one big-endian plane word per plane, plane 0 first. `indices` holds
// width × height colour indices, row by row; width is a multiple of 16.
Bytes EncodePlaneGroups(const std::vector<uint8>& indices, int width, int height,
	int planes);

// ---- NEOchrome: 320 × 200, 16 colours, 32128 bytes.
struct NeochromeOptions {
	// Real NEOchrome writes "        .   " at offset 44; some other
	// programs leave the file name empty, which the format test refuses.
	bool fileName = true;
};
Bytes WriteNeochrome(const Palette16& palette, const std::vector<uint8>& indices,
	const NeochromeOptions& options = {});

// ---- Degas: low 320 × 200 × 16 colours, medium 640 × 200 × 4, high
// 640 × 400 × 2; indices hold the decoded picture (medium: 200 lines).
enum class DegasResolution { kLow = 0, kMedium = 1, kHigh = 2 };
struct DegasOptions {
	bool compressed = false;
	bool trailer = true;            // the 32-byte colour-animation trailer
	Bytes extra{};                  // bytes after everything (leftovers of an older file)

	// Codings that Degas Elite does not produce but a reader must survive;
	// they apply to compressed pictures only.
	int noOps = 0;                  // 0x80 control bytes put before every run
	// The last run of every plane's share of a line goes this many bytes
	// (1-127) past the share's end: a repeat run of the share's last byte,
	// or, with overlongLiteral, a literal run of that byte and surplus bytes
	// 0xFF.
	int overlong = 0;
	bool overlongLiteral = false;
};
Bytes WriteDegas(DegasResolution resolution, const Palette16& palette,
	const std::vector<uint8>& indices, const DegasOptions& options = {});
// One plane's share of a line, run-length coded the way Degas Elite codes it
// (literal runs 0x00-0x7F, repeat runs 0x81-0xFF).
Bytes PackDegasLine(const uint8* bytes, size_t count);

// ---- Spectrum 512: 320 × 199 pixels, 16 colour indices; every line has
// three palettes of 16 colours (palettes holds 199 × 48 ST colour words).
// Uncompressed: 51104 bytes, a blank first line, 199 lines of plane groups,
// then the palettes. Compressed: "SP", a zero word, the lengths of the
// bitmap data and of the colour data, then each plane's 7960 bytes run
// coded, then every palette as a presence mask and the colours it marks.
//
// The presence mask every palette of Spectrum 512's own files carries:
// colours 1 to 14 stored, colour 0 and colour 15 black.
constexpr uint16 kSpectrumRealFileMask = 0xFFFE;
struct SpectrumOptions {
	bool compressed = false;
	// Compressed only. The mask of every palette: bit k (0-14) set stores
	// colour k; bit 15 stores nothing. Unset: bit k for each colour 0-14 that
	// is not black, so that every palette except colour 15 round-trips.
	std::optional<uint16> presenceMask = {};
	// Compressed only. Bitmap data of odd length are followed by one zero
	// byte, which the bitmap length field counts, as real files have it.
	bool padByte = true;
	// Compressed only. The length fields at offsets 4 and 8, in place of the
	// true lengths.
	std::optional<uint32> bitmapLength = {};
	std::optional<uint32> colourLength = {};
	Bytes extra = {};  // bytes after everything
};
Bytes WriteSpectrum(const std::vector<uint16>& palettes,
	const std::vector<uint8>& indices, const SpectrumOptions& options = {});
// The colour slot (0-47) of a pixel at x with colour index c.
int SpectrumSlot(int x, int c);

// Pieces of a compressed file, for fixtures that need runs or palettes a
// compressor would not choose.
//
// One plane of the picture as the compressed file orders it: 7960 bytes,
// 40 a line, byte b holding the plane's bits of pixels 8b to 8b + 7.
Bytes SpectrumPlaneBytes(const std::vector<uint8>& indices, int plane);
// Runs: literal runs (control 0x00-0x7F, then 1-128 bytes) and repeat runs
// (control 0x81-0xFF, then one byte that counts 3-129 times).
Bytes PackSpectrumPlane(const uint8* bytes, size_t count);
// The colour data: 199 × 3 palettes, each a mask and the colours it marks.
Bytes PackSpectrumPalettes(const std::vector<uint16>& palettes,
	const SpectrumOptions& options = {});
// The header, the bitmap data (the four planes' runs), the pad byte, the
// colour data and the extra bytes.
Bytes AssembleSpectrum(const Bytes& bitmapData, const Bytes& colourData,
	const SpectrumOptions& options = {});

}  // namespace stpictures
