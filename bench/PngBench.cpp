// Measures the two PNG libraries Debian offers on the pictures translate
// writes: a 16-colour 320 × 200 picture (indexed, 4 bits), a 2-colour
// 640 × 400 picture (indexed, 1 bit) and a Spectrum-like 320 × 199 picture
// with hundreds of colours (RGB, 8 bits), at several zlib levels, with
// filtering off and with the libraries' adaptive filter choice. Each result
// carries the encoded size as a counter.
//
// Pictures as dense as real ones go through translate's own PNG writer
// (`writer/NAME`) and its colour collection (`collect/NAME`), and through
// both libraries (pictures 3 to 6): dithered gradients in 16, 4 and 2
// colours, a 16-colour gradient with noise in the lowest index bit, and a
// photo-like Spectrum 512 picture (smooth colour fields, dithered, through
// the three palettes a line of the picture writer's Spectrum layout).
//
// Bitmap stream files named after the benchmark options (translate --to bits
// writes them) are measured too: through both libraries (`file/NAME/...`),
// as indexed pictures when they have at most 256 colours, and through
// translate's writer and colour collection under their own names:
//   png_bench --benchmark_filter=file samples.bits/*.bits
//   png_bench --benchmark_filter='^(writer|inplace|collect)/' cards/*.bits
// (`inplace/` is the writer over pixels it owns, as translate calls it: a
// fresh copy each time, whose cost `copy/` gives.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <spng.h>

#include <DataIO.h>
#include <PictureRoad.h>

#include "ImageFiles.h"
#include "StPictures.h"

