// All nine kinds converted on many threads at once, many times over, through
// one loaded set of add-ons: the hooks keep no state, so every output must
// be byte for byte the serial one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include <TranslatorAddOn.h>

#include "Kinds.h"

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

struct Loaded {
	std::map<std::string, std::unique_ptr<TranslatorAddOn>> addOns;

	Loaded()
	{
		const char* dir = getenv("TRANSLATOR_BUILD_DIR");
		for (const char* name : {"Gesso", "Easel", "Prism"}) {
			std::string error;
			addOns[name] = TranslatorAddOn::Load(
				std::string(dir ? dir : ".") + "/translators/" + name, &error);
			EXPECT_TRUE(addOns[name]) << error;
		}
	}
};

status_t Convert(const TranslatorAddOn& addOn, const Bytes& file, Bytes* stream)
{
	BMemoryIO in(static_cast<const void*>(file.data()), file.size());
	BMallocIO out;
	translator_info info;
	status_t status = addOn.Identify(&in, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP);
	if (status == B_OK)
		status = addOn.Translate(&in, &info, nullptr, B_TRANSLATOR_BITMAP, &out);
	const uint8* p = static_cast<const uint8*>(out.Buffer());
	stream->assign(p, p + out.BufferLength());
	return status;
}

TEST(Concurrency, ParallelConversionsMatchTheSerialOnes)
{
	Loaded loaded;
	const auto& kinds = AllKinds();
	std::vector<Bytes> serial(kinds.size());
	for (size_t k = 0; k < kinds.size(); k++) {
		ASSERT_EQ(Convert(*loaded.addOns[kinds[k].addOn], kinds[k].file, &serial[k]), B_OK);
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
					const status_t status = Convert(*loaded.addOns[kinds[k].addOn],
						kinds[k].file, &stream);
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
