// Decoding speed of the nine picture kinds, measured as a host sees it: the
// add-ons are loaded from the build's translators/ folder with
// TranslatorAddOn, and each conversion is Identify then Translate.
//
//   memory/KIND  input in a BMemoryIO, output into a BMallocIO whose room is
//                reserved up front, so no reallocation is timed
//   file/KIND    input from a file, output to a new file in a temporary
//                folder, both through BFile, opened, closed and the output
//                removed in every iteration (a file truncated in place would
//                time the file system's flush of its old blocks instead)
//   memcpy/KIND  a memcpy of as many bytes as the kind's bitmap stream: the
//                floor that any decoder writing that output stands on
//   stream/...   single stream calls through a BPositionIO pointer, as
//                decoders make them on streams of other types
//   direct/...   the same calls through DirectIO, as decoders make them on
//                the platform's own streams
//
// After the runs a table sets each kind's nanoseconds per output pixel
// beside its memcpy and gives the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <DirectIO.h>
#include <File.h>
#include <TranslatorAddOn.h>

#include "Kinds.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::PictureKind;

constexpr size_t kHeaderBytes = 32;
constexpr size_t kPixelBytes = 4;

std::map<std::string, std::unique_ptr<TranslatorAddOn>> gAddOns;
std::string gTempDir;

size_t
OutputPixels(const PictureKind& kind)
{
	return (kind.streamSize - kHeaderBytes) / kPixelBytes;
}


void
SetPixelCounters(benchmark::State& state, const PictureKind& kind)
{
	const double pixels = double(OutputPixels(kind));
	state.counters["px/s"] = benchmark::Counter(pixels,
		benchmark::Counter::kIsIterationInvariantRate);
	state.counters["s/px"] = benchmark::Counter(pixels,
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kind.streamSize));
}


status_t
Convert(const TranslatorAddOn& addOn, BPositionIO* in, BPositionIO* out)
{
	translator_info info;
	const status_t status = addOn.Identify(in, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP);
	if (status != B_OK)
		return status;
	return addOn.Translate(in, &info, nullptr, B_TRANSLATOR_BITMAP, out);
}


void
MemoryToMemory(benchmark::State& state, const PictureKind& kind)
{
	const TranslatorAddOn& addOn = *gAddOns.at(kind.addOn);
	BMallocIO out;
	if (out.Reserve(kind.streamSize) != B_OK) {
		state.SkipWithError("cannot reserve the output");
		return;
	}
	for (auto _ : state) {
		BMemoryIO in(static_cast<const void*>(kind.file.data()), kind.file.size());
		out.Seek(0, SEEK_SET);
		out.SetSize(0);
		const status_t status = Convert(addOn, &in, &out);
		if (status != B_OK || out.BufferLength() != kind.streamSize) {
			state.SkipWithError(StatusReason(status));
			return;
		}
		benchmark::ClobberMemory();
	}
	SetPixelCounters(state, kind);
}


