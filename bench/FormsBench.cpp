// Each form of a format's line decoding that this processor runs (the wide
// vector forms and the portable one), over a whole picture's lines from
// memory to memory, beside a memcpy of the same output: what a processor
// without the wider instructions gets. Built once per format (FORMS_PRISM,
// FORMS_GESSO), since each format part brings its add-on's hooks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(FORMS_PRISM)
#include "Spectrum512.h"
namespace format = spectrum512;
constexpr int kRows = format::kHeight;
#elif defined(FORMS_GESSO)
#include "Neochrome.h"
namespace format = neochrome;
constexpr int kRows = format::kHeight;
#endif

namespace {

constexpr int kRowBytes = 320 * 4;

struct Picture {
	std::vector<uint8> lines = std::vector<uint8>(kRows * 160);
	std::vector<uint8> colours = std::vector<uint8>(kRows * 96);
#if defined(FORMS_GESSO)
	format::ChannelTables channels{};  // the one palette
#endif
	std::vector<uint8> output = std::vector<uint8>(kRows * kRowBytes);

	Picture()
	{
		std::mt19937 random(3);
		for (uint8& byte : lines)
			byte = uint8(random());
		for (uint8& byte : colours)
			byte = uint8(random());
#if defined(FORMS_GESSO)
		for (int i = 0; i < 16; i++)
			channels.blue[i] = channels.green[i] = channels.red[i] = uint8(random());
#endif
	}
};

void
SetPixelCounters(benchmark::State& state)
{
	const double pixels = 320.0 * kRows;
	state.counters["s/px"] = benchmark::Counter(pixels,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template<typename Form>
void
RunForm(benchmark::State& state, Form form)
{
	Picture picture;
#if defined(FORMS_GESSO)
	const format::PaletteTables tables(picture.channels);
#endif
	for (auto _ : state) {
		for (int y = 0; y < kRows; y++) {
#if defined(FORMS_PRISM)
			form.run(picture.lines.data() + y * 160, picture.colours.data() + y * 96,
				picture.output.data() + y * kRowBytes);
#else
			form.run(picture.lines.data() + y * 160, tables,
				picture.output.data() + y * kRowBytes);
#endif
		}
		benchmark::DoNotOptimize(picture.output.data());
		benchmark::ClobberMemory();
	}
	SetPixelCounters(state);
}

void
Memcpy(benchmark::State& state)
{
	Picture picture;
	const std::vector<uint8> from(picture.output.size(), 1);
	for (auto _ : state) {
		std::memcpy(picture.output.data(), from.data(), from.size());
		benchmark::DoNotOptimize(picture.output.data());
		benchmark::ClobberMemory();
	}
	SetPixelCounters(state);
}

}  // namespace


int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
#if defined(FORMS_PRISM)
	const std::string kind = "Spectrum";
	const auto forms = spectrum512::RunnableLineDecoders();
#else
	const std::string kind = "Neochrome";
	const auto forms = neochrome::RunnableRowFillers();
#endif
	benchmark::RegisterBenchmark(("memcpy/" + kind).c_str(), Memcpy)->UseRealTime();
	for (const auto& form : forms) {
		benchmark::RegisterBenchmark(("form/" + kind + "/" + form.name).c_str(),
			[form](benchmark::State& state) { RunForm(state, form); })->UseRealTime();
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
