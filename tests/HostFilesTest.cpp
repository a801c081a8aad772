// The host's output files: temporary until complete, and named after the
// input's last component only.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <signal.h>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Conversion.h"
#include "Files.h"
#include "OutputFile.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// What a file system gives the file layer, as seen from the calls it
// refuses.
struct FileSystem {
	const char* name;
	host::FileSystemRefusals refusals;
};
const FileSystem kFileSystems[] = {
	{"Unnamed", {}},                                // ext4, tmpfs, btrfs, xfs
	{"Named", {true, false, false}},                // no O_TMPFILE
	{"UnnamedWithoutLinks", {false, true, false}},  // O_TMPFILE, but no hard links
	{"UnnamedOlderKernel", {false, false, false, true}},  // descriptors linked by /proc
	{"LikeExfat", {true, true, true}},              // FAT, exFAT, many FUSE file systems
};

void PrintTo(const FileSystem& fileSystem, std::ostream* out)
{
	*out << fileSystem.name;
}

// Every test runs on each: outputs unnamed until committed (O_TMPFILE), or
// under a hidden temporary name, made and named with the calls that each
// file system takes, the others refused as they refuse them.
class TemporaryOutputTest : public TemporaryFolderTest,
	public testing::WithParamInterface<FileSystem> {
protected:
	void SetUp() override
	{
		TemporaryFolderTest::SetUp();
		host::RefuseAsFileSystemsDo(GetParam().refusals);
		host::RememberCreationMode();
		if (!Named()) {
			const int probe = open(fDir.c_str(), O_TMPFILE | O_WRONLY, 0600);
			if (probe < 0)
				GTEST_SKIP() << "the test folder's file system has no O_TMPFILE";
			close(probe);
		}
	}
	void TearDown() override
	{
		host::RefuseAsFileSystemsDo({});
		TemporaryFolderTest::TearDown();
	}

	bool Named() const { return GetParam().refusals.unnamedFiles; }
	// What is in the folder while an output is in the making.
	size_t EntriesWhileWriting() const { return Named() ? 1 : 0; }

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

// Runs `body` in a child process: its exit status, or minus the signal that
// ended it (which an exit(128 + signal) is not).
int InChild(const std::function<int()>& body)
{
	const pid_t pid = fork();
	if (pid == 0)
		_exit(body());
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

INSTANTIATE_TEST_SUITE_P(Outputs, TemporaryOutputTest, testing::ValuesIn(kFileSystems),
	[](const testing::TestParamInfo<FileSystem>& info) { return std::string(info.param.name); });

TEST_P(TemporaryOutputTest, NothingUnderTheFinalNameUntilCommitted)
{
	const fs::path final = fDir / "out.png";
	host::TemporaryOutput out;
	ASSERT_EQ(out.Create(final), 0);
	EXPECT_EQ(out.Unnamed(), !Named());
	ASSERT_EQ(out.Write("picture", 7), 0);
	EXPECT_FALSE(fs::exists(final));
	EXPECT_EQ(Entries(), EntriesWhileWriting());
	ASSERT_EQ(out.Commit(false), 0);
	EXPECT_EQ(Contents(final), "picture");
	EXPECT_EQ(Entries(), 1u);
}

TEST_P(TemporaryOutputTest, AnAbandonedOutputLeavesNothing)
{
	{
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(fDir / "out.png"), 0);
		out.Write("part", 4);
	}
	EXPECT_EQ(Entries(), 0u);
}

TEST_P(TemporaryOutputTest, KeepsAFileThatAppearedMeanwhileUnlessReplacing)
{
	const fs::path final = fDir / "out.png";
	for (const bool sync : {false, true}) {
		SCOPED_TRACE(sync ? "--fsync" : "");
		Put(final, "old");
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(final), 0);
		out.Write("new", 3);
		EXPECT_EQ(out.Commit(false, sync), EEXIST);
		EXPECT_EQ(Contents(final), "old");
		EXPECT_EQ(Entries(), 1u);

		host::TemporaryOutput again;
		ASSERT_EQ(again.Create(final), 0);
		again.Write("new", 3);
		EXPECT_EQ(again.Commit(true, sync), 0);
		EXPECT_EQ(Contents(final), "new");
		EXPECT_EQ(Entries(), 1u);
	}
}

