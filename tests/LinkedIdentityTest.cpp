// What TranslatorTemplate fills at load and keeps to itself, for the format
// this test is linked with: the names of the standalone program (its
// signature and window title). What a host sees of an add-on's identity is
// the add-on test's.
#include <gtest/gtest.h>

#include "Identities.h"
#include "TranslatorTemplate.h"

namespace {

using testing_pictures::AddOnIdentity;

// The linked format's row, found by its native type.
class LinkedIdentity : public testing::TestWithParam<uint32> {};

TEST_P(LinkedIdentity, TheProgramsNamesAreFilledAtLoad)
{
	const AddOnIdentity* id = testing_pictures::IdentityOfType(GetParam());
	ASSERT_NE(id, nullptr) << "no add-on of type " << std::hex << GetParam();
	EXPECT_STREQ(native_translator_file_name, id->fileName);
	EXPECT_STREQ(native_translator_window_title, id->windowTitle);
	// Identify reports entry 0's type, and Translate dispatches on the
	// identity's: a difference would refuse every picture Identify accepts.
	EXPECT_EQ(kTranslatorIdentity.nativeType, inputFormats[0].type);
}

INSTANTIATE_TEST_SUITE_P(Format, LinkedIdentity, testing::Values(inputFormats[0].type),
	[](const testing::TestParamInfo<uint32>& info) {
		const AddOnIdentity* id = testing_pictures::IdentityOfType(info.param);
		return std::string(id != nullptr ? id->addOn : "Unknown");
	});

}  // namespace
