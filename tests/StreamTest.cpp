// The platform's concrete streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <File.h>

namespace {

std::string TempPath(const char* name)
{
	const char* dir = getenv("TMPDIR");
	return std::string(dir ? dir : "/tmp") + "/stream_test_" + std::to_string(getpid()) + "_" + name;
}

TEST(MemoryIO, ReadsSeeksAndStopsAtTheEnd)
{
	const uint8 data[5] = {1, 2, 3, 4, 5};
	BMemoryIO io(static_cast<const void*>(data), sizeof data);
	uint8 buffer[8];
	EXPECT_EQ(io.Read(buffer, 3), 3);
	EXPECT_EQ(io.Read(buffer, 8), 2);
	EXPECT_EQ(buffer[1], 5);
	EXPECT_EQ(io.Read(buffer, 1), 0);
	EXPECT_EQ(io.Seek(1, SEEK_SET), 1);
	EXPECT_EQ(io.Seek(-1, SEEK_END), 4);
	EXPECT_EQ(io.Seek(-5, SEEK_CUR), B_BAD_VALUE);
	EXPECT_EQ(io.Position(), 4);
	EXPECT_EQ(io.Write(data, 1), B_NOT_ALLOWED);
}

TEST(MemoryIO, WritableBufferTakesOnlyWhatFits)
{
	uint8 data[4] = {};
	BMemoryIO io(static_cast<void*>(data), sizeof data);
	const uint8 six[6] = {9, 8, 7, 6, 5, 4};
	EXPECT_EQ(io.Write(six, 6), 4);
	EXPECT_EQ(io.Write(six, 1), 0);
	EXPECT_EQ(data[3], 6);
}

TEST(MallocIO, GrowsAndFillsGapsWithZeros)
{
	BMallocIO io;
	EXPECT_EQ(io.Write("ab", 2), 2);
	EXPECT_EQ(io.Seek(10, SEEK_SET), 10);
	EXPECT_EQ(io.Write("c", 1), 1);
	ASSERT_EQ(io.BufferLength(), 11u);
	const char* p = static_cast<const char*>(io.Buffer());
	EXPECT_EQ(p[0], 'a');
	EXPECT_EQ(p[5], 0);
	EXPECT_EQ(p[10], 'c');
	io.Seek(0, SEEK_SET);
	char buffer[20];
	EXPECT_EQ(io.Read(buffer, 20), 11);
	EXPECT_EQ(io.SetSize(3), B_OK);
	EXPECT_EQ(io.BufferLength(), 3u);
}

TEST(File, BufferedOneByteWritesAndReadsRoundTrip)
{
	const std::string path = TempPath("roundtrip");
	{
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		for (int i = 0; i < 200000; i++) {
			const uint8 byte = uint8(i * 31);
			ASSERT_EQ(file.Write(&byte, 1), 1);
		}
		const std::vector<uint8> big(100000, 0x42);  // larger than the buffer
		ASSERT_EQ(file.Write(big.data(), big.size()), ssize_t(big.size()));
		EXPECT_EQ(file.Position(), 300000);
		EXPECT_EQ(file.Flush(), B_OK);
	}
	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	off_t size = 0;
	ASSERT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 300000);
	for (int i = 0; i < 200000; i++) {
		uint8 byte;
		ASSERT_EQ(file.Read(&byte, 1), 1);
		ASSERT_EQ(byte, uint8(i * 31)) << i;
	}
	std::vector<uint8> rest(200000);
	EXPECT_EQ(file.Read(rest.data(), rest.size()), 100000);
	EXPECT_EQ(rest[99999], 0x42);
	// Rewinding and seeking about, within and outside the buffered bytes.
	uint8 byte;
	EXPECT_EQ(file.Seek(5, SEEK_SET), 5);
	ASSERT_EQ(file.Read(&byte, 1), 1);
	EXPECT_EQ(byte, uint8(5 * 31));
	EXPECT_EQ(file.Seek(-1, SEEK_END), 299999);
	ASSERT_EQ(file.Read(&byte, 1), 1);
	EXPECT_EQ(byte, 0x42);
	EXPECT_EQ(file.Read(&byte, 1), 0);
	unlink(path.c_str());
}

TEST(File, ReadAfterWriteSeesTheWrittenBytes)
{
	const std::string path = TempPath("rw");
	BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	ASSERT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Seek(6, SEEK_SET), 6);
	char word[6] = {};
	EXPECT_EQ(file.Read(word, 5), 5);
	EXPECT_STREQ(word, "world");
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	ASSERT_EQ(file.Write("J", 1), 1);
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	EXPECT_EQ(file.Read(word, 5), 5);
	EXPECT_STREQ(word, "Jello");
	unlink(path.c_str());
}

TEST(File, OpenFailuresAreNamed)
{
	BFile missing("/nonexistent/dir/file", B_READ_ONLY);
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
	BFile directory("/tmp", B_READ_ONLY);
	EXPECT_EQ(directory.InitCheck(), B_IS_A_DIRECTORY);
	uint8 byte;
	EXPECT_EQ(missing.Read(&byte, 1), B_ENTRY_NOT_FOUND);
}

TEST(File, AFullDiskIsReportedAtFlush)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	BFile file("/dev/full", B_WRITE_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Write("x", 1), 1);  // buffered
	EXPECT_EQ(file.Flush(), B_DEVICE_FULL);
	EXPECT_EQ(file.Write("y", 1), B_DEVICE_FULL);
	EXPECT_EQ(file.Flush(), B_DEVICE_FULL);
}

}  // namespace
