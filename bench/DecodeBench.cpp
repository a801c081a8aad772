// Decoding speed of the nine picture kinds, measured as a host sees it: the
// add-ons are loaded from the build's translators/ folder into a
// BTranslatorRoster, and each conversion is the roster's Identify (every
// add-on asked) then its Translate.
//
//   memory/KIND  input in a BMemoryIO, output into a BMallocIO whose room is
//                reserved up front, so no reallocation is timed
//   file/KIND    input from a file, output to a new file in a temporary
//                folder, both through BFile, opened, closed and the output
//                removed in every iteration (a file truncated in place would
//                time the file system's flush of its old blocks instead)
//   memcpy/KIND  a memcpy of as many bytes as the kind's bitmap stream: the
//                floor that any decoder writing that output stands on
//   calls/KIND   the floor of the kind's call pattern: every Read, Write
//                and Seek that memory/KIND makes, in number, size and
//                order (per stream), and nothing else, each an inlined call
//                into a plain array; the writes copy the bytes of the real
//                output and the reads' bytes are used
//   stream/...   single stream calls through a BPositionIO pointer, as
//                decoders make them on streams of other types
//   direct/...   the same calls through a DirectIO binding, as decoders
//                make them on the platform's own streams
//   plain/...    the same calls into a plain array: the floor of one call
//
// After the runs a table sets each kind's nanoseconds per output pixel
// beside its memcpy and its call-pattern floor and gives the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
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
#include <TranslatorRoster.h>

#include "Kinds.h"
#include "ScriptedIO.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::PictureKind;

constexpr size_t kHeaderBytes = 32;
constexpr size_t kPixelBytes = 4;

BTranslatorRoster gRoster;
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


// Identify and Translate as a host makes them; the add-on that takes the
// picture must be the kind's own.
status_t
Convert(const PictureKind& kind, BPositionIO* in, BPositionIO* out)
{
	translator_choice choice;
	const status_t status = gRoster.Identify(in, nullptr, &choice);
	if (status != B_OK)
		return status;
	if (BTranslatorRoster::ShortName(*choice.translator) != kind.addOn)
		return B_NO_TRANSLATOR;
	return gRoster.Translate(in, choice, out);
}


