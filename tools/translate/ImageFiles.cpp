#include "ImageFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <memory>
#include <new>

#include <libdeflate.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <PictureRoad.h>
#include <RgbRows.h>

namespace host {

namespace {

// The bytes of PPM rows gathered for one Write.
constexpr size_t kPpmChunk = 64 * 1024;

status_t WriteAll(BPositionIO* out, const void* data, size_t size)
{
	const ssize_t written = out->Write(data, size);
	if (written < 0)
		return status_t(written);
	return size_t(written) == size ? B_OK : B_DEVICE_FULL;
}

void PutBig32(uint8* at, uint32 value)
{
	at[0] = uint8(value >> 24);
	at[1] = uint8(value >> 16);
	at[2] = uint8(value >> 8);
	at[3] = uint8(value);
}

// A PNG chunk whose data is already in place after 8 bytes left for its
// length and type: fills those and the CRC after the data, which covers the
// type and the data. Returns the chunk's whole size.
size_t FinishChunk(uint8* chunk, const char type[4], size_t length)
{
	PutBig32(chunk, uint32(length));
	std::memcpy(chunk + 4, type, 4);
	PutBig32(chunk + 8 + length, uint32(crc32(0, chunk + 4, uInt(4 + length))));
	return 12 + length;
}

// The longest name a source record keeps, and its text at most.
constexpr size_t kLongestSourceName = 255;
constexpr size_t kSourceTextRoom = 3 * kLongestSourceName;

bool IsUnreserved(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
		|| c == '-' || c == '.' || c == '_' || c == '~';
}

// The name as a record holds it; empty for a name that is not recorded.
std::string EncodeSourceName(const std::string& name)
{
	if (name.empty() || name.size() > kLongestSourceName)
		return std::string();
	static const char kDigits[] = "0123456789ABCDEF";
	std::string text;
	for (unsigned char c : name) {
		if (IsUnreserved(c)) {
			text += char(c);
		} else {
			text += '%';
			text += kDigits[c >> 4];
			text += kDigits[c & 15];
		}
	}
	return text;
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

bool DecodeSourceName(const char* text, size_t length, std::string* name)
{
	name->clear();
	for (size_t i = 0; i < length; i++) {
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (IsUnreserved(c)) {
			*name += char(c);
			continue;
		}
		if (c != '%' || i + 2 >= length || HexDigit(text[i + 1]) < 0
			|| HexDigit(text[i + 2]) < 0)
			return false;
		*name += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
		i += 2;
	}
	return !name->empty();
}

uint32 Big32(const uint8* at)
{
	return (uint32(at[0]) << 24) | (uint32(at[1]) << 16) | (uint32(at[2]) << 8) | at[3];
}

// Eight colour indices of `depth` bits (1, 2 or 4), one a byte starting at
// `line`, packed into `depth` bytes most significant bits first, as PNG wants
// them. Neighbouring lanes are merged in three steps: bytes into 16-bit
// lanes, those into 32-bit lanes, those into one value. The depth is a
// template argument so that the shifts are constants.
template <int depth>
void PackEight(const uint8* line, uint8* target)
{
	uint64 v;
	std::memcpy(&v, line, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap64(v);
#endif
	// Little-endian lanes: the lower lane holds the earlier pixel, which
	// goes into the higher bits.
	v = ((v & 0x00FF00FF00FF00FFull) << depth) | ((v >> 8) & 0x00FF00FF00FF00FFull);
	v = ((v & 0x0000FFFF0000FFFFull) << (2 * depth)) | ((v >> 16) & 0x0000FFFF0000FFFFull);
	v = ((v & 0x00000000FFFFFFFFull) << (4 * depth)) | (v >> 32);
	for (int i = 0; i < depth; i++)
		target[i] = uint8(v >> (8 * (depth - 1 - i)));
}

template <int depth>
void PackRowAt(const uint8* line, int32 width, uint8* target)
{
	int32 x = 0;
	for (; x + 8 <= width; x += 8, target += depth)
		PackEight<depth>(line + x, target);
	// The last byte's unused low bits stay 0.
	if (x < width) {
		uint8 rest[8] = {};
		std::memcpy(rest, line + x, size_t(width - x));
		uint8 packed[depth];
		PackEight<depth>(rest, packed);
		std::memcpy(target, packed, (size_t(width - x) * depth + 7) / 8);
	}
}

void PackRow(const uint8* line, int32 width, int depth, uint8* target)
{
	switch (depth) {
		case 1:
			PackRowAt<1>(line, width, target);
			return;
		case 2:
			PackRowAt<2>(line, width, target);
			return;
		case 4:
			PackRowAt<4>(line, width, target);
			return;
		default:
			// In place, the row's own indices are under it.
			std::memmove(target, line, size_t(width));
			return;
	}
}

// A B_RGB32 pixel as the 32-bit word its bytes make in little-endian order:
// 0xUURRGGBB, the fourth byte highest.
uint32 LoadPixel(const uint8* at)
{
	uint32 pixel;
	std::memcpy(&pixel, at, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	pixel = __builtin_bswap32(pixel);
#endif
	return pixel;
}

void StorePixel(uint8* at, uint32 pixel)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	pixel = __builtin_bswap32(pixel);
#endif
	std::memcpy(at, &pixel, 4);
}

// Puts back the pixels under the first `written` bytes of a picture's memory
// that PackTwoColours wrote over: rows of `stride` bytes, each a filter byte
// and the 1-bit row, a 0 bit for `first` and a 1 for `second`. A pixel's bit
// lies at most 3 bytes past the pixel's start and before every later
// pixel's, so going backwards each bit is read before a pixel is stored over
// it. Bytes between rows (rowBytes past 4 × width) are no pixels and are not
// put back.
void PutBackTwoColours(const PixelView& picture, uint8* pixels, size_t stride, size_t written,
	uint32 first, uint32 second)
{
	const size_t width = size_t(picture.width);
	for (size_t y = std::min(size_t(picture.height), written / picture.rowBytes + 1); y-- > 0; ) {
		for (size_t x = width; x-- > 0; ) {
			const size_t offset = y * picture.rowBytes + 4 * x;
			if (offset >= written)
				continue;
			const uint8 bits = pixels[y * stride + 1 + x / 8];
			StorePixel(pixels + offset, (bits >> (7 - x % 8)) & 1 ? second : first);
		}
	}
}

// The PNG rows of a picture of at most two colours (Degas's high resolution)
// made straight from its pixels, over them: each row's filter byte and its
// pixels a bit each, a row `1 + (width + 7) / 8` bytes after the one before,
// with `table` the colours in the order CollectColours finds them. Of the
// 640 × 400 picture's 1 MB this reads each byte once and writes 32 KB, where
// collecting a byte of index a pixel and packing those read it and wrote and
// read 256 KB more. Whole pixels (the fourth byte too) are compared, so that
// a picture this takes is one whose indices CollectColoursInPlace would put
// over it. false, the pixels put back, at a pixel of neither colour: the
// picture then goes the general way, and most pictures of more colours show
// a third in their first few pixels.
//
// Row y's bytes begin at y × (1 + (width + 7) / 8), never past the row's
// pixels, and a byte is stored once the pixels it packs are read, below
// them; the filter byte once the whole row is.
bool PackTwoColours(const PixelView& picture, uint8* pixels, translated_colours* table)
{
	const size_t width = size_t(picture.width);
	const size_t height = size_t(picture.height);
	const size_t stride = 1 + (width + 7) / 8;
	const uint32 first = LoadPixel(pixels);
	// The second colour is the first pixel that differs; with none, a value
	// no pixel has.
	uint32 second = ~first;
	bool two = false;
	for (size_t y = 0; y < height && !two; y++) {
		const uint8* row = pixels + y * picture.rowBytes;
		for (size_t x = 0; x < width; x++) {
			const uint32 pixel = LoadPixel(row + 4 * x);
			if (pixel != first) {
				second = pixel;
				two = true;
				break;
			}
		}
	}
	// A second colour that differs in the fourth byte alone is no colour
	// of its own; one whose fourth byte differs could not be put back.
	if (two && (second ^ first) >> 24 != 0)
		return false;
	auto giveUp = [&](size_t y, size_t x) {
		// Row y's bytes stored: those of its first x / 8 pixels' bits.
		const size_t stored = x / 8;
		PutBackTwoColours(picture, pixels, stride,
			y * stride + (stored > 0 ? 1 + stored : 0), first, second);
		return false;
	};
	for (size_t y = 0; y < height; y++) {
		const uint8* row = pixels + y * picture.rowBytes;
		uint8* target = pixels + y * stride + 1;
		size_t x = 0;
#ifdef __SSE2__
		// Sixteen pixels a step: each compared with both colours, and the
		// second colour's lanes taken in reverse order of the pixels, so
		// that the byte mask has the first pixel in the highest bit, as PNG
		// wants it.
		const __m128i firsts = _mm_set1_epi32(int32(first));
		const __m128i seconds = _mm_set1_epi32(int32(second));
		for (; x + 16 <= width; x += 16) {
			__m128i isSecond[4];
			__m128i known = _mm_set1_epi32(-1);
			for (int i = 0; i < 4; i++) {
				const __m128i four = _mm_loadu_si128(
					reinterpret_cast<const __m128i*>(row + 4 * x + 16 * size_t(i)));
				isSecond[i] = _mm_cmpeq_epi32(four, seconds);
				known = _mm_and_si128(known,
					_mm_or_si128(_mm_cmpeq_epi32(four, firsts), isSecond[i]));
			}
			if (_mm_movemask_epi8(known) != 0xFFFF)
				return giveUp(y, x);
			constexpr int kReversed = _MM_SHUFFLE(0, 1, 2, 3);
			const __m128i low = _mm_packs_epi32(_mm_shuffle_epi32(isSecond[1], kReversed),
				_mm_shuffle_epi32(isSecond[0], kReversed));
			const __m128i high = _mm_packs_epi32(_mm_shuffle_epi32(isSecond[3], kReversed),
				_mm_shuffle_epi32(isSecond[2], kReversed));
			const uint32 bits = uint32(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
			target[x / 8] = uint8(bits);
			target[x / 8 + 1] = uint8(bits >> 8);
		}
#endif
		// The rest of the row, a pixel at a time.
		uint32 bits = 0;
		for (; x < width; x++) {
			const uint32 pixel = LoadPixel(row + 4 * x);
			if (pixel != first && pixel != second)
				return giveUp(y, x);
			bits = (bits << 1) | uint32(pixel == second);
			if (x % 8 == 7) {
				target[x / 8] = uint8(bits);
				bits = 0;
			}
		}
		// The last byte's unused low bits are 0.
		if (width % 8 != 0)
			target[width / 8] = uint8(bits << (8 - width % 8));
		target[-1] = 0;  // None: filters do not help palette pictures
	}
	table->count = two ? 2 : 1;
	const uint32 colours[2] = {first, second};
	for (int32 i = 0; i < table->count; i++) {
		table->rgb[3 * size_t(i)] = uint8(colours[i] >> 16);
		table->rgb[3 * size_t(i) + 1] = uint8(colours[i] >> 8);
		table->rgb[3 * size_t(i) + 2] = uint8(colours[i]);
	}
	return true;
}

// PPM's header: the magic number, the source record if any, the size and
// the maxval. Returns its length.
constexpr size_t kPpmHeaderRoom = 64 + sizeof kSourceKeyword + kSourceTextRoom;
int PpmHeader(const PixelView& picture, const std::string& source,
	char (&header)[kPpmHeaderRoom])
{
	const std::string sourceText = EncodeSourceName(source);
	return sourceText.empty()
		? std::snprintf(header, sizeof header, "P6\n%d %d\n255\n",
			int(picture.width), int(picture.height))
		: std::snprintf(header, sizeof header, "P6\n# %s: %s\n%d %d\n255\n", kSourceKeyword,
			sourceText.c_str(), int(picture.width), int(picture.height));
}

// PNG's filters over a row of `length` bytes of 3-byte pixels: each byte
// less a prediction from the byte before it in the row (a, the same channel
// of the pixel before), the byte above (b) and the one before that (c), all
// of the unfiltered rows; before the row's start they count as 0. A row's
// cost, by the usual rule of PNG encoders, is the sum of its filtered bytes
// taken as signed, without their signs.
enum Filter { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr int kFilters = 5;
constexpr size_t kPixel = 3;

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VX__)
#define PNG_FILTER_VECTORS 1
#endif

// The five filters of a row and their costs are made in one pass, sixteen
// bytes at a time where the processor has 16-byte vectors (x86-64 always has
// SSE2): trying each filter over the row on its own and keeping its bytes
// took more of a Spectrum 512 picture's PNG than the compression. The rows
// are read with kRowPad zero bytes before them, which are the 0 that a and
// c count as before the row's start, so that the first pixel is no case
// apart.
constexpr size_t kRowPad = 16;

#ifdef PNG_FILTER_VECTORS
// GCC's vector types, element by element in memory order whatever the byte
// order.
typedef uint8 Bytes16 __attribute__((vector_size(16)));
typedef int8 SignedBytes16 __attribute__((vector_size(16)));
typedef uint8 Bytes8 __attribute__((vector_size(8)));
typedef int16 Shorts8 __attribute__((vector_size(16)));
typedef uint16 Words8 __attribute__((vector_size(16)));

inline Bytes16 Load16(const uint8* at)
{
	Bytes16 v;
	std::memcpy(&v, at, sizeof v);
	return v;
}

inline Shorts8 LowShorts(Bytes16 v)
{
	return __builtin_convertvector(
		__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), Shorts8);
}

inline Shorts8 HighShorts(Bytes16 v)
{
	return __builtin_convertvector(
		__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15), Shorts8);
}

inline Shorts8 Abs(Shorts8 v)
{
	return v < 0 ? -v : v;
}

// Average's prediction, (a + b) / 2 rounded down, without leaving 8 bits.
inline Bytes16 AveragePredictor(Bytes16 a, Bytes16 b)
{
	return (a & b) + ((a ^ b) >> 1);
}

// Paeth's prediction for eight bytes, in 16 bits: the nearest of a, b and c
// to a + b - c, the first of equals in that order.
inline Shorts8 PaethPredictor8(Shorts8 a, Shorts8 b, Shorts8 c)
{
	const Shorts8 p = b - c;  // pa = |p|
	const Shorts8 q = a - c;  // pb = |q|
	const Shorts8 pa = Abs(p), pb = Abs(q), pc = Abs(p + q);
	return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

inline Bytes16 PaethPredictor(Bytes16 a, Bytes16 b, Bytes16 c)
{
	const Bytes8 low = __builtin_convertvector(
		PaethPredictor8(LowShorts(a), LowShorts(b), LowShorts(c)), Bytes8);
	const Bytes8 high = __builtin_convertvector(
		PaethPredictor8(HighShorts(a), HighShorts(b), HighShorts(c)), Bytes8);
	return __builtin_shufflevector(low, high,
		0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The sum of a row's filtered bytes taken as signed, without their signs,
// gathered sixteen at a time.
class CostSum {
public:
	void Add(Bytes16 filtered)
	{
#ifdef __SSE2__
		// |int8(x)| is |(x ^ 0x80) - 0x80| taken unsigned, which one sum of
		// absolute differences adds up eight bytes at a time.
		const __m128i bias = _mm_set1_epi8(char(0x80));
		fSum = _mm_add_epi64(fSum, _mm_sad_epu8(
			_mm_xor_si128(__m128i(filtered), bias), bias));
#else
		const SignedBytes16 s = SignedBytes16(filtered);
		const Bytes16 magnitude = Bytes16(s < 0 ? -s : s);  // -(-128) is 128 unsigned
		fWords += __builtin_convertvector(
				__builtin_shufflevector(magnitude, magnitude, 0, 1, 2, 3, 4, 5, 6, 7), Words8)
			+ __builtin_convertvector(
				__builtin_shufflevector(magnitude, magnitude, 8, 9, 10, 11, 12, 13, 14, 15),
				Words8);
		// Each lane gains at most 256 an Add: flushed before it could pass
		// 65535.
		if (++fAdds == 255)
			Flush();
#endif
	}

	uint32 Total()
	{
#ifdef __SSE2__
		return uint32(_mm_cvtsi128_si64(fSum))
			+ uint32(_mm_cvtsi128_si64(_mm_unpackhi_epi64(fSum, fSum)));
#else
		Flush();
		return fTotal;
#endif
	}

private:
#ifdef __SSE2__
	__m128i fSum = _mm_setzero_si128();
#else
	void Flush()
	{
		for (int i = 0; i < 8; i++)
			fTotal += fWords[i];
		fWords = Words8{};
		fAdds = 0;
	}

	Words8 fWords = {};
	uint32 fTotal = 0;
	int fAdds = 0;
#endif
};

#endif

inline uint8 ScalarPaethPredictor(int a, int b, int c)
{
	const int pa = std::abs(b - c);
	const int pb = std::abs(a - c);
	const int pc = std::abs(a + b - 2 * c);
	return uint8(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Byte i of `row` filtered; row[i - 3] and above[i - 3] may be the pad.
inline uint8 FilteredByte(Filter filter, const uint8* row, const uint8* above, size_t i)
{
	const int a = row[i - kPixel], b = above[i], c = above[i - kPixel];
	switch (filter) {
		case kNone:
			return row[i];
		case kSub:
			return uint8(row[i] - a);
		case kUp:
			return uint8(row[i] - b);
		case kAverage:
			return uint8(row[i] - (a + b) / 2);
		case kPaeth:
			break;
	}
	return uint8(row[i] - ScalarPaethPredictor(a, b, c));
}

inline uint32 ByteCost(uint8 filtered)
{
	return uint32(std::abs(int(int8(filtered))));
}

// The filter of the lowest cost for `row`, the first of equals: sixteen
// bytes at a time where there are vectors, the rest (and, without vectors,
// the whole row) a byte at a time.
int CheapestFilter(const uint8* row, const uint8* above, size_t length)
{
	uint32 costs[kFilters] = {};
	size_t i = 0;
#ifdef PNG_FILTER_VECTORS
	CostSum sums[kFilters];
	for (; i + 16 <= length; i += 16) {
		const Bytes16 x = Load16(row + i), a = Load16(row + i - kPixel);
		const Bytes16 b = Load16(above + i), c = Load16(above + i - kPixel);
		sums[kNone].Add(x);
		sums[kSub].Add(x - a);
		sums[kUp].Add(x - b);
		sums[kAverage].Add(x - AveragePredictor(a, b));
		sums[kPaeth].Add(x - PaethPredictor(a, b, c));
	}
	for (int filter = 0; filter < kFilters; filter++)
		costs[filter] = sums[filter].Total();
#endif
	for (; i < length; i++) {
		for (int filter = 0; filter < kFilters; filter++)
			costs[filter] += ByteCost(FilteredByte(Filter(filter), row, above, i));
	}
	int best = 0;
	for (int filter = 1; filter < kFilters; filter++) {
		if (costs[filter] < costs[best])
			best = filter;
	}
	return best;
}

template <Filter kFilter>
void WriteFilteredRow(const uint8* row, const uint8* above, size_t length, uint8* target)
{
	size_t i = 0;
#ifdef PNG_FILTER_VECTORS
	for (; i + 16 <= length; i += 16) {
		const Bytes16 x = Load16(row + i), a = Load16(row + i - kPixel);
		const Bytes16 b = Load16(above + i), c = Load16(above + i - kPixel);
		Bytes16 filtered;
		if constexpr (kFilter == kSub)
			filtered = x - a;
		else if constexpr (kFilter == kUp)
			filtered = x - b;
		else if constexpr (kFilter == kAverage)
			filtered = x - AveragePredictor(a, b);
		else
			filtered = x - PaethPredictor(a, b, c);
		std::memcpy(target + i, &filtered, sizeof filtered);
	}
#endif
	for (; i < length; i++)
		target[i] = FilteredByte(kFilter, row, above, i);
}

// `row` filtered by `filter` into `target`.
void WriteFiltered(int filter, const uint8* row, const uint8* above, size_t length,
	uint8* target)
{
	switch (filter) {
		case kNone:
			std::memcpy(target, row, length);
			return;
		case kSub:
			return WriteFilteredRow<kSub>(row, above, length, target);
		case kUp:
			return WriteFilteredRow<kUp>(row, above, length, target);
		case kAverage:
			return WriteFilteredRow<kAverage>(row, above, length, target);
		default:
			return WriteFilteredRow<kPaeth>(row, above, length, target);
	}
}

// The room a compressed stream of at most `bound` bytes needs in a buffer
// that also holds the IDAT chunk around it and the IEND chunk after it.
constexpr size_t kIdatBefore = 8;
size_t ChunksRoom(size_t bound)
{
	return kIdatBefore + bound + 4 + 12;
}

// The compressors' state, kept by each thread from one picture to the next:
// setting it up anew takes fresh memory from the system for every picture
// (zlib clears a 64 KB hash table, libdeflate's state is larger), a page
// fault for each page.
class Compressors {
public:
	~Compressors()
	{
		if (fZipReady)
			deflateEnd(&fZip);
		if (fLibdeflate != nullptr)
			libdeflate_free_compressor(fLibdeflate);
	}

	// Whether this is the thread's first palette picture, once: that one's
	// zlib state may be made in the picture's memory (RoomZip), and the
	// kept state only for the next.
	bool FirstPicture()
	{
		const bool first = !fPictureSeen;
		fPictureSeen = true;
		return first;
	}

	// zlib at the palette pictures' settings, reset; nullptr without memory.
	z_stream* Zip()
	{
		if (fZipReady) {
			if (deflateReset(&fZip) == Z_OK)
				return &fZip;
			deflateEnd(&fZip);
			fZipReady = false;
		}
		fZip = z_stream{};
		if (deflateInit2(&fZip, kIndexedCompressionLevel, Z_DEFLATED, 15, 8,
				Z_DEFAULT_STRATEGY) != Z_OK)
			return nullptr;
		fZipReady = true;
		return &fZip;
	}

	libdeflate_compressor* Libdeflate()
	{
		if (fLibdeflate == nullptr)
			fLibdeflate = libdeflate_alloc_compressor(kTrueColourCompressionLevel);
		return fLibdeflate;
	}

private:
	z_stream fZip{};
	bool fZipReady = false;
	bool fPictureSeen = false;
	libdeflate_compressor* fLibdeflate = nullptr;
};

thread_local Compressors sCompressors;

// A zlib state for one picture, made in memory whose pages are there
// already: the picture's own, past its filtered rows. A state of its own
// takes some 40 fresh pages (its window, its two hash chains and the hash
// table it clears, 64 KB each), which is what a conversion of one picture
// pays. What does not fit is taken from the heap.
class RoomZip {
public:
	RoomZip(uint8* room, size_t size) : fNext(room), fBegin(room), fEnd(room + size) {}
	~RoomZip()
	{
		if (fReady)
			deflateEnd(&fZip);
	}
	RoomZip(const RoomZip&) = delete;
	RoomZip& operator=(const RoomZip&) = delete;

	// nullptr without memory.
	z_stream* Start()
	{
		fZip.zalloc = Allocate;
		fZip.zfree = Free;
		fZip.opaque = this;
		if (deflateInit2(&fZip, kIndexedCompressionLevel, Z_DEFLATED, 15, 8,
				Z_DEFAULT_STRATEGY) != Z_OK)
			return nullptr;
		fReady = true;
		return &fZip;
	}

private:
	static voidpf Allocate(voidpf opaque, uInt items, uInt size)
	{
		RoomZip* self = static_cast<RoomZip*>(opaque);
		const size_t bytes = size_t(items) * size;
		// Each block on a cache line of its own.
		const size_t at = (size_t(self->fNext - self->fBegin) + 63) & ~size_t(63);
		const size_t room = size_t(self->fEnd - self->fBegin);
		if (at <= room && room - at >= bytes) {
			self->fNext = self->fBegin + at + bytes;
			return self->fBegin + at;
		}
		return new (std::nothrow) uint8[bytes];
	}

	static void Free(voidpf opaque, voidpf address)
	{
		const RoomZip* self = static_cast<const RoomZip*>(opaque);
		uint8* block = static_cast<uint8*>(address);
		if (block < self->fBegin || block >= self->fEnd)
			delete[] block;
	}

	z_stream fZip{};
	bool fReady = false;
	uint8* fNext;
	uint8* const fBegin;
	uint8* const fEnd;
};

// Compresses `length` bytes of image data into a zlib stream at `*out` +
// kIdatBefore, allocating `*out`; returns the stream's length, 0 when memory
// ran out. Palette pictures go through zlib at the default strategy: on ST
// pictures it writes smaller files than libdeflate at the same speed. The
// `roomSize` bytes at `room` (may be null) are the writer's to use: a
// thread's first picture has its zlib state made there.
size_t CompressZlib(const uint8* data, size_t length, std::unique_ptr<uint8[]>* out,
	uint8* room, size_t roomSize)
{
	RoomZip once(room, roomSize);
	z_stream* zip = room != nullptr && sCompressors.FirstPicture() ? once.Start()
		: sCompressors.Zip();
	if (zip == nullptr)
		return 0;
	const size_t bound = deflateBound(zip, uLong(length));
	out->reset(new (std::nothrow) uint8[ChunksRoom(bound)]);
	if (!*out)
		return 0;
	zip->next_in = const_cast<uint8*>(data);
	zip->avail_in = uInt(length);
	zip->next_out = out->get() + kIdatBefore;
	zip->avail_out = uInt(bound);
	const int result = deflate(zip, Z_FINISH);
	return result == Z_STREAM_END ? bound - zip->avail_out : 0;
}

// The same through libdeflate, for RGB pictures: faster than zlib at its
// level 4 and smaller.
size_t CompressLibdeflate(const uint8* data, size_t length, std::unique_ptr<uint8[]>* out)
{
	libdeflate_compressor* compressor = sCompressors.Libdeflate();
	if (compressor == nullptr)
		return 0;
	const size_t bound = libdeflate_zlib_compress_bound(compressor, length);
	out->reset(new (std::nothrow) uint8[ChunksRoom(bound)]);
	if (!*out)
		return 0;
	return libdeflate_zlib_compress(compressor, data, length, out->get() + kIdatBefore, bound);
}

}  // namespace


int
IndexedBitDepth(int colours)
{
	if (colours <= 2)
		return 1;
	if (colours <= 4)
		return 2;
	if (colours <= 16)
		return 4;
	return 8;
}


namespace {

// `pixels` null: the picture's memory is not the writer's.
status_t EncodePng(uint8* pixels, const PixelView& picture, BPositionIO* out,
	const std::string& source)
{
	// PNG has no empty pictures.
	if (picture.width <= 0 || picture.height <= 0)
		return B_BAD_VALUE;
	const size_t width = size_t(picture.width);
	const size_t height = size_t(picture.height);
	// Where the picture's memory is the writer's, the indices are written
	// over the pixels (256 KB of fresh pages fewer for 640 × 400), which
	// come back should the picture have more colours than a palette holds.
	// A picture of at most two colours has its rows made straight from the
	// pixels instead (PackTwoColours).
	translated_colours table;
	const bool packed = pixels != nullptr && PackTwoColours(picture, pixels, &table);
	std::unique_ptr<uint8[]> indexBuffer;
	const uint8* indices = pixels;
	if (!packed && (pixels == nullptr || !CollectColoursInPlace(picture, pixels, &table))) {
		indexBuffer.reset(new (std::nothrow) uint8[width * height]);
		if (!indexBuffer)
			return B_NO_MEMORY;
		CollectColours(picture, &table, indexBuffer.get(), width);
		indices = indexBuffer.get();
	}
	const bool indexed = table.count > 0;
	const int depth = indexed ? IndexedBitDepth(table.count) : 8;

	// The image data as PNG filters it: each row a filter byte and the row.
	const size_t rowLength = indexed ? (width * depth + 7) / 8 : width * 3;
	const size_t rawLength = height * (1 + rowLength);
	// In the picture's own memory where it is the writer's: those pages are
	// made already. Palette pictures need the pixels no more, and an RGB
	// row y, at y × (1 + 3 × width), ends before row y + 1's pixels, at
	// (y + 1) × rowBytes, while its own pixels were copied into `row`
	// before it is written.
	std::unique_ptr<uint8[]> rawBuffer;
	uint8* raw = pixels;
	if (raw == nullptr) {
		rawBuffer.reset(new (std::nothrow) uint8[rawLength]);
		if (!rawBuffer)
			return B_NO_MEMORY;
		raw = rawBuffer.get();
	}
	// The picture's memory past the rows, for the compressor.
	uint8* room = nullptr;
	size_t roomSize = 0;
	if (pixels != nullptr && picture.rowBytes * height > rawLength) {
		room = pixels + rawLength;
		roomSize = picture.rowBytes * height - rawLength;
	}
	if (indexed && !packed) {
		// Over indices in the same memory, a row y's filter byte and packed
		// row begin at y × (1 + rowLength) and its indices at y × width:
		// where the packed row is shorter than the indices by a byte or more,
		// the rows go forwards, each packed row ending before the next
		// row's indices, and within a row eight indices are read before
		// the bytes they pack to are stored, below them. Otherwise (8-bit
		// rows, or a picture one pixel wide) a packed row begins past its
		// indices, and the rows go backwards.
		auto pack = [&](size_t y) {
			uint8* target = raw + y * (1 + rowLength);
			PackRow(indices + y * width, picture.width, depth, target + 1);
			target[0] = 0;  // None: filters do not help palette pictures
		};
		if (1 + rowLength <= width) {
			for (size_t y = 0; y < height; y++)
				pack(y);
		} else {
			for (size_t y = height; y-- > 0; )
				pack(y);
		}
	} else if (!indexed) {
		// Each row with the filter of the lowest cost, the first of equals.
		// Rows above the first count as 0.
		const rgb_rows::row_turner turn = rgb_rows::RowTurner();
		// This row and the one above, each after kRowPad zero bytes.
		const size_t stride = kRowPad + rowLength;
		std::unique_ptr<uint8[]> rows(new (std::nothrow) uint8[2 * stride]);
		if (!rows)
			return B_NO_MEMORY;
		std::memset(rows.get(), 0, 2 * stride);
		uint8* row = rows.get() + kRowPad;
		uint8* above = row + stride;
		for (size_t y = 0; y < height; y++) {
			uint8* target = raw + y * (1 + rowLength);
			turn(picture.Row(int32(y)), row, picture.width);
			const int best = CheapestFilter(row, above, rowLength);
			target[0] = uint8(best);
			WriteFiltered(best, row, above, rowLength, target + 1);
			std::swap(row, above);
		}
	}
	indexBuffer.reset();

	// IDAT's length and type, the compressed data, its CRC, and IEND.
	std::unique_ptr<uint8[]> data;
	const size_t compressed = indexed
		? CompressZlib(raw, rawLength, &data, room, roomSize)
		: CompressLibdeflate(raw, rawLength, &data);
	if (compressed == 0)
		return B_NO_MEMORY;
	rawBuffer.reset();
	size_t dataLength = FinishChunk(data.get(), "IDAT", compressed);
	dataLength += FinishChunk(data.get() + dataLength, "IEND", 0);

	// The signature, IHDR, for palette pictures PLTE, and the source.
	const std::string sourceText = EncodeSourceName(source);
	uint8 head[8 + 25 + 12 + 3 * B_MAX_TABLE_COLOURS + 12 + sizeof kSourceKeyword
		+ kSourceTextRoom];
	static const uint8 kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
	std::memcpy(head, kSignature, 8);
	size_t headLength = 8;
	uint8* ihdr = head + headLength + 8;
	PutBig32(ihdr, uint32(width));
	PutBig32(ihdr + 4, uint32(height));
	ihdr[8] = uint8(depth);
	ihdr[9] = indexed ? 3 : 2;  // colour type: palette, or RGB
	ihdr[10] = 0;               // deflate
	ihdr[11] = 0;               // the five filters
	ihdr[12] = 0;               // not interlaced
	headLength += FinishChunk(head + headLength, "IHDR", 13);
	if (indexed) {
		std::memcpy(head + headLength + 8, table.rgb.data(), 3 * size_t(table.count));
		headLength += FinishChunk(head + headLength, "PLTE", 3 * size_t(table.count));
	}
	if (!sourceText.empty()) {
		uint8* text = head + headLength + 8;
		std::memcpy(text, kSourceKeyword, sizeof kSourceKeyword);  // with its NUL
		std::memcpy(text + sizeof kSourceKeyword, sourceText.data(), sourceText.size());
		headLength += FinishChunk(head + headLength, "tEXt",
			sizeof kSourceKeyword + sourceText.size());
	}

	const status_t status = WriteAll(out, head, headLength);
	if (status != B_OK)
		return status;
	return WriteAll(out, data.get(), dataLength);
}

}  // namespace


status_t
WritePng(const PixelView& picture, BPositionIO* out, const std::string& source)
{
	return EncodePng(nullptr, picture, out, source);
}


status_t
WritePngInPlace(uint8* pixels, const PixelView& picture, BPositionIO* out,
	const std::string& source)
{
	return EncodePng(pixels, picture, out, source);
}


status_t
WritePpm(const PixelView& picture, BPositionIO* out, const std::string& source)
{
	char header[kPpmHeaderRoom];
	const int headerLength = PpmHeader(picture, source, header);
	// Whole rows are gathered into chunks of about kPpmChunk bytes, the
	// header in the first: a 640 × 400 picture is 768 KB of PPM, and made
	// whole in memory it took 192 fresh pages (a page fault each, several
	// microseconds apiece) where a chunk reused takes 16; one Write a row
	// would be 400 calls into the system. The one allocation comes before
	// the first Write, so a failing one writes nothing.
	const size_t rowLength = size_t(picture.width) * 3;
	const size_t height = size_t(picture.height > 0 ? picture.height : 0);
	const size_t rowsAChunk = std::max<size_t>(1, kPpmChunk / std::max<size_t>(1, rowLength));
	const size_t chunkRows = std::min(rowsAChunk, height);
	const size_t room = size_t(headerLength) + chunkRows * rowLength;
	std::unique_ptr<uint8[]> chunk(new (std::nothrow) uint8[room]);
	if (!chunk)
		return B_NO_MEMORY;
	std::memcpy(chunk.get(), header, size_t(headerLength));
	size_t length = size_t(headerLength);
	const rgb_rows::row_turner turn = rgb_rows::RowTurner();
	for (size_t y = 0; y < height; ) {
		const size_t rows = std::min(rowsAChunk, height - y);
		for (size_t r = 0; r < rows; r++, y++) {
			turn(picture.Row(int32(y)), chunk.get() + length, picture.width);
			length += rowLength;
		}
		const status_t status = WriteAll(out, chunk.get(), length);
		if (status != B_OK)
			return status;
		length = 0;
	}
	return length == 0 ? B_OK : WriteAll(out, chunk.get(), length);
}


status_t
WritePpmInPlace(uint8* pixels, size_t headRoom, const PixelView& picture, BPositionIO* out,
	const std::string& source)
{
	char header[kPpmHeaderRoom];
	const size_t headerLength = size_t(PpmHeader(picture, source, header));
	// The rows close up in place (RgbRows.h).
	const size_t rowLength = size_t(picture.width) * 3;
	const size_t height = size_t(picture.height > 0 ? picture.height : 0);
	rgb_rows::TurnRows(pixels, picture.rowBytes, pixels, picture.width, int32(height));
	const size_t bodyLength = height * rowLength;
	// The bitmap stream's header, 32 bytes, holds any PPM header without a
	// source record: one system call for the whole file.
	if (headerLength <= headRoom) {
		std::memcpy(pixels - headerLength, header, headerLength);
		return WriteAll(out, pixels - headerLength, headerLength + bodyLength);
	}
	const status_t status = WriteAll(out, header, headerLength);
	if (status != B_OK || bodyLength == 0)
		return status;
	return WriteAll(out, pixels, bodyLength);
}


bool
FindSourceRecord(const uint8* data, size_t length, std::string* name)
{
	static const uint8 kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
	if (length >= 8 && std::memcmp(data, kSignature, 8) == 0) {
		// The chunks up to the image data.
		for (size_t at = 8; at + 12 <= length; ) {
			const uint32 chunkLength = Big32(data + at);
			const uint8* type = data + at + 4;
			if (std::memcmp(type, "IDAT", 4) == 0 || chunkLength > length - at - 12)
				return false;
			const char* text = reinterpret_cast<const char*>(data + at + 8);
			if (std::memcmp(type, "tEXt", 4) == 0 && chunkLength > sizeof kSourceKeyword
				&& std::memcmp(text, kSourceKeyword, sizeof kSourceKeyword) == 0)
				return DecodeSourceName(text + sizeof kSourceKeyword,
					chunkLength - sizeof kSourceKeyword, name);
			at += 12 + size_t(chunkLength);
		}
		return false;
	}
	// The comment line right after the magic number, as WritePpm puts it.
	const std::string head(reinterpret_cast<const char*>(data), length);
	const std::string mark = std::string("P6\n# ") + kSourceKeyword + ": ";
	if (head.compare(0, mark.size(), mark) != 0)
		return false;
	const size_t end = head.find('\n', mark.size());
	return end != std::string::npos
		&& DecodeSourceName(head.data() + mark.size(), end - mark.size(), name);
}

}  // namespace host