// What the caller saw under the final name only orders the steps: a file
// that came or went since is kept or replaced as `replace` says.
TEST_P(TemporaryOutputTest, WhatTheCallerSawChangesNoOutcome)
{
	const fs::path final = fDir / "out.png";
	const struct Case {
		bool replace;
		bool seen;   // what the caller tells Commit
		bool there;  // what is there when it commits
		int result;
		const char* contents;
	} cases[] = {
		{false, false, false, 0, "new"},
		{false, false, true, EEXIST, "old"},
		{false, true, false, 0, "new"},
		{false, true, true, EEXIST, "old"},
		{true, false, false, 0, "new"},
		{true, false, true, 0, "new"},
		{true, true, false, 0, "new"},
		{true, true, true, 0, "new"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "replace " << c.replace << ", seen " << c.seen
			<< ", there " << c.there);
		fs::remove(final);
		if (c.there)
			Put(final, "old");
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(final), 0);
		out.Write("new", 3);
		EXPECT_EQ(out.Commit(c.replace, false, c.seen), c.result);
		EXPECT_EQ(Contents(final), c.contents);
		EXPECT_EQ(Entries(), 1u);
	}
}

// Outputs made by many threads at once are all removed when a signal ends
// the process, whichever thread registered them; the process still ends by
// that signal, as whoever waits for it expects.
TEST_P(TemporaryOutputTest, ASignalRemovesTheOutputsOfEveryThread)
{
	constexpr int kThreads = 12;
	for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
		SCOPED_TRACE(strsignal(signal));
		const int status = InChild([&]() {
			std::vector<std::unique_ptr<host::TemporaryOutput>> outputs(kThreads);
			std::atomic<int> failed{0};
			std::vector<std::thread> threads;
			for (int i = 0; i < kThreads; i++) {
				threads.emplace_back([&, i]() {
					outputs[size_t(i)] = std::make_unique<host::TemporaryOutput>();
					const fs::path final = fDir / ("out" + std::to_string(i) + ".png");
					if (outputs[size_t(i)]->Create(final) != 0
						|| outputs[size_t(i)]->Write("part", 4) != 0)
						failed++;
				});
			}
			for (std::thread& thread : threads)
				thread.join();
			if (failed != 0)
				return 1;
			if (Entries() != EntriesWhileWriting() * kThreads)
				return 2;
			raise(signal);
			pause();
			return 3;
		});
		EXPECT_EQ(status, -signal);
		EXPECT_EQ(Entries(), 0u);
	}
}

TEST_P(TemporaryOutputTest, CannotBeginInAMissingFolder)
{
	host::TemporaryOutput out;
	EXPECT_EQ(out.Create(fDir / "missing" / "out.png"), ENOENT);
	EXPECT_EQ(out.Commit(false), EBADF);
}

// The longest name a folder holds: no temporary name beside it may be
// longer than the final one.
TEST_P(TemporaryOutputTest, TakesTheLongestLegalName)
{
	for (const bool replace : {false, true}) {
		const fs::path final = fDir / (std::string(251, replace ? 'r' : 'k') + ".png");
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(final), 0);
		out.Write("x", 1);
		EXPECT_EQ(out.Commit(replace), 0);
		EXPECT_EQ(Contents(final), "x");
	}
	EXPECT_EQ(Entries(), 2u);
}

// A write that fails (here past the file-size limit, as on a full disk)
// is never hidden by a later step: nothing takes the final name.
TEST_P(TemporaryOutputTest, AFailedWriteNamesNothing)
{
	const fs::path final = fDir / "out.png";
	const std::string data(5000, 'p');
	const int status = InChild([&]() {
		signal(SIGXFSZ, SIG_IGN);
		const rlimit limit{1000, 1000};
		setrlimit(RLIMIT_FSIZE, &limit);
		host::TemporaryOutput out;
		if (out.Create(final) != 0)
			return 2;
		const int written = out.Write(data.data(), data.size());
		const int committed = out.Commit(true);
		return written == EFBIG && committed == EFBIG ? 0 : 1;
	});
	EXPECT_EQ(status, 0);
	EXPECT_EQ(Entries(), 0u);
}