void
MemoryToMemory(benchmark::State& state, const PictureKind& kind)
{
	BMallocIO out;
	if (out.Reserve(kind.streamSize) != B_OK) {
		state.SkipWithError("cannot reserve the output");
		return;
	}
	for (auto _ : state) {
		BMemoryIO in(static_cast<const void*>(kind.file.data()), kind.file.size());
		out.Seek(0, SEEK_SET);
		out.SetSize(0);
		const status_t status = Convert(kind, &in, &out);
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
	const std::string input = gTempDir + "/" + kind.name;
	const std::string output = gTempDir + "/" + kind.name + ".bits";
	for (auto _ : state) {
		BFile in(input.c_str(), B_READ_ONLY);
		BFile out(output.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
		status_t status = in.InitCheck() != B_OK ? in.InitCheck() : out.InitCheck();
		if (status == B_OK)
			status = Convert(kind, &in, &out);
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


// The floor of a call pattern: the calls served by an inlined function from
// and into plain arrays, with the bounds check a stream makes.
class PlainArray {
public:
	PlainArray(uint8* data, size_t length) : fData(data), fLength(length) {}

	void SeekTo(off_t position) { fPosition = size_t(position); }

	template<size_t size>
	bool Read(void* buffer)
	{
		if (fPosition >= fLength || fLength - fPosition < size)
			return false;
		std::memcpy(buffer, fData + fPosition, size);
		fPosition += size;
		return true;
	}

	template<size_t size>
	bool Write(const void* buffer)
	{
		if (fPosition >= fLength || fLength - fPosition < size)
			return false;
		std::memcpy(fData + fPosition, buffer, size);
		fPosition += size;
		return true;
	}

	// Transfers of sizes the decoders make once per row or per stream.
	bool ReadAny(void* buffer, size_t size)
	{
		const size_t count = std::min(size, fPosition < fLength ? fLength - fPosition : 0);
		std::memcpy(buffer, fData + fPosition, count);
		fPosition += count;
		return true;
	}
	bool WriteAny(const void* buffer, size_t size)
	{
		if (fPosition >= fLength || fLength - fPosition < size)
			return false;
		std::memcpy(fData + fPosition, buffer, size);
		fPosition += size;
		return true;
	}

private:
	uint8* fData;
	size_t fLength;
	size_t fPosition = 0;
};


// Consecutive calls of one kind and size, as a conversion makes them.
struct CallRun {
	ScriptedIO::Op op;
	size_t size;        // bytes a call asks for
	off_t position;     // a seek's target
	size_t count;
};

std::vector<CallRun>
RunsOf(const std::vector<ScriptedIO::Call>& calls)
{
	std::vector<CallRun> runs;
	for (const ScriptedIO::Call& call : calls) {
		if (call.op != ScriptedIO::Op::kSeek && !runs.empty() && runs.back().op == call.op
			&& runs.back().size == call.size) {
			runs.back().count++;
			continue;
		}
		runs.push_back({call.op, call.size, call.position, 1});
	}
	return runs;
}


// The calls of both streams of one conversion, and its output.
struct CallPattern {
	std::vector<CallRun> input;
	std::vector<CallRun> output;
	std::vector<uint8> stream;
};

std::map<std::string, CallPattern> gPatterns;

const CallPattern&
PatternOf(const PictureKind& kind)
{
	CallPattern& pattern = gPatterns[kind.name];
	if (pattern.stream.empty()) {
		ScriptedIO in(kind.file), out;
		Convert(kind, &in, &out);
		pattern = {RunsOf(in.Calls()), RunsOf(out.Calls()), out.Data()};
	}
	return pattern;
}


// Each run works on its own copies of the array's cursor, the source of its
// bytes and the sum, which the compiler keeps in registers (the stores
// through the array could otherwise be any of them), as a decoder's stream
// binding does.
template<size_t size>
bool
ReadRun(PlainArray& stream, size_t count, uint32& sum)
{
	PlainArray in = stream;
	uint32 total = sum;
	// A read past the end brings nothing, as it did in the conversion (a
	// format test probing a stream's length); the replay goes on.
	for (size_t i = 0; i < count; i++) {
		uint8 bytes[size];
		if (!in.Read<size>(bytes))
			continue;
		for (uint8 byte : bytes)
			total += byte;
	}
	stream = in;
	sum = total;
	return true;
}


template<size_t size>
bool
WriteRun(PlainArray& stream, size_t count, const uint8*& from)
{
	PlainArray out = stream;
	const uint8* bytes = from;
	for (size_t i = 0; i < count; i++, bytes += size) {
		if (!out.Write<size>(bytes))
			return false;
	}
	stream = out;
	from = bytes;
	return true;
}


bool
Replay(const std::vector<CallRun>& runs, PlainArray& stream, const uint8* from, uint32& sum,
	std::vector<uint8>& scratch)
{
	for (const CallRun& run : runs) {
		bool done = true;
		switch (run.op) {
			case ScriptedIO::Op::kSeek:
				stream.SeekTo(run.position);
				break;
			case ScriptedIO::Op::kRead:
				if (run.size == 1)
					done = ReadRun<1>(stream, run.count, sum);
				else if (run.size == 2)
					done = ReadRun<2>(stream, run.count, sum);
				else {
					if (scratch.size() < run.size)
						scratch.resize(run.size);
					for (size_t i = 0; i < run.count && done; i++) {
						done = stream.ReadAny(scratch.data(), run.size);
						sum += scratch[0];
					}
				}
				break;
			case ScriptedIO::Op::kWrite:
				if (run.size == 1)
					done = WriteRun<1>(stream, run.count, from);
				else if (run.size == 4)
					done = WriteRun<4>(stream, run.count, from);
				else {
					for (size_t i = 0; i < run.count && done; i++, from += run.size)
						done = stream.WriteAny(from, run.size);
				}
				break;
		}
		if (!done)
			return false;
	}
	return true;
}


void
CallFloor(benchmark::State& state, const PictureKind& kind)
{
	const CallPattern& pattern = PatternOf(kind);
	if (pattern.stream.size() != kind.streamSize) {
		state.SkipWithError("the conversion on a scripted stream failed");
		return;
	}
	std::vector<uint8> file = kind.file;
	std::vector<uint8> output(kind.streamSize);
	std::vector<uint8> scratch(kind.file.size());
	uint32 sum = 0;
	for (auto _ : state) {
		PlainArray in(file.data(), file.size());
		PlainArray out(output.data(), output.size());
		if (!Replay(pattern.input, in, nullptr, sum, scratch)
			|| !Replay(pattern.output, out, pattern.stream.data(), sum, scratch)) {
			state.SkipWithError("the call pattern does not fit the arrays");
			return;
		}
		benchmark::DoNotOptimize(sum);
		benchmark::ClobberMemory();
	}
	if (output != pattern.stream)
		state.SkipWithError("the call pattern did not give the output");
	SetPixelCounters(state, kind);
}


// Single calls, 64 Ki of them an iteration, on what `begin` makes at the
// start of each: a stream pointer hidden from the optimiser, so that every
// call stays a virtual call as it is in a decoder; a binding; or a plain
// array. Every byte read is used, and the bytes written vary.
constexpr size_t kCalls = 64 * 1024;

template<typename T>
T* Pointer(T* target) { return target; }
template<typename T>
T* Pointer(T& target) { return &target; }

template<typename Begin, typename Op>
void
TimeCalls(benchmark::State& state, Begin begin, Op op)
{
	uint32 sum = 0;
	for (auto _ : state) {
		auto target = begin();
		for (size_t i = 0; i < kCalls; i++) {
			if (!op(Pointer(target), sum)) {
				state.SkipWithError("a call failed");
				return;
			}
		}
		benchmark::DoNotOptimize(sum);
		benchmark::ClobberMemory();
	}
	state.counters["s/call"] = benchmark::Counter(double(kCalls),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}


// Through a BPositionIO pointer, as decoders call streams of other types.
template<typename Op>
void
StreamCalls(benchmark::State& state, BPositionIO* io, Op op)
{
	TimeCalls(state, [io] {
		io->Seek(0, SEEK_SET);
		BPositionIO* hidden = io;
		benchmark::DoNotOptimize(hidden);
		return hidden;
	}, op);
}


// Through a binding, as the decoders make them: served from the stream's
// buffer by an inlined call, for the platform's streams.
template<typename Op>
void
BoundCalls(benchmark::State& state, BPositionIO* io, DirectIO::Direction direction, Op op)
{
	TimeCalls(state, [io, direction] {
		io->Seek(0, SEEK_SET);
		return DirectIO(io, direction);
	}, op);
}


// The floor of one call: the same calls into a plain array.
template<typename Op>
void
PlainCalls(benchmark::State& state, std::vector<uint8>& data, Op op)
{
	TimeCalls(state, [&data] { return PlainArray(data.data(), data.size()); }, op);
}


constexpr auto ReadByte = [](auto io, uint32& sum) {
	uint8 byte;
	if (io->Read(&byte, 1) != 1)
		return false;
	sum += byte;
	return true;
};

constexpr auto WriteByte = [](auto io, uint32& sum) {
	const uint8 byte = uint8(++sum);
	return io->Write(&byte, 1) == 1;
};

constexpr auto WritePixel = [](auto io, uint32& sum) {
	const uint32 pixel = ++sum & 0x00ffffff;
	return io->Write(&pixel, 4) == 4;
};


void
RegisterStreamBenchmarks()
{
	static std::vector<uint8> data = [] {
		std::vector<uint8> bytes(kCalls * 4);
		for (size_t i = 0; i < bytes.size(); i++)
			bytes[i] = uint8(i * 7);
		return bytes;
	}();
	static std::vector<uint8> room(kCalls * 4);
	auto readFile = [] {
		const std::string path = gTempDir + "/stream-read";
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		file.Write(data.data(), data.size());
		return path;
	};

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
	benchmark::RegisterBenchmark("stream/BFile::Read/1", [readFile](benchmark::State& state) {
		BFile io(readFile().c_str(), B_READ_ONLY);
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
		BoundCalls(state, &io, DirectIO::kReading, ReadByte);
	});
	benchmark::RegisterBenchmark("direct/BMallocIO::Write/1", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls);
		BoundCalls(state, &io, DirectIO::kWriting, WriteByte);
	});
	benchmark::RegisterBenchmark("direct/BMallocIO::Write/4", [](benchmark::State& state) {
		BMallocIO io;
		io.Reserve(kCalls * 4);
		BoundCalls(state, &io, DirectIO::kWriting, WritePixel);
	});
	benchmark::RegisterBenchmark("direct/BFile::Read/1", [readFile](benchmark::State& state) {
		BFile io(readFile().c_str(), B_READ_ONLY);
		BoundCalls(state, &io, DirectIO::kReading, ReadByte);
	});
	benchmark::RegisterBenchmark("direct/BFile::Write/1", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-write";
		BFile io(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		BoundCalls(state, &io, DirectIO::kWriting, WriteByte);
	});
	benchmark::RegisterBenchmark("direct/BFile::Write/4", [](benchmark::State& state) {
		const std::string path = gTempDir + "/stream-write4";
		BFile io(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		BoundCalls(state, &io, DirectIO::kWriting, WritePixel);
	});

	benchmark::RegisterBenchmark("plain/Read/1", [](benchmark::State& state) {
		PlainCalls(state, data, [](PlainArray* array, uint32& sum) {
			uint8 byte;
			if (!array->Read<1>(&byte))
				return false;
			sum += byte;
			return true;
		});
	});
	benchmark::RegisterBenchmark("plain/Write/1", [](benchmark::State& state) {
		PlainCalls(state, room, [](PlainArray* array, uint32& sum) {
			const uint8 byte = uint8(++sum);
			return array->Write<1>(&byte);
		});
	});
	benchmark::RegisterBenchmark("plain/Write/4", [](benchmark::State& state) {
		PlainCalls(state, room, [](PlainArray* array, uint32& sum) {
			const uint32 pixel = ++sum & 0x00ffffff;
			return array->Write<4>(&pixel);
		});
	});
}


bool
Setup()
{
	if (gRoster.AddTranslators(BENCH_ADDON_DIR) != B_OK || !gRoster.Problems().empty()
		|| gRoster.CountTranslators() == 0) {
		std::fprintf(stderr, "cannot load the add-ons of %s\n", BENCH_ADDON_DIR);
		for (const std::string& problem : gRoster.Problems())
			std::fprintf(stderr, "%s\n", problem.c_str());
		return false;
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


// Reports as the console does (in colour on a terminal) and keeps each run's
// time per iteration for the table of ratios: with repetitions, the median
// of the repetitions.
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
			fSeconds[run.run_name.function_name].push_back(run.GetAdjustedRealTime()
				/ benchmark::GetTimeUnitMultiplier(run.time_unit));
		}
	}

	void PrintRatios()
	{
		if (fSeconds.empty())
			return;
		std::ostream& out = GetOutputStream();
		char line[200];
		out << "\nns per output pixel (wall time, median of the repetitions), Mpixel/s,"
			" and ratios:\nx memcpy = kind / memcpy of its output, x calls = kind / the floor"
			" of its call pattern\n";
		std::snprintf(line, sizeof line, "%-22s %7s %8s %8s %8s %8s %9s %8s %8s %9s\n",
			"kind", "pixels", "memcpy", "calls", "memory", "Mpx/s", "x memcpy", "x calls",
			"file", "x memcpy");
		out << line;
		for (const PictureKind& kind : AllKinds()) {
			const double pixels = double(OutputPixels(kind));
			const double copy = Median("memcpy/" + kind.name) / pixels * 1e9;
			const double calls = Median("calls/" + kind.name) / pixels * 1e9;
			const double memory = Median("memory/" + kind.name) / pixels * 1e9;
			const double file = Median("file/" + kind.name) / pixels * 1e9;
			if (memory == 0 && file == 0)
				continue;
			std::snprintf(line, sizeof line, "%-22s %7zu %8s %8s %8s %8s %9s %8s %8s %9s\n",
				kind.name.c_str(), OutputPixels(kind), Figure("%.3f", copy).c_str(),
				Figure("%.3f", calls).c_str(), Figure("%.3f", memory).c_str(),
				Figure("%.1f", memory == 0 ? 0 : 1e3 / memory).c_str(),
				Figure("%.1fx", Ratio(memory, copy)).c_str(),
				Figure("%.2fx", Ratio(memory, calls)).c_str(), Figure("%.3f", file).c_str(),
				Figure("%.1fx", Ratio(file, copy)).c_str());
			out << line;
		}
		PrintGoals(out);
		out.flush();
	}

private:
	// The decoding goals, memory to memory, each against its own measure of
	// this run: Easel's kinds against the floor of their call pattern,
	// compressed Spectrum in ns a pixel, the others against memcpy.
	void PrintGoals(std::ostream& out) const
	{
		enum Measure { kCalls, kNanoseconds, kMemcpy };
		struct Goal {
			std::string kind;
			Measure measure;
			double limit;
		};
		std::vector<Goal> goals;
		for (const PictureKind& kind : AllKinds()) {
			if (kind.addOn == "Easel")
				goals.push_back({kind.name, kCalls, 1.5});
		}
		goals.push_back({"SpectrumCompressed", kNanoseconds, 2.0});
		goals.push_back({"Spectrum", kMemcpy, 8});
		goals.push_back({"Neochrome", kMemcpy, 3});

		out << "\ngoals (memory to memory):\n";
		char line[200];
		for (const Goal& goal : goals) {
			const auto kind = std::find_if(AllKinds().begin(), AllKinds().end(),
				[&goal](const PictureKind& k) { return k.name == goal.kind; });
			const double memory = Median("memory/" + goal.kind);
			double figure = 0;
			const char* unit = "ns/px";
			if (goal.measure == kCalls) {
				figure = Ratio(memory, Median("calls/" + goal.kind));
				unit = "x calls";
			} else if (goal.measure == kMemcpy) {
				figure = Ratio(memory, Median("memcpy/" + goal.kind));
				unit = "x memcpy";
			} else {
				figure = memory / double(OutputPixels(*kind)) * 1e9;
			}
			if (figure == 0)
				continue;
			std::snprintf(line, sizeof line, "%-22s at most %4.1f %-8s  %6.2f  %s\n",
				goal.kind.c_str(), goal.limit, unit, figure,
				figure <= goal.limit ? "met" : "NOT MET");
			out << line;
		}
	}

	double Median(const std::string& name) const
	{
		auto found = fSeconds.find(name);
		if (found == fSeconds.end())
			return 0;
		std::vector<double> values = found->second;
		std::sort(values.begin(), values.end());
		const size_t n = values.size();
		return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
	}

	static double Ratio(double value, double floor)
	{
		return value == 0 || floor == 0 ? 0 : value / floor;
	}

	// A figure, or "-" where it was not measured.
	static std::string Figure(const char* format, double value)
	{
		if (value == 0)
			return "-";
		char text[32];
		std::snprintf(text, sizeof text, format, value);
		return text;
	}

	std::map<std::string, std::vector<double>> fSeconds;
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
		benchmark::RegisterBenchmark(("calls/" + kind.name).c_str(), CallFloor, kind)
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