void
FileToFile(benchmark::State& state, const PictureKind& kind)
{
	const TranslatorAddOn& addOn = *gAddOns.at(kind.addOn);
	const std::string input = gTempDir + "/" + kind.name;
	const std::string output = gTempDir + "/" + kind.name + ".bits";
	for (auto _ : state) {
		BFile in(input.c_str(), B_READ_ONLY);
		BFile out(output.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		status_t status = in.InitCheck() != B_OK ? in.InitCheck() : out.InitCheck();
		if (status == B_OK)
			status = Convert(addOn, &in, &out);
		if (status == B_OK)
			status = out.Flush();
		off_t size = 0;
		if (status == B_OK)
			status = out.GetSize(&size);
		if (status != B_OK || size_t(size) != kind.streamSize) {
			state.SkipWithError(StatusReason(status));
			return;
		}
		out.Unset();
		unlink(output.c_str());
	}
	SetPixelCounters(state, kind);
}


void
Memcpy(benchmark::State& state, const PictureKind& kind)
{
	std::vector<uint8> from(kind.streamSize, 0x5a);
	std::vector<uint8> to(kind.streamSize);
	for (auto _ : state) {
		benchmark::DoNotOptimize(from.data());
		std::memcpy(to.data(), from.data(), from.size());
		benchmark::DoNotOptimize(to.data());
		benchmark::ClobberMemory();
	}
	SetPixelCounters(state, kind);
}


// Single calls through the stream interface, 64 Ki of them an iteration;
// the pointer is hidden from the optimiser so that every call stays a
// virtual call, as it is in a decoder.
constexpr size_t kCalls = 64 * 1024;

template<typename Op>
void
StreamCalls(benchmark::State& state, BPositionIO* io, Op op)
{
	for (auto _ : state) {
		io->Seek(0, SEEK_SET);
		BPositionIO* hidden = io;
		benchmark::DoNotOptimize(hidden);
		for (size_t i = 0; i < kCalls; i++) {
			if (!op(hidden)) {
				state.SkipWithError("a stream call failed");
				return;
			}
		}
		benchmark::ClobberMemory();
	}
	state.counters["s/call"] = benchmark::Counter(double(kCalls),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}


// The same calls bound to the stream's exact type, as the decoders make
// them through DirectIO: the stream's inline path in the caller's loop.
template<typename Stream, typename Op>
void
DirectStreamCalls(benchmark::State& state, Stream* io, Op op)
{
	for (auto _ : state) {
		io->Seek(0, SEEK_SET);
		const DirectIO<Stream> direct(io);
		for (size_t i = 0; i < kCalls; i++) {
			if (!op(direct)) {
				state.SkipWithError("a stream call failed");
				return;
			}
		}
		benchmark::ClobberMemory();
	}
	state.counters["s/call"] = benchmark::Counter(double(kCalls),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}


constexpr auto ReadByte = [](auto io) {
	uint8 byte;
	return io->Read(&byte, 1) == 1;
};

constexpr auto WriteByte = [](auto io) {
	const uint8 byte = 0x5a;
	return io->Write(&byte, 1) == 1;
};

constexpr auto WritePixel = [](auto io) {
	const uint32 pixel = 0x00fcfcfc;
	return io->Write(&pixel, 4) == 4;
};

// The operations above, on a DirectIO.
template<typename Op>
auto
Direct(Op op)
{
	return [op](const auto& direct) { return op(&direct); };
}


void
RegisterStreamBenchmarks()
{
	static std::vector<uint8> data(kCalls * 4, 0x5a);
	benchmark::RegisterBenchmark("stream/BMemoryIO::Read/1", [](benchmark::State& state) {
		BMemoryIO io(static_cast<const void*>(data.data()), data.size());
		StreamCalls(state, &io, ReadByte);
	});
	benchmark::RegisterBenchmark("stream/BMallocIO::Write/1", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls);
		StreamCalls(state, &io, WriteByte);
	});
	benchmark::RegisterBenchmark("stream/BMallocIO::Write/4", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls * 4);
		StreamCalls(state, &io, WritePixel);
	});
	benchmark::RegisterBenchmark("stream/BFile::Read/1", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-read";
		{
			BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
			file.Write(data.data(), data.size());
		}
		BFile io(path.c_str(), B_READ_ONLY);
		StreamCalls(state, &io, ReadByte);
	});
	benchmark::RegisterBenchmark("stream/BFile::Write/1", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-write";
		BFile io(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		StreamCalls(state, &io, WriteByte);
	});
	benchmark::RegisterBenchmark("stream/BFile::Write/4", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-write4";
		BFile io(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		StreamCalls(state, &io, WritePixel);
	});

	benchmark::RegisterBenchmark("direct/BMemoryIO::Read/1", [](benchmark::State& state) {
		BMemoryIO io(static_cast<const void*>(data.data()), data.size());
		DirectStreamCalls(state, &io, Direct(ReadByte));
	});
	benchmark::RegisterBenchmark("direct/BMallocIO::Write/1", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls);
		DirectStreamCalls(state, &io, Direct(WriteByte));
	});
	benchmark::RegisterBenchmark("direct/BMallocIO::Write/4", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls * 4);
		DirectStreamCalls(state, &io, Direct(WritePixel));
	});
	benchmark::RegisterBenchmark("direct/BFile::Read/1", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-read";
		{
			BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
			file.Write(data.data(), data.size());
		}
		BFile io(path.c_str(), B_READ_ONLY);
		DirectStreamCalls(state, &io, Direct(ReadByte));
	});
	benchmark::RegisterBenchmark("direct/BFile::Write/1", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-write";
		BFile io(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		DirectStreamCalls(state, &io, Direct(WriteByte));
	});
}