namespace {

struct Image {
	uint32_t width, height;
	int depth;          // 1, 4 (indexed) or 8 (RGB)
	bool indexed;
	std::vector<uint8_t> rows;   // packed rows, as PNG stores them
	std::vector<uint8_t> palette;  // RGB triples
	size_t RowBytes() const
	{
		return indexed ? (size_t(width) * depth + 7) / 8 : size_t(width) * 3;
	}
};

// A diagonal ramp, ordered-dithered between neighbouring colours: what a
// gradient drawn on the ST looks like.
uint8_t Dithered(int x, int y, int levels, int phase)
{
	static const uint8_t kBayer[4][4] = {
		{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
	// Real pictures are not all ramps: a band of the picture is noise, as
	// drawn textures and digitised pictures are.
	uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
	hash ^= hash >> 13;
	if (y % 50 < 15)
		return uint8_t((hash * 2246822519u >> 24) % levels);
	int value = ((x + y + phase) * (levels - 1) * 16) / 520;
	int index = value / 16 + ((value % 16) > kBayer[y & 3][x & 3] ? 1 : 0);
	return uint8_t(index < levels ? index : levels - 1);
}

Image MakeIndexed(uint32_t width, uint32_t height, int depth)
{
	Image image{width, height, depth, true, {}, {}};
	const int levels = 1 << depth;
	for (int i = 0; i < levels; i++) {
		image.palette.push_back(uint8_t(i * 252 / (levels - 1)));
		image.palette.push_back(uint8_t(36 * (i % 8)));
		image.palette.push_back(uint8_t(252 - i * 252 / (levels - 1)));
	}
	image.rows.assign(image.RowBytes() * height, 0);
	for (uint32_t y = 0; y < height; y++) {
		uint8_t* row = image.rows.data() + y * image.RowBytes();
		for (uint32_t x = 0; x < width; x++) {
			uint8_t index = Dithered(int(x * 320 / width), int(y), levels, 0);
			int bit = int(x) * depth;
			row[bit / 8] |= uint8_t(index << (8 - depth - bit % 8));
		}
	}
	return image;
}

Image MakeTrueColour()
{
	Image image{320, 199, 8, false, {}, {}};
	image.rows.resize(image.RowBytes() * image.height);
	for (uint32_t y = 0; y < image.height; y++) {
		for (uint32_t x = 0; x < image.width; x++) {
			uint8_t* p = image.rows.data() + (y * image.width + x) * 3;
			// Three palettes a line: colours change in steps across the line.
			uint32_t hash = (x * 2654435761u) ^ (y * 40503u);
			hash = (hash ^ (hash >> 15)) * 2246822519u;
			const uint32_t jitter = (y % 40 < 12) ? (hash >> 29) : 0;
			p[0] = uint8_t(36 * (((y * 8) / 199 + jitter) % 8));
			p[1] = uint8_t(36 * (((x + (x % 15) * 7) * 8 / 420) % 8));
			p[2] = uint8_t(36 * ((y * 64 / 199) % 8));
		}
	}
	return image;
}

// A picture as translate holds it: B_RGB32 rows (blue, green, red, unused).
struct Pixels {
	const char* name;
	int32 width, height;
	std::vector<uint8_t> bgra;
	host::PixelView View() const
		{ return host::PixelView{width, height, size_t(width) * 4, bgra.data()}; }
};

// A bitmap stream file's pixels as they are.
bool LoadStreamPixels(const char* path, Pixels* pixels)
{
	FILE* file = std::fopen(path, "rb");
	if (file == nullptr)
		return false;
	std::vector<uint8_t> data;
	uint8_t buffer[65536];
	size_t n;
	while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
		data.insert(data.end(), buffer, buffer + n);
	std::fclose(file);
	if (data.size() < 32)
		return false;
	auto big32 = [&](size_t at) {
		return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16)
			| (uint32_t(data[at + 2]) << 8) | data[at + 3];
	};
	const uint32_t rowBytes = big32(20);
	const uint32_t width = rowBytes / 4;
	if (width == 0 || rowBytes % 4 != 0 || data.size() < 32 + size_t(big32(28)))
		return false;
	pixels->width = int32(width);
	pixels->height = int32(big32(28) / rowBytes);
	pixels->bgra.assign(data.begin() + 32, data.begin() + 32 + size_t(rowBytes) * pixels->height);
	return pixels->height > 0;
}

// A bitmap stream file as PNG rows: indexed at 8 bits when its colours fit
// (the depth does not change what is measured), else RGB.
bool LoadStream(const char* path, Image* image)
{
	Pixels pixels{path, 0, 0, {}};
	if (!LoadStreamPixels(path, &pixels))
		return false;
	image->width = uint32_t(pixels.width);
	image->height = uint32_t(pixels.height);
	const std::vector<uint8_t>& data = pixels.bgra;
	std::vector<uint32_t> colours;
	std::vector<uint8_t> indices;
	for (size_t i = 0; i + 3 < data.size(); i += 4) {
		const uint32_t c = (uint32_t(data[i + 2]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i];
		auto at = std::find(colours.begin(), colours.end(), c);
		if (at == colours.end() && colours.size() <= 256)
			at = colours.insert(colours.end(), c);
		indices.push_back(uint8_t(at - colours.begin()));
	}
	image->indexed = colours.size() <= 256;
	image->depth = 8;
	if (image->indexed) {
		for (uint32_t c : colours) {
			image->palette.push_back(uint8_t(c >> 16));
			image->palette.push_back(uint8_t(c >> 8));
			image->palette.push_back(uint8_t(c));
		}
		image->rows = indices;
	} else {
		for (size_t i = 0; i + 3 < data.size(); i += 4) {
			image->rows.push_back(data[i + 2]);
			image->rows.push_back(data[i + 1]);
			image->rows.push_back(data[i]);
		}
	}
	return true;
}

constexpr uint8_t kBayer8[8][8] = {
	{0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26},
	{12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
	{3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
	{15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// `value` (0 to 1) ordered-dithered to one of `levels` steps at (x, y).
int DitherLevel(double value, int levels, int x, int y)
{
	const double scaled = value * (levels - 1);
	int level = int(scaled);
	if (scaled - level > (kBayer8[y & 7][x & 7] + 0.5) / 64)
		level++;
	return level < levels ? (level < 0 ? 0 : level) : levels - 1;
}

uint32_t Noise(int x, int y)
{
	uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
	hash ^= hash >> 15;
	hash *= 2246822519u;
	return hash ^ (hash >> 13);
}

void SetPixel(Pixels* p, int x, int y, int red, int green, int blue)
{
	uint8_t* px = p->bgra.data() + (size_t(y) * p->width + x) * 4;
	px[0] = uint8_t(blue);
	px[1] = uint8_t(green);
	px[2] = uint8_t(red);
	px[3] = 0;
}

// A smooth two-dimensional field, 0 to 1, the stuff of gradients and photos.
double Field(double x, double y, double a, double b)
{
	return 0.5 + 0.25 * std::sin(x * a + y * b) + 0.25 * std::cos(x * b * 0.7 - y * a * 1.3);
}

// Palette pictures: an ST palette of `colours` (3-bit channels) over a
// dithered field; `lowBitNoise` flips the lowest index bit at random.
Pixels MakeDithered(const char* name, int32 width, int32 height, int colours,
	bool lowBitNoise)
{
	Pixels p{name, width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
	for (int32 y = 0; y < height; y++) {
		for (int32 x = 0; x < width; x++) {
			int index = DitherLevel(Field(x * 320.0 / width, y * 200.0 / height, 0.021, 0.034),
				colours, x, y);
			if (lowBitNoise)
				index ^= int(Noise(x, y) >> 31);
			SetPixel(&p, x, y, 36 * (index * 7 / (colours - 1)), 36 * ((index * 3) % 8),
				36 * (7 - index * 7 / (colours - 1)));
		}
	}
	return p;
}

// Spectrum 512: every line has 48 palette slots; the colour index of a pixel
// picks slot SpectrumSlot(x, index). Each slot holds the colour field at its
// part of the line, at the brightness its index stands for, so that the
// dithered indices paint a smooth picture of hundreds of colours.
Pixels MakeSpectrumPhoto()
{
	constexpr int kWidth = 320, kHeight = 199, kIndices = 15;
	Pixels p{"spectrum-photo", kWidth, kHeight,
		std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
	double centre[48] = {};
	int count[48] = {};
	for (int x = 0; x < kWidth; x++) {
		for (int c = 0; c < kIndices; c++) {
			centre[stpictures::SpectrumSlot(x, c)] += x;
			count[stpictures::SpectrumSlot(x, c)]++;
		}
	}
	for (int s = 0; s < 48; s++)
		centre[s] = count[s] ? centre[s] / count[s] : 0;
	std::vector<uint16_t> palettes(size_t(kHeight) * 48);
	for (int y = 0; y < kHeight; y++) {
		for (int s = 0; s < 48; s++) {
			const double brightness = 0.15 + 0.85 * (s % 16) / (kIndices - 1);
			const int x = int(centre[s]);
			// Red follows the brightness, green and blue the fields more.
			auto channel = [&](double a, double b, double weight) {
				// and a photograph's grain, up to a step either way.
				const double grain = double(Noise(s + int(a * 1000), y) >> 27) / 16 - 1;
				const int v = int((weight * brightness + (1 - weight) * Field(x, y, a, b)) * 7.99
					+ grain);
				return v > 7 ? 7 : (v < 0 ? 0 : v);
			};
			palettes[size_t(y) * 48 + s] = stpictures::STColor(channel(0.013, 0.029, 0.7),
				channel(0.031, 0.011, 0.4), channel(0.007, 0.023, 0.2));
		}
	}
	for (int y = 0; y < kHeight; y++) {
		for (int x = 0; x < kWidth; x++) {
			const int index = DitherLevel(Field(x, y, 0.017, 0.041), kIndices, x, y);
			const uint16_t word = palettes[size_t(y) * 48 + stpictures::SpectrumSlot(x, index)];
			SetPixel(&p, x, y, 36 * ((word >> 8) & 7), 36 * ((word >> 4) & 7), 36 * (word & 7));
		}
	}
	return p;
}

const std::vector<Pixels>& DensePictures()
{
	static const std::vector<Pixels> pictures = {
		MakeDithered("dither16", 320, 200, 16, false),
		MakeDithered("noise16", 320, 200, 16, true),
		MakeDithered("dither4", 640, 200, 4, false),
		MakeDithered("dither2", 640, 400, 2, false),
		MakeSpectrumPhoto(),
	};
	return pictures;
}

// A picture as PNG rows the way translate writes it: indexed at the smallest
// depth when it has at most 256 colours, else RGB.
Image FromPixels(const Pixels& pixels)
{
	translated_colours table;
	std::vector<uint8_t> indices(size_t(pixels.width) * pixels.height);
	CollectColours(pixels.View(), &table, indices.data(), size_t(pixels.width));
	Image image{uint32_t(pixels.width), uint32_t(pixels.height), 8, table.count > 0, {}, {}};
	if (image.indexed) {
		image.depth = host::IndexedBitDepth(table.count);
		image.palette.assign(table.rgb.begin(), table.rgb.begin() + 3 * table.count);
		image.rows.assign(image.RowBytes() * image.height, 0);
		for (uint32_t y = 0; y < image.height; y++) {
			for (uint32_t x = 0; x < image.width; x++) {
				const int bit = int(x) * image.depth;
				image.rows[y * image.RowBytes() + bit / 8]
					|= uint8_t(indices[y * image.width + x] << (8 - image.depth - bit % 8));
			}
		}
	} else {
		for (size_t i = 0; i < pixels.bgra.size(); i += 4) {
			image.rows.push_back(pixels.bgra[i + 2]);
			image.rows.push_back(pixels.bgra[i + 1]);
			image.rows.push_back(pixels.bgra[i]);
		}
	}
	return image;
}

const Image& Picture(int which)
{
	static const std::vector<Image> images = [] {
		std::vector<Image> all = {
			MakeIndexed(320, 200, 4), MakeIndexed(640, 400, 1), MakeTrueColour()};
		for (const char* name : {"dither16", "noise16", "dither2", "spectrum-photo"}) {
			for (const Pixels& pixels : DensePictures()) {
				if (std::strcmp(pixels.name, name) == 0)
					all.push_back(FromPixels(pixels));
			}
		}
		return all;
	}();
	return images[size_t(which)];
}

const char* const kPictureNames[] = {
	"indexed4", "indexed1", "rgb", "dither16", "noise16", "dither2", "spectrum-photo"};

int SpngWrite(spng_ctx*, void* user, void* data, size_t length)
{
	auto* out = static_cast<std::vector<uint8_t>*>(user);
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	out->insert(out->end(), bytes, bytes + length);
	return 0;
}

size_t EncodeSpng(const Image& image, int level, bool filter, std::vector<uint8_t>* out)
{
	spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
	spng_set_png_stream(ctx, SpngWrite, out);
	spng_ihdr ihdr{};
	ihdr.width = image.width;
	ihdr.height = image.height;
	ihdr.bit_depth = uint8_t(image.depth);
	ihdr.color_type = image.indexed ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR;
	spng_set_ihdr(ctx, &ihdr);
	if (image.indexed) {
		spng_plte plte{};
		plte.n_entries = uint32_t(image.palette.size() / 3);
		for (uint32_t i = 0; i < plte.n_entries; i++) {
			plte.entries[i].red = image.palette[3 * i];
			plte.entries[i].green = image.palette[3 * i + 1];
			plte.entries[i].blue = image.palette[3 * i + 2];
		}
		spng_set_plte(ctx, &plte);
	}
	spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
	spng_set_option(ctx, SPNG_FILTER_CHOICE, filter ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING);
	int error = spng_encode_image(ctx, image.rows.data(), image.rows.size(), SPNG_FMT_PNG,
		SPNG_ENCODE_FINALIZE);
	spng_ctx_free(ctx);
	return error == 0 ? out->size() : 0;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
	auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
	out->insert(out->end(), data, data + length);
}

size_t EncodeLibpng(const Image& image, int level, bool filter, std::vector<uint8_t>* out)
{
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		return 0;
	}
	png_set_write_fn(png, out, PngWrite, nullptr);
	png_set_compression_level(png, level);
	png_set_filter(png, 0, filter ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
	png_set_IHDR(png, info, image.width, image.height, image.depth,
		image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (image.indexed) {
		std::vector<png_color> colours(image.palette.size() / 3);
		for (size_t i = 0; i < colours.size(); i++)
			colours[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
		png_set_PLTE(png, info, colours.data(), int(colours.size()));
	}
	png_write_info(png, info);
	for (uint32_t y = 0; y < image.height; y++)
		png_write_row(png, image.rows.data() + y * image.RowBytes());
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return out->size();
}

template <size_t (*Encode)(const Image&, int, bool, std::vector<uint8_t>*)>
void Measure(benchmark::State& state, const Image& image, int level, bool filter)
{
	std::vector<uint8_t> out;
	out.reserve(1 << 20);
	size_t size = 0;
	for (auto _ : state) {
		out.clear();
		size = Encode(image, level, filter, &out);
		benchmark::DoNotOptimize(out.data());
	}
	state.counters["bytes"] = double(size);
}

template <size_t (*Encode)(const Image&, int, bool, std::vector<uint8_t>*)>
void BM_Encode(benchmark::State& state)
{
	const bool filter = state.range(2) != 0;
	Measure<Encode>(state, Picture(int(state.range(0))), int(state.range(1)), filter);
	state.SetLabel(std::string(kPictureNames[state.range(0)]) + (filter ? " adaptive" : " nofilter"));
}

void Args(benchmark::internal::Benchmark* b)
{
	for (int picture : {0, 1, 2, 3, 4, 5, 6})
		for (int level : {1, 2, 3, 4, 6, 9})
			for (int filter : {0, 1})
				b->Args({picture, level, filter});
}

BENCHMARK(BM_Encode<EncodeSpng>)->Name("spng")->Apply(Args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode<EncodeLibpng>)->Name("libpng")->Apply(Args)->Unit(benchmark::kMicrosecond);

// translate's writer, whole: colours, packing, filtering and compression,
// into memory reserved up front.
void BM_Writer(benchmark::State& state, const Pixels* pixels)
{
	BMallocIO out;
	out.Reserve(1 << 20);
	size_t size = 0;
	for (auto _ : state) {
		out.Seek(0, SEEK_SET);
		out.SetSize(0);
		if (host::WritePng(pixels->View(), &out) != B_OK) {
			state.SkipWithError("WritePng failed");
			return;
		}
		size = out.BufferLength();
		benchmark::DoNotOptimize(out.Buffer());
	}
	state.counters["bytes"] = double(size);
}

// The same as translate calls it, over pixels it owns: each iteration
// writes a fresh copy of the picture (copy/NAME measures the copy alone).
void BM_WriterInPlace(benchmark::State& state, const Pixels* pixels)
{
	BMallocIO out;
	out.Reserve(1 << 20);
	std::vector<uint8_t> own(pixels->bgra.size());
	size_t size = 0;
	for (auto _ : state) {
		std::memcpy(own.data(), pixels->bgra.data(), own.size());
		host::PixelView view = pixels->View();
		view.pixels = own.data();
		out.Seek(0, SEEK_SET);
		out.SetSize(0);
		if (host::WritePngInPlace(own.data(), view, &out) != B_OK) {
			state.SkipWithError("WritePngInPlace failed");
			return;
		}
		size = out.BufferLength();
		benchmark::DoNotOptimize(out.Buffer());
	}
	state.counters["bytes"] = double(size);
}

void BM_Copy(benchmark::State& state, const Pixels* pixels)
{
	std::vector<uint8_t> own(pixels->bgra.size());
	for (auto _ : state) {
		std::memcpy(own.data(), pixels->bgra.data(), own.size());
		benchmark::DoNotOptimize(own.data());
		benchmark::ClobberMemory();
	}
}

void BM_Collect(benchmark::State& state, const Pixels* pixels)
{
	translated_colours table;
	std::vector<uint8_t> indices(size_t(pixels->width) * pixels->height);
	for (auto _ : state) {
		CollectColours(pixels->View(), &table, indices.data(), size_t(pixels->width));
		benchmark::DoNotOptimize(indices.data());
	}
	state.counters["colours"] = double(table.count);
}

}  // namespace


int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	static std::vector<Pixels> filePixels;
	filePixels.reserve(size_t(argc));
	for (int i = 1; i < argc; i++) {
		Pixels pixels{argv[i], 0, 0, {}};
		if (!LoadStreamPixels(argv[i], &pixels)) {
			std::fprintf(stderr, "png_bench: %s is not a bitmap stream\n", argv[i]);
			return 1;
		}
		filePixels.push_back(std::move(pixels));
	}
	const std::vector<Pixels>* const sets[] = {&DensePictures(), &filePixels};
	for (const std::vector<Pixels>* set : sets) {
		for (const Pixels& pixels : *set) {
			const std::string name = pixels.name;
			benchmark::RegisterBenchmark(("writer/" + name).c_str(), BM_Writer, &pixels)
				->Unit(benchmark::kMicrosecond);
			benchmark::RegisterBenchmark(("inplace/" + name).c_str(), BM_WriterInPlace, &pixels)
				->Unit(benchmark::kMicrosecond);
			benchmark::RegisterBenchmark(("copy/" + name).c_str(), BM_Copy, &pixels)
				->Unit(benchmark::kMicrosecond);
			benchmark::RegisterBenchmark(("collect/" + name).c_str(), BM_Collect, &pixels)
				->Unit(benchmark::kMicrosecond);
		}
	}
	static std::vector<Image> files;
	files.reserve(size_t(argc));
	for (int i = 1; i < argc; i++) {
		Image image{};
		if (!LoadStream(argv[i], &image)) {
			std::fprintf(stderr, "png_bench: %s is not a bitmap stream\n", argv[i]);
			return 1;
		}
		files.push_back(std::move(image));
		const Image* picture = &files.back();
		const std::string name = std::string("file/") + argv[i];
		for (int level : {1, 3, 4, 6, 9}) {
			for (bool filter : {false, true}) {
				// Appended, where GCC 12 warns of an overlap that cannot
				// happen in "/" + std::to_string(level) (-Wrestrict).
				std::string suffix = "/";
				suffix += std::to_string(level);
				suffix += filter ? "/adaptive" : "/none";
				benchmark::RegisterBenchmark((name + "/spng" + suffix).c_str(),
					[=](benchmark::State& state) { Measure<EncodeSpng>(state, *picture, level, filter); })
					->Unit(benchmark::kMicrosecond);
				benchmark::RegisterBenchmark((name + "/libpng" + suffix).c_str(),
					[=](benchmark::State& state) { Measure<EncodeLibpng>(state, *picture, level, filter); })
					->Unit(benchmark::kMicrosecond);
			}
		}
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