TEST_P(TemporaryOutputTest, NewFilesHaveTheUsualPermissions)
{
	for (const mode_t mask : {mode_t(022), mode_t(077)}) {
		const mode_t old = umask(mask);
		host::RememberCreationMode();
		const fs::path final = fDir / ("out" + std::to_string(mask));
		host::TemporaryOutput out;
		ASSERT_EQ(out.Create(final), 0);
		EXPECT_EQ(out.Commit(false), 0);
		umask(old);
		struct stat st;
		ASSERT_EQ(stat(final.c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
	}
}

// An unnamed output needs no cleaning up, however the process ends; a
// named one is removed when a signal ends the process.
TEST_P(TemporaryOutputTest, AKilledProcessLeavesNothing)
{
	const int signal = Named() ? SIGTERM : SIGKILL;
	const int status = InChild([&]() {
		host::TemporaryOutput out;
		if (out.Create(fDir / "out.png") != 0 || out.Write("part", 4) != 0)
			return 1;
		if (Entries() != EntriesWhileWriting())
			return 2;
		raise(signal);
		pause();
		return 3;
	});
	EXPECT_EQ(status, -signal);
	EXPECT_EQ(Entries(), 0u);
}

// Naming an unnamed file needs no privilege: an ordinary user's outputs
// are made the same way.
TEST_P(TemporaryOutputTest, WorksForAnOrdinaryUser)
{
	constexpr uid_t kNobody = 65534;
	if (geteuid() == 0) {
		ASSERT_EQ(chown(fDir.c_str(), kNobody, kNobody), 0);
	}
	const int status = InChild([&]() {
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0
				|| setuid(kNobody) != 0))
			return 2;
		for (const bool replace : {false, true}) {
			host::TemporaryOutput out;
			if (out.Create(fDir / "out.png") != 0 || out.Unnamed() == Named())
				return 3;
			out.Write(replace ? "new" : "old", 3);
			if (out.Commit(replace) != 0)
				return 4;
		}
		return 0;
	});
	EXPECT_EQ(status, 0);
	EXPECT_EQ(Contents(fDir / "out.png"), "new");
	EXPECT_EQ(Entries(), 1u);
}

class FolderTest : public TemporaryFolderTest {};

TEST_F(FolderTest, MakeFoldersMakesParentsAndTakesWhatExists)
{
	std::ofstream(fDir / "file") << "x";
	fs::create_directory(fDir / "there");
	const struct {
		const char* path;
		int error;
	} cases[] = {
		{"a/b/c", 0},
		{"a/b/c", 0},  // made already
		{"there", 0},
		{"there/", 0},
		{"file", ENOTDIR},
		{"file/inner", ENOTDIR},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(host::MakeFolders((fDir / c.path).string()), c.error) << c.path;
	}
	EXPECT_TRUE(fs::is_directory(fDir / "a/b/c"));
}

TEST_F(FolderTest, ReadSourceRefusesMoreThanAnyPicture)
{
	const size_t largest = size_t(BTranslatorRoster::LargestSource());
	for (const size_t size : {size_t(0), largest, largest + 1, size_t(1 << 20)}) {
		std::string bytes(size, 'b');
		for (size_t i = 0; i < size; i += 4096)
			bytes[i] = char(i / 4096);
		std::ofstream(fDir / "in", std::ios::binary | std::ios::trunc) << bytes;
		const int fd = open((fDir / "in").c_str(), O_RDONLY);
		ASSERT_GE(fd, 0);
		BGatheredSource source;
		std::string reason;
		const status_t status = host::ReadSource(fd, &source, &reason);
		close(fd);
		if (size > largest) {
			EXPECT_EQ(status, B_NO_TRANSLATOR) << size;
			EXPECT_EQ(reason, "not a picture any add-on reads: longer than "
				+ std::to_string(largest) + " bytes");
			continue;
		}
		ASSERT_EQ(status, B_OK) << size;
		EXPECT_EQ(std::string(source.Bytes().begin(), source.Bytes().end()), bytes) << size;
	}
	BGatheredSource source;
	std::string reason;
	EXPECT_EQ(host::ReadSource(-1, &source, &reason), B_IO_ERROR);
	EXPECT_EQ(reason, "cannot read: input/output error");
}

