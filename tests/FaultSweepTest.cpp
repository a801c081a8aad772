// Every kind of picture, converted through the loaded add-ons as a host
// converts it, with the Nth read or write failing or coming short, for every
// N the conversion reaches (densely at the start, where the headers and
// palettes are, then sampled). Whatever fails, the call must end with a
// status the conversion can give, release everything it took from the heap,
// and leave on the output at most one complete stream, and only bytes the
// undisturbed conversion would have written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include <TranslatorAddOn.h>

#include "BuildDir.h"
#include "FailingAllocator.h"
#include "Kinds.h"
#include "ScriptedIO.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::PictureKind;

enum class Fault { kReadFails, kReadGetsNothing, kReadOneShort, kWriteFails,
	kWriteTakesNothing, kWriteOneShort };

constexpr status_t kInjected = B_IO_ERROR;

const TranslatorAddOn& AddOn(const std::string& name)
{
	static std::map<std::string, std::unique_ptr<TranslatorAddOn>> loaded;
	auto& slot = loaded[name];
	if (!slot) {
		std::string error;
		slot = TranslatorAddOn::Load(AddOnFolder() + "/" + name, &error);
		if (!slot) {
			ADD_FAILURE() << error;
			std::abort();
		}
	}
	return *slot;
}

struct Outcome {
	status_t status;
	std::vector<uint8> output;
	int reads;
	int writes;
	long leaked;
};

Outcome Convert(const PictureKind& kind, Fault fault, int call)
{
	ScriptedIO in(kind.file), out;
	in.SetRecording(false);
	out.SetRecording(false);
	out.Reserve(kind.streamSize + 64);
	switch (fault) {
		case Fault::kReadFails: in.FailRead(call, kInjected); break;
		case Fault::kReadGetsNothing: in.ShortRead(call, 0); break;
		case Fault::kReadOneShort: in.ShortReadByOne(call); break;
		case Fault::kWriteFails: out.FailWrite(call, kInjected); break;
		case Fault::kWriteTakesNothing: out.ShortWrite(call, 0); break;
		case Fault::kWriteOneShort: out.ShortWriteByOne(call); break;
	}
	const TranslatorAddOn& addOn = AddOn(kind.addOn);
	const long before = LiveAllocations();
	translator_info info;
	status_t status = addOn.Identify(&in, nullptr, nullptr, &info, 0);
	if (status == B_OK)
		status = addOn.Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out);
	const long leaked = LiveAllocations() - before;
	return {status, out.Data(), in.Reads(), out.Writes(), leaked};
}

// 1 … 150 one by one, then 400 more spread evenly up to the last call.
std::vector<int> Sample(int calls)
{
	std::vector<int> n;
	for (int i = 1; i <= calls && i <= 150; i++)
		n.push_back(i);
	if (calls > 150) {
		for (int k = 1; k <= 400; k++)
			n.push_back(150 + int(int64(calls - 150) * k / 400));
	}
	return n;
}

class FaultSweep : public testing::TestWithParam<std::tuple<int, Fault>> {};

TEST_P(FaultSweep, EndsCleanlyWithAnAllowedStatus)
{
	const PictureKind& kind = AllKinds()[std::get<0>(GetParam())];
	const Fault fault = std::get<1>(GetParam());
	const Outcome baseline = Convert(kind, Fault::kReadFails, 0);
	ASSERT_EQ(baseline.status, B_OK);
	ASSERT_EQ(baseline.output.size(), kind.streamSize);
	ASSERT_EQ(baseline.leaked, 0);

	const bool onWrites = fault >= Fault::kWriteFails;
	for (int call : Sample(onWrites ? baseline.writes : baseline.reads)) {
		SCOPED_TRACE(testing::Message() << "call " << call);
		const Outcome o = Convert(kind, fault, call);
		EXPECT_EQ(o.leaked, 0);
		ASSERT_LE(o.output.size(), kind.streamSize);
		if (onWrites) {
			// The write's own status, or B_ERROR for one that came short; the
			// output is never reported as good.
			EXPECT_EQ(o.status, fault == Fault::kWriteFails ? kInjected : B_ERROR);
			const size_t compared = std::min(o.output.size(), baseline.output.size());
			// A short write took a prefix of what it was given.
			EXPECT_TRUE(std::equal(o.output.begin(), o.output.begin() + compared,
				baseline.output.begin()));
			continue;
		}
		// A read that comes short may make the stream look like another
		// kind of file; one that fails never does.
		const status_t allowed[] = {B_OK, B_ERROR, kInjected,
			fault == Fault::kReadFails ? kInjected : B_NO_TRANSLATOR};
		EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), o.status), std::end(allowed))
			<< "status " << o.status;
		if (o.status == B_OK) {
			EXPECT_EQ(o.output.size(), kind.streamSize);
			// Only NEOchrome goes on past an unreadable palette byte (the
			// colour turns black); everywhere else good means unchanged.
			if (kind.addOn != "Gesso") {
				EXPECT_EQ(o.output, baseline.output);
			}
		}
	}
}

std::string Name(const testing::TestParamInfo<FaultSweep::ParamType>& info)
{
	static const char* faults[] = {"ReadFails", "ReadGetsNothing", "ReadOneShort",
		"WriteFails", "WriteTakesNothing", "WriteOneShort"};
	return AllKinds()[std::get<0>(info.param)].name + "_"
		+ faults[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FaultSweep,
	testing::Combine(testing::Range(0, 9),
		testing::Values(Fault::kReadFails, Fault::kReadGetsNothing, Fault::kReadOneShort,
			Fault::kWriteFails, Fault::kWriteTakesNothing, Fault::kWriteOneShort)),
	Name);

}  // namespace
