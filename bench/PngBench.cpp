// Measures the two PNG libraries Debian offers on the pictures translate
// writes: a 16-colour 320 × 200 picture (indexed, 4 bits), a 2-colour
// 640 × 400 picture (indexed, 1 bit) and a Spectrum-like 320 × 199 picture
// with hundreds of colours (RGB, 8 bits), at several zlib levels, with
// filtering off and with the libraries' adaptive filter choice. Each result
// carries the encoded size as a counter.
//
// Bitmap stream files named after the benchmark options (translate --to bits
// writes them) are measured too, as indexed pictures when they have at most
// 256 colours:
//   png_bench --benchmark_filter=file samples.bits/*.bits
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <spng.h>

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

// A bitmap stream file as PNG rows: indexed at 8 bits when its colours fit
// (the depth does not change what is measured), else RGB.
bool LoadStream(const char* path, Image* image)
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
	if (rowBytes == 0 || data.size() < 32 + size_t(big32(28)))
		return false;
	image->width = rowBytes / 4;
	image->height = big32(28) / rowBytes;
	std::vector<uint32_t> colours;
	std::vector<uint8_t> indices;
	for (size_t i = 32; i + 3 < 32 + size_t(big32(28)); i += 4) {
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
		for (size_t i = 32; i + 3 < 32 + size_t(big32(28)); i += 4) {
			image->rows.push_back(data[i + 2]);
			image->rows.push_back(data[i + 1]);
			image->rows.push_back(data[i]);
		}
	}
	return true;
}

const Image& Picture(int which)
{
	static const Image images[] = {
		MakeIndexed(320, 200, 4), MakeIndexed(640, 400, 1), MakeTrueColour()};
	return images[which];
}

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
	state.SetLabel(std::string(state.range(0) == 0 ? "indexed4" : state.range(0) == 1
		? "indexed1" : "rgb") + (filter ? " adaptive" : " nofilter"));
}

void Args(benchmark::internal::Benchmark* b)
{
	for (int picture : {0, 1, 2})
		for (int level : {1, 2, 3, 4, 6, 9})
			for (int filter : {0, 1})
				b->Args({picture, level, filter});
}

BENCHMARK(BM_Encode<EncodeSpng>)->Name("spng")->Apply(Args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode<EncodeLibpng>)->Name("libpng")->Apply(Args)->Unit(benchmark::kMicrosecond);

}  // namespace


int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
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
				const std::string suffix = "/" + std::to_string(level) + (filter ? "/adaptive" : "/none");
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
