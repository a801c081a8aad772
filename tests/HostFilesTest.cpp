// The host's output files: temporary until complete, and named after the
// input's last component only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Conversion.h"
#include "Files.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

class TemporaryOutputTest : public TemporaryFolderTest {
protected:
	size_t Entries() const
	{
		return size_t(std::distance(fs::directory_iterator(fDir), fs::directory_iterator()));
	}
	std::string Contents(const fs::path& path) const
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}
	void Put(const fs::path& path, const std::string& text) const
	{
		std::ofstream(path, std::ios::binary) << text;
	}
};

TEST_F(TemporaryOutputTest, NothingUnderTheFinalNameUntilCommitted)
{
	const fs::path final = fDir / "out.png";
	host::TemporaryOutput out;
	ASSERT_EQ(out.Create(final), B_OK);
	ASSERT_EQ(out.Stream()->Write("picture", 7), 7);
	EXPECT_FALSE(fs::exists(final));
	EXPECT_EQ(Entries(), 1u);
	ASSERT_EQ(out.Commit(false), B_OK);
	EXPECT_EQ(Contents(final), "picture");
	EXPECT_EQ(Entries(), 1u);
}

TEST_F(TemporaryOutputTest, AnAbandonedOutputLeavesNothing)
{
	{
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(fDir / "out.png"), B_OK);
		out.Stream()->Write("part", 4);
	}
	EXPECT_EQ(Entries(), 0u);
}

TEST_F(TemporaryOutputTest, KeepsAFileThatAppearedMeanwhileUnlessReplacing)
{
	const fs::path final = fDir / "out.png";
	host::TemporaryOutput out;
	ASSERT_EQ(out.Create(final), B_OK);
	out.Stream()->Write("new", 3);
	Put(final, "old");
	EXPECT_EQ(out.Commit(false), B_FILE_EXISTS);
	EXPECT_EQ(Contents(final), "old");
	EXPECT_EQ(Entries(), 1u);

	host::TemporaryOutput again;
	ASSERT_EQ(again.Create(final), B_OK);
	again.Stream()->Write("new", 3);
	EXPECT_EQ(again.Commit(true), B_OK);
	EXPECT_EQ(Contents(final), "new");
	EXPECT_EQ(Entries(), 1u);
}

TEST_F(TemporaryOutputTest, CannotBeginInAMissingFolder)
{
	host::TemporaryOutput out;
	EXPECT_EQ(out.Create(fDir / "missing" / "out.png"), B_ENTRY_NOT_FOUND);
}

TEST(OutputNames, ComeFromTheInputsLastComponentOnly)
{
	struct Case {
		const char* input;
		host::OutputKind kind;
		const char* expected;
	} cases[] = {
		{"picture.pi1", host::OutputKind::kPng, "picture.png"},
		{"/a/b/PICTURE.PC1", host::OutputKind::kPpm, "PICTURE.ppm"},
		{"../../etc/passwd.neo", host::OutputKind::kBits, "passwd.bits"},
		{"dir.v2/noext", host::OutputKind::kPng, "noext.png"},
		{".hidden", host::OutputKind::kPng, ".hidden.png"},
		{"two.dots.spu", host::OutputKind::kPng, "two.dots.png"},
		{"trailing/slash.neo/", host::OutputKind::kPng, "slash.png"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(host::OutputNameFor(c.input, c.kind), c.expected) << c.input;
}

TEST(OutputNames, KindFollowsTheExtension)
{
	EXPECT_EQ(host::OutputKindForName("a.PNG"), host::OutputKind::kPng);
	EXPECT_EQ(host::OutputKindForName("a.ppm"), host::OutputKind::kPpm);
	EXPECT_EQ(host::OutputKindForName("a.pnm"), host::OutputKind::kPpm);
	EXPECT_EQ(host::OutputKindForName("dir/a.bits"), host::OutputKind::kBits);
	EXPECT_EQ(host::OutputKindForName("a.gif"), host::OutputKind::kPng);
	EXPECT_EQ(host::OutputKindForName("bits"), host::OutputKind::kPng);
	EXPECT_EQ(host::OutputKindForName("x.ppm/a"), host::OutputKind::kPng);
}

TEST(Printable, EscapesWhatCouldBreakAReportLine)
{
	EXPECT_EQ(host::Printable("plain name é.neo"), "plain name é.neo");
	EXPECT_EQ(host::Printable("a\nb\tc\\d\x7f"), "a\\x0Ab\\x09c\\\\d\\x7F");
}

}  // namespace
