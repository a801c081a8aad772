#include "Neochrome.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "BitmapStream.h"
#include "CpuFeatures.h"
#include "PlaneVectors.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

namespace neochrome {

namespace {

// The portable form looks two pixels up at a time in the table of pixel
// pairs (PlaneGroup.h). On x86 processors with SSSE3, a row is made 16
// pixels (one plane group) at a time in 16-byte vectors: the group's four
// plane words are spread into 16 colour indices, and three byte shuffles
// (blue, green and red of the 16 palette entries) interleaved with zeros give
// the 64 bytes of its pixels; processors with AVX2 or AVX-512 VBMI take the
// forms below instead, two or four groups at a time.

std::array<uint32, kPaletteColours>
StreamPixels(const ChannelTables& channels)
{
	std::array<uint32, kPaletteColours> pixels;
	for (int32 n = 0; n < kPaletteColours; n++) {
		const uint8 bytes[4] = {channels.blue[n], channels.green[n], channels.red[n], 0};
		std::memcpy(&pixels[n], bytes, sizeof bytes);
	}
	return pixels;
}


ChannelTables
MakeChannelTables(const std::array<PaletteEntry, kPaletteColours>& palette)
{
	ChannelTables tables{};
	for (int32 n = 0; n < kPaletteColours; n++) {
		tables.blue[n] = palette[n].blue;
		tables.green[n] = palette[n].green;
		tables.red[n] = palette[n].red;
	}
	return tables;
}


// The SSSE3 form is the compiler's 16-byte vectors built for SSSE3, whose
// byte shuffle makes each lookup one instruction; it is written with GCC's
// __builtin_shuffle, which clang does not have.
#if defined(__x86_64__) && !defined(__clang__)
#define NEOCHROME_SSSE3 1
#endif

#ifdef NEOCHROME_SSSE3

typedef uint8 Vector __attribute__((vector_size(16)));
typedef uint64 WordVector __attribute__((vector_size(16)));

// table[indices[i]] in every lane; every index is below 16.
inline Vector
Lookup(Vector table, Vector indices)
{
	return __builtin_shuffle(table, indices);
}


// Each lane's pixel bit of its plane byte.
constexpr Vector kPixelBit = Vector(WordVector{planes::kPixelBits, planes::kPixelBits});

// Plane p's weight in the lanes of the pixels whose bit it sets: lanes 0-7
// take the high byte of its word (pixels 0-7), lanes 8-15 the low byte, and
// each lane tests its pixel's bit.
template<int p>
inline Vector
PlaneWeights(Vector words)
{
	const Vector bytes = __builtin_shufflevector(words, words,
		2 * p, 2 * p, 2 * p, 2 * p, 2 * p, 2 * p, 2 * p, 2 * p,
		2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1, 2 * p + 1);
	return Vector((bytes & kPixelBit) == kPixelBit) & uint8(st::PlaneWeight(p));
}

static_assert(kPlanes == 4);

[[gnu::always_inline]] inline void
FillRowWith(const uint8* line, const ChannelTables& channels, uint8* row)
{
	Vector tables[3];
	std::memcpy(&tables[0], channels.blue, 16);
	std::memcpy(&tables[1], channels.green, 16);
	std::memcpy(&tables[2], channels.red, 16);
	const Vector zero = {};
	for (int32 group = 0; group < kGroupsPerLine; group++) {
		// The group's eight bytes in lanes 0-7, made in a register: through
		// memory the wide load would wait on two narrower stores.
		uint64 planeWords;
		std::memcpy(&planeWords, line + group * kGroupBytes, sizeof planeWords);
		const Vector words = Vector(WordVector{planeWords, 0});
		const Vector indices = PlaneWeights<0>(words) | PlaneWeights<1>(words)
			| PlaneWeights<2>(words) | PlaneWeights<3>(words);

		const Vector blue = Lookup(tables[0], indices);
		const Vector green = Lookup(tables[1], indices);
		const Vector red = Lookup(tables[2], indices);
		// Blue with green and red with the zero byte, then those pairs
		// together: blue, green, red, 0.
		const Vector blueGreen[2] = {
			__builtin_shufflevector(blue, green,
				0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
			__builtin_shufflevector(blue, green,
				8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31),
		};
		const Vector redZero[2] = {
			__builtin_shufflevector(red, zero,
				0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23),
			__builtin_shufflevector(red, zero,
				8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31),
		};
		uint8* pixel = row + group * 64;
		for (int half = 0; half < 2; half++, pixel += 32) {
			const Vector first = __builtin_shufflevector(blueGreen[half], redZero[half],
				0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
			const Vector second = __builtin_shufflevector(blueGreen[half], redZero[half],
				8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
			std::memcpy(pixel, &first, 16);
			std::memcpy(pixel + 16, &second, 16);
		}
	}
}


[[gnu::target("ssse3")]] void
FillRowSsse3(const uint8* line, const PaletteTables& tables, uint8* row)
{
	FillRowWith(line, tables.channels, row);
}

#endif  // NEOCHROME_SSSE3


void
FillRowPortable(const uint8* line, const PaletteTables& tables, uint8* row)
{
	tables.pairs->StoreGroups(line, kGroupsPerLine, row);
}


#ifdef PLANES_X86

static_assert(kGroupsPerLine % 4 == 0);

// One of the channel tables in a register.
inline __m128i
Table(const uint8 bytes[kPaletteColours])
{
	return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

[[gnu::target("avx2")]] void
FillRowAvx2(const uint8* line, const PaletteTables& palette, uint8* row)
{
	using namespace planes::avx2;
	const ChannelTables& tables = palette.channels;
	const __m256i blue = BothLanes(Table(tables.blue));
	const __m256i green = BothLanes(Table(tables.green));
	const __m256i red = BothLanes(Table(tables.red));
	for (int32 g = 0; g < kGroupsPerLine; g += 2, line += 2 * kGroupBytes, row += 128) {
		const __m256i index = ExpandTwoGroups(line);
		StorePixels(_mm256_shuffle_epi8(blue, index), _mm256_shuffle_epi8(green, index),
			_mm256_shuffle_epi8(red, index), row);
	}
}

// The AVX-512 forms. The 16 palette entries as whole pixels fill one 64-byte
// vector, so each pixel is one lookup of a 32-bit word by its colour index:
// four lookups and four stores make the 64 pixels of four plane groups,
// where three channel lookups and their interleaving took eleven byte
// permutations.
#define NEOCHROME_AVX512 [[gnu::target("avx512f,avx512bw,avx512vbmi"), gnu::always_inline]] inline

NEOCHROME_AVX512 __m512i
PalettePixels(const ChannelTables& tables)
{
	const __mmask16 all = 0xFFFF;
	const __m512i blue = _mm512_maskz_cvtepu8_epi32(all, Table(tables.blue));
	const __m512i green = _mm512_maskz_cvtepu8_epi32(all, Table(tables.green));
	const __m512i red = _mm512_maskz_cvtepu8_epi32(all, Table(tables.red));
	return _mm512_or_si512(_mm512_or_si512(blue, _mm512_maskz_slli_epi32(all, green, 8)),
		_mm512_maskz_slli_epi32(all, red, 16));
}

// The 64 pixels of `index` (colour indices in pixel order): 256 bytes.
NEOCHROME_AVX512 void
StoreFourGroups(__m512i index, __m512i palette, uint8* row)
{
	const __mmask16 all = 0xFFFF;
	_mm512_storeu_si512(row, _mm512_maskz_permutexvar_epi32(all,
		_mm512_maskz_cvtepu8_epi32(all, _mm512_maskz_extracti32x4_epi32(0xF, index, 0)), palette));
	_mm512_storeu_si512(row + 64, _mm512_maskz_permutexvar_epi32(all,
		_mm512_maskz_cvtepu8_epi32(all, _mm512_maskz_extracti32x4_epi32(0xF, index, 1)), palette));
	_mm512_storeu_si512(row + 128, _mm512_maskz_permutexvar_epi32(all,
		_mm512_maskz_cvtepu8_epi32(all, _mm512_maskz_extracti32x4_epi32(0xF, index, 2)), palette));
	_mm512_storeu_si512(row + 192, _mm512_maskz_permutexvar_epi32(all,
		_mm512_maskz_cvtepu8_epi32(all, _mm512_maskz_extracti32x4_epi32(0xF, index, 3)), palette));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void
FillRowAvx512(const uint8* line, const PaletteTables& tables, uint8* row)
{
	const __m512i palette = PalettePixels(tables.channels);
	for (int32 g = 0; g < kGroupsPerLine; g += 4, line += 4 * kGroupBytes, row += 256)
		StoreFourGroups(planes::avx512::ExpandFourGroups(line), palette, row);
}

// With GFNI the plane bits are turned into indices by one bit matrix
// transposition for each eight pixels: the eight bytes of a 64-bit word,
// taken as the rows of an 8 × 8 bit matrix, hold the pixels' plane bytes
// (plane p in byte 7 - p, the upper four zero), and an affine step whose
// byte i picks bit 7 - i of every row gives pixel i's four plane bits.
struct GfniTables {
	// Where each byte of the eight words comes from in four plane groups.
	alignas(64) uint8 planeBytes[64];
	// The bit of each pixel, for every word.
	uint64 pixelBits;
};

inline constexpr GfniTables kGfni = [] {
	GfniTables t{};
	for (int word = 0; word < 8; word++) {
		const int group = word / 2, half = word % 2;
		for (int p = 0; p < kPlanes; p++)
			t.planeBytes[8 * word + 7 - p] = uint8(group * kGroupBytes + 2 * p + half);
	}
	for (int i = 0; i < 8; i++)
		t.pixelBits |= uint64(0x80 >> i) << (8 * i);
	return t;
}();

[[gnu::target("avx512f,avx512bw,avx512vbmi,gfni")]] void
FillRowAvx512Gfni(const uint8* line, const PaletteTables& tables, uint8* row)
{
	const __m512i palette = PalettePixels(tables.channels);
	const __m512i planeBytes = _mm512_loadu_si512(kGfni.planeBytes);
	const __m512i pixelBits = _mm512_set1_epi64(int64(kGfni.pixelBits));
	// The upper four bytes of every word come from the planes, the rest are
	// zero.
	const __mmask64 planeRows = 0xF0F0F0F0F0F0F0F0ull;
	for (int32 g = 0; g < kGroupsPerLine; g += 4, line += 4 * kGroupBytes, row += 256) {
		const __m512i data = _mm512_maskz_loadu_epi8(0xFFFFFFFFull, line);
		const __m512i rows = _mm512_maskz_permutexvar_epi8(planeRows, planeBytes, data);
		StoreFourGroups(_mm512_gf2p8affine_epi64_epi8(pixelBits, rows, 0), palette, row);
	}
}

#undef NEOCHROME_AVX512

#endif  // PLANES_X86

}  // namespace


PaletteTables::PaletteTables(const ChannelTables& channelTables, bool withPairs)
	:
	channels(channelTables)
{
	if (withPairs)
		pairs.emplace(StreamPixels(channelTables));
}


std::span<const RowFillerForm>
RunnableRowFillers()
{
	static const planes::Forms<RowFiller> forms = [] {
		planes::Forms<RowFiller> runnable;
#ifdef PLANES_X86
		runnable.Add("AVX-512 VBMI GFNI", FillRowAvx512Gfni,
			cpu::HasAvx512Vbmi() && cpu::HasGfni());
		runnable.Add("AVX-512 VBMI", FillRowAvx512, cpu::HasAvx512Vbmi());
		runnable.Add("AVX2", FillRowAvx2, cpu::HasAvx2());
#endif
#ifdef NEOCHROME_SSSE3
		runnable.Add("SSSE3", FillRowSsse3, cpu::HasSsse3());
#endif
		runnable.Add("portable", FillRowPortable, true);
		return runnable;
	}();
	return forms.Runnable();
}


status_t
IsNeochrome(BPositionIO* source)
{
	StreamReader in(source);
	uint8 probe[kProbeSize];
	if (!in.Read(probe, sizeof probe))
		return in.Refusal();
	if (probe[0] != 0 || probe[1] != 0 || probe[2] != 0 || probe[3] != 0)
		return B_NO_TRANSLATOR;
	if (probe[kFileNameDotOffset] != '.')
		return B_NO_TRANSLATOR;
	if (!in.LengthWithin(kFileSize, kFileSize))
		return in.Refusal();
	return B_OK;
}


status_t
Decode(BPositionIO* source, BPositionIO* destination)
{
	int32 rows;
	uint32 rowBytes;
	status_t status = WriteBitmapHeader(destination,
		BRect(0, 0, kWidth - 1, kHeight - 1), &rows, &rowBytes);
	if (status != B_OK)
		return status;

	std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[rowBytes]());
	if (!row)
		return B_NO_MEMORY;

	// A palette byte that cannot be read leaves its colour black, and the
	// reading goes on: the picture rows decide whether the conversion
	// succeeds.
	StreamReader in(source);
	std::array<PaletteEntry, kPaletteColours> palette{};
	in.Seek(kPaletteOffset);
	for (PaletteEntry& entry : palette) {
		uint8 high, low;
		const bool gotHigh = in.Next(high);
		in.Resume();
		const bool gotLow = in.Next(low);
		in.Resume();
		if (gotHigh && gotLow)
			entry = ExpandSTColor(high, low, kChannelScale);
	}


	in.Seek(kPictureOffset);
	const RowFiller fill = RunnableRowFillers().front().run;
	const PaletteTables tables(MakeChannelTables(palette), fill == FillRowPortable);
	return WriteLineRows<kLineBytes>(in, destination, rows, rowBytes, row.get(),
		[&tables, fill](const uint8* line, int32, uint8* pixels) { fill(line, tables, pixels); });
}

}  // namespace neochrome


status_t
NativeFormatTest(BPositionIO* source)
{
	return neochrome::IsNeochrome(source);
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	return neochrome::Decode(inSource, outDestination);
}
