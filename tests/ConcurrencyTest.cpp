// All nine kinds converted on many threads at once, many times over, through
// the roster's one loaded set of add-ons: the hooks keep no state, so every
// output must be byte for byte the serial one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <TranslatorRoster.h>

#include "Kinds.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

// Through the roster, as every host converts: its answers, too, must not
// depend on what other threads ask at the same time.
status_t Convert(const testing_pictures::PictureKind& kind, Bytes* stream)
{
	const BTranslatorRoster* roster = BTranslatorRoster::Default();
	BMemoryIO in(static_cast<const void*>(kind.file.data()), kind.file.size());
	BMallocIO out;
	translator_choice choice;
	const std::string name = "picture." + kind.extension;
	status_t status = roster->Identify(&in, name.c_str(), &choice);
	if (status == B_OK && BTranslatorRoster::ShortName(*choice.translator) != kind.addOn)
		status = B_NO_TRANSLATOR;
	if (status == B_OK)
		status = roster->Translate(&in, choice, &out);
	const uint8* p = static_cast<const uint8*>(out.Buffer());
	stream->assign(p, p + out.BufferLength());
	return status;
}

TEST(Concurrency, ParallelConversionsMatchTheSerialOnes)
{
	const auto& kinds = AllKinds();
	std::vector<Bytes> serial(kinds.size());
	for (size_t k = 0; k < kinds.size(); k++) {
		ASSERT_EQ(Convert(kinds[k], &serial[k]), B_OK) << kinds[k].name;
		ASSERT_EQ(serial[k].size(), kinds[k].streamSize);
	}

	const int threads = std::max(8u, std::thread::hardware_concurrency());
#if defined(__SANITIZE_THREAD__)
	// ThreadSanitizer checks every access; fewer rounds see the same races.
	constexpr int kRounds = 2;
#else
	constexpr int kRounds = 8;
#endif
	std::atomic<int> mismatches{0};
	std::atomic<int> conversions{0};
	std::vector<std::thread> pool;
	for (int t = 0; t < threads; t++) {
		pool.emplace_back([&, t] {
			Bytes stream;
			for (int round = 0; round < kRounds; round++) {
				for (size_t i = 0; i < kinds.size(); i++) {
					// Each thread walks the kinds from its own starting point, so
					// that different decoders run side by side.
					const size_t k = (i + size_t(t)) % kinds.size();
					const status_t status = Convert(kinds[k], &stream);
					if (status != B_OK || stream != serial[k])
						mismatches++;
					conversions++;
				}
			}
		});
	}
	for (auto& thread : pool)
		thread.join();
	EXPECT_EQ(conversions.load(), threads * kRounds * int(kinds.size()));
	EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