bool
Setup()
{
	for (const char* name : {"Gesso", "Easel", "Prism"}) {
		std::string error;
		auto addOn = TranslatorAddOn::Load(std::string(BENCH_ADDON_DIR "/") + name, &error);
		if (!addOn) {
			std::fprintf(stderr, "%s\n", error.c_str());
			return false;
		}
		gAddOns[name] = std::move(addOn);
	}
	const char* tmp = std::getenv("TMPDIR");
	std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp")
		+ "/decode-bench-XXXXXX";
	if (mkdtemp(pattern.data()) == nullptr) {
		std::perror("mkdtemp");
		return false;
	}
	gTempDir = pattern;
	for (const PictureKind& kind : AllKinds()) {
		BFile file((gTempDir + "/" + kind.name).c_str(),
			B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		if (file.Write(kind.file.data(), kind.file.size()) != ssize_t(kind.file.size())
			|| file.Flush() != B_OK) {
			std::fprintf(stderr, "cannot write %s in %s\n", kind.name.c_str(),
				gTempDir.c_str());
			return false;
		}
	}
	return true;
}


void
RemoveTempDir()
{
	if (gTempDir.empty())
		return;
	for (const PictureKind& kind : AllKinds()) {
		unlink((gTempDir + "/" + kind.name).c_str());
		unlink((gTempDir + "/" + kind.name + ".bits").c_str());
	}
	for (const char* name : {"stream-read", "stream-write", "stream-write4"})
		unlink((gTempDir + "/" + name).c_str());
	rmdir(gTempDir.c_str());
}


// Reports as the console does (in colour on a terminal) and keeps each run's time per iteration for
// the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
	RatioReporter()
		:
		ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
	{
	}

	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs) {
			if (run.error_occurred || run.run_type != Run::RT_Iteration
				|| run.iterations == 0)
				continue;
			fSeconds[run.run_name.function_name] = run.GetAdjustedRealTime()
				/ benchmark::GetTimeUnitMultiplier(run.time_unit);
		}
	}

	void PrintRatios()
	{
		if (fSeconds.empty())
			return;
		std::ostream& out = GetOutputStream();
		char line[160];
		out << "\nns per output pixel (wall time), and Mpixel/s; ratio = kind / memcpy\n";
		std::snprintf(line, sizeof line, "%-22s %7s %8s %8s %8s %7s %8s %8s %7s\n",
			"kind", "pixels", "memcpy", "memory", "Mpx/s", "ratio", "file", "Mpx/s", "ratio");
		out << line;
		for (const PictureKind& kind : AllKinds()) {
			const double pixels = double(OutputPixels(kind));
			const double floor = Get("memcpy/" + kind.name) / pixels * 1e9;
			const double memory = Get("memory/" + kind.name) / pixels * 1e9;
			const double file = Get("file/" + kind.name) / pixels * 1e9;
			if (floor == 0 || memory == 0 || file == 0)
				continue;
			std::snprintf(line, sizeof line,
				"%-22s %7zu %8.3f %8.3f %8.1f %6.1fx %8.3f %8.1f %6.1fx\n",
				kind.name.c_str(), OutputPixels(kind), floor, memory, 1e3 / memory,
				memory / floor, file, 1e3 / file, file / floor);
			out << line;
		}
		out.flush();
	}

private:
	double Get(const std::string& name) const
	{
		auto found = fSeconds.find(name);
		return found == fSeconds.end() ? 0 : found->second;
	}

	std::map<std::string, double> fSeconds;
};

}  // namespace


int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	if (!Setup()) {
		RemoveTempDir();
		return 1;
	}
	for (const PictureKind& kind : AllKinds()) {
		benchmark::RegisterBenchmark(("memcpy/" + kind.name).c_str(), Memcpy, kind)
			->UseRealTime();
		benchmark::RegisterBenchmark(("memory/" + kind.name).c_str(), MemoryToMemory, kind)
			->UseRealTime();
		benchmark::RegisterBenchmark(("file/" + kind.name).c_str(), FileToFile, kind)
			->UseRealTime();
	}
	RegisterStreamBenchmarks();

	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	RemoveTempDir();
	return 0;
}