// The temporaries that runs gone left behind are removed by the next batch
// into their folder; those of live runs, and those whose writer cannot be
// told from a live one, are kept.
TEST_F(FolderTest, RemovesOnlyTheTemporariesOfRunsGone)
{
	const host::TemporaryWriter self = host::ThisWriter();
	if (self.boot == 0 || self.pidNamespace == 0 || self.start == 0)
		GTEST_SKIP() << "the system does not tell the boot, pid namespace or start of a process";
	// A process that has ended: it tells who it was, then exits.
	int channel[2];
	ASSERT_EQ(pipe(channel), 0);
	const pid_t child = fork();
	if (child == 0) {
		const host::TemporaryWriter writer = host::ThisWriter();
		_exit(write(channel[1], &writer, sizeof writer) == ssize_t(sizeof writer) ? 0 : 1);
	}
	host::TemporaryWriter dead;
	ASSERT_EQ(read(channel[0], &dead, sizeof dead), ssize_t(sizeof dead));
	close(channel[0]);
	close(channel[1]);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_EQ(dead.pid, uint64_t(child));

	auto with = [&](host::TemporaryWriter writer, const std::function<void(host::TemporaryWriter&)>& change) {
		change(writer);
		return writer;
	};
	const struct {
		const char* what;
		std::string name;
		bool stale;
	} cases[] = {
		{"this run's own", host::TemporaryNameOf(self, "a1b2c3"), false},
		{"a run that ended", host::TemporaryNameOf(dead, "a1b2c3"), true},
		{"a run that had this run's pid before it",
			host::TemporaryNameOf(with(self, [](auto& w) { w.start++; }), "a1b2c3"), true},
		{"a run of an earlier boot",
			host::TemporaryNameOf(with(self, [](auto& w) { w.boot ^= 1; }), "a1b2c3"), self.machine != 0},
		{"a run of another machine",
			host::TemporaryNameOf(with(dead, [](auto& w) { w.boot ^= 1; w.machine ^= 1; }), "a1b2c3"),
			false},
		{"a run of a machine that does not tell",
			host::TemporaryNameOf(with(dead, [](auto& w) { w.boot ^= 1; w.machine = 0; }), "a1b2c3"),
			false},
		{"a run of another pid namespace",
			host::TemporaryNameOf(with(dead, [](auto& w) { w.pidNamespace ^= 1; }), "a1b2c3"), false},
		{"a user's file of a similar name", ".stconvert-notes", false},
		{"a name cut short", host::TemporaryNameOf(dead, ""), false},
		{"an output", "TITLE.png", false},
	};
	std::vector<std::string> names;
	for (const auto& c : cases) {
		std::ofstream(fDir / c.name) << "x";
		names.push_back(c.name);
	}
	size_t stale = 0;
	for (const auto& c : cases)
		stale += c.stale;
	EXPECT_EQ(host::RemoveStaleTemporaries(fDir, names), stale);
	for (const auto& c : cases)
		EXPECT_EQ(fs::exists(fDir / c.name), !c.stale) << c.what;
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
	const struct {
		const char* name;
		const char* printed;
	} cases[] = {
		{"plain name é.neo", "plain name é.neo"},
		{"a\nb\tc\\d\x7f", "a\\x0Ab\\x09c\\\\d\\x7F"},
		{"csi\xc2\x9b" "2J.pi1", "csi\\xC2\\x9B2J.pi1"},   // U+009B, a C1 control
		{"nbsp\xc2\xa0.pi1", "nbsp\xc2\xa0.pi1"},          // U+00A0 is none
		{"latin1 \xe9t\xe9.neo", "latin1 \\xE9t\\xE9.neo"},  // no UTF-8
		{"\x9b raw", "\\x9B raw"},
		{"cut \xe2\x82", "cut \\xE2\\x82"},
		{"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
		{"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
		{"emoji \xf0\x9f\x96\xbc.neo", "emoji \xf0\x9f\x96\xbc.neo"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(host::Printable(c.name), c.printed) << c.printed;
}

}  // namespace
