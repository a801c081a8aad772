// Identification with the build's own add-ons as the hosts have them now:
// built in, or installed files loaded only when first needed, and for a
// source in memory asked only when their formats' records admit it. Every
// answer must be the one of a roster that loads every file and asks every
// add-on; and reading a picture in memory loads its format's add-on alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <BuiltInTranslators.h>
#include <TranslatorRoster.h>

#include "BuildDir.h"
#include "Kinds.h"
#include "ScriptedIO.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

struct Answer {
	status_t status;
	std::string addOn;
	identify_basis basis;

	bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a)
{
	return out << a.status << " " << (a.addOn.empty() ? "-" : a.addOn) << " " << int(a.basis);
}

Answer Ask(const BTranslatorRoster& roster, BPositionIO* in, const char* name)
{
	translator_choice choice;
	const status_t status = roster.Identify(in, name, &choice);
	if (status != B_OK)
		return {status, "", B_IDENTIFIED_BY_CONTENT};
	return {status, BTranslatorRoster::ShortName(*choice.translator), choice.basis};
}

// On a stream that is not a BMemoryIO the roster takes no record's word and
// asks every add-on, as it always did.
Answer AskEveryAddOn(const BTranslatorRoster& roster, const Bytes& file, const char* name,
	int failingRead = 0)
{
	ScriptedIO in(file);
	if (failingRead > 0)
		in.FailRead(failingRead, B_IO_ERROR);
	return Ask(roster, &in, name);
}

Answer AskInMemory(const BTranslatorRoster& roster, const Bytes& file, const char* name)
{
	BMemoryIO in(static_cast<const void*>(file.data()), file.size());
	return Ask(roster, &in, name);
}

// The add-ons of `roster` loaded so far.
std::set<std::string> Loaded(const BTranslatorRoster& roster)
{
	std::set<std::string> loaded;
	for (const TranslatorAddOn* entry : roster.Entries()) {
		if (entry->IsLoaded())
			loaded.insert(BTranslatorRoster::ShortName(*entry));
	}
	return loaded;
}

// The table's files: every kind, a NEOchrome picture without its mark, which
// only its name tells, and files that are no picture of ours but begin as
// some do or have their sizes.
struct File {
	std::string what;
	Bytes bytes;
};

std::vector<File> Files()
{
	std::vector<File> files;
	for (const auto& kind : AllKinds())
		files.push_back({kind.name, kind.file});
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	files.push_back({"Neochrome without its filename",
		stpictures::MakeTestCard(stpictures::Kind::kNeochrome, nameless)});
	files.push_back({"zeros of a NEOchrome file's size", Bytes(32128, 0)});
	files.push_back({"zeros of a Spectrum file's size", Bytes(51104, 0)});
	Bytes header = {'S', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
	header.resize(40);
	files.push_back({"a compressed Spectrum header and nothing", header});
	files.push_back({"empty", Bytes()});
	return files;
}

// Every file under the name of each kind, under a name of no picture, and
// with no name.
const std::vector<const char*>& Names()
{
	static const std::vector<std::string> names = [] {
		std::vector<std::string> n;
		for (const auto& kind : AllKinds())
			n.push_back("picture." + kind.extension);
		n.push_back("picture.txt");
		return n;
	}();
	static const std::vector<const char*> list = [] {
		std::vector<const char*> l;
		for (const std::string& name : names)
			l.push_back(name.c_str());
		l.push_back(nullptr);
		return l;
	}();
	return list;
}

class Identification : public TemporaryFolderTest {
protected:
	void SetUp() override
	{
		TemporaryFolderTest::SetUp();
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		ASSERT_EQ(fEveryAddOn.AddTranslators(AddOnFolder().c_str()), B_OK);
		ASSERT_EQ(fEveryAddOn.CountTranslators(), 3);
	}

	void TearDown() override
	{
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		TemporaryFolderTest::TearDown();
	}

	// Every file of the folder loaded, every add-on asked: the answers as
	// they always were.
	BTranslatorRoster fEveryAddOn;
};

TEST_F(Identification, AnswersAsAskingEveryAddOnUnderEveryNameAndNone)
{
	BTranslatorRoster builtIn;
	ASSERT_EQ(builtIn.AddDefaultTranslators(BuiltInTranslators()), B_OK);
	ASSERT_EQ(builtIn.CountTranslators(), 3);
	for (int32 i = 0; i < 3; i++) {
		EXPECT_TRUE(builtIn.TranslatorAt(i)->IsBuiltIn());
		EXPECT_EQ(builtIn.TranslatorAt(i)->Path(), fEveryAddOn.TranslatorAt(i)->Path());
	}
	for (const File& file : Files()) {
		for (const char* name : Names()) {
			const std::string row = file.what + " named " + (name != nullptr ? name : "nothing");
			const Answer expected = AskEveryAddOn(fEveryAddOn, file.bytes, name);
			EXPECT_EQ(AskInMemory(builtIn, file.bytes, name), expected) << row;
			EXPECT_EQ(AskEveryAddOn(builtIn, file.bytes, name), expected) << row;

			// The installed files, loaded when first needed.
			BTranslatorRoster installed;
			ASSERT_EQ(installed.AddDefaultTranslators(), B_OK);
			EXPECT_TRUE(Loaded(installed).empty()) << row;
			EXPECT_EQ(AskInMemory(installed, file.bytes, name), expected) << row;
			// A picture told by its content loads its own add-on alone.
			if (expected.status == B_OK && expected.basis == B_IDENTIFIED_BY_CONTENT) {
				EXPECT_EQ(Loaded(installed), std::set<std::string>{expected.addOn}) << row;
			}
			BTranslatorRoster everyRead;
			ASSERT_EQ(everyRead.AddDefaultTranslators(), B_OK);
			EXPECT_EQ(AskEveryAddOn(everyRead, file.bytes, name), expected) << row;
			EXPECT_EQ(everyRead.CountTranslators(), 3);
		}
	}
}

TEST_F(Identification, AFailedReadAndEqualQualitiesAnswerAsBefore)
{
	// A read that fails in any add-on's test is the answer, whichever add-on
	// would have taken the file; read by read, as every add-on reads it.
	for (const auto& kind : AllKinds()) {
		ScriptedIO clean(kind.file);
		translator_choice choice;
		ASSERT_EQ(fEveryAddOn.Identify(&clean, nullptr, &choice), B_OK);
		for (int read = 1; read <= clean.Reads(); read++) {
			BTranslatorRoster installed;
			ASSERT_EQ(installed.AddDefaultTranslators(), B_OK);
			EXPECT_EQ(AskEveryAddOn(installed, kind.file, nullptr, read),
				AskEveryAddOn(fEveryAddOn, kind.file, nullptr, read))
				<< kind.name << " read " << read;
		}
	}

	// A user's copy of Gesso under another name comes first and accepts with
	// Gesso's quality: it is chosen, and the installed Gesso is still asked.
	const fs::path user = fDir / "user";
	fs::create_directories(user);
	fs::copy_file(AddOnFolder() + "/Gesso", user / "Aardvark");
	setenv(B_TRANSLATORS_ENVIRONMENT, user.c_str(), 1);
	BTranslatorRoster userFirst;
	ASSERT_EQ(userFirst.AddDefaultTranslators(), B_OK);
	BTranslatorRoster userFirstBuiltIn;
	ASSERT_EQ(userFirstBuiltIn.AddDefaultTranslators(BuiltInTranslators()), B_OK);
	BTranslatorRoster everyFile;
	ASSERT_EQ(everyFile.AddTranslators((user.string() + ":" + AddOnFolder()).c_str()), B_OK);
	for (const File& file : Files()) {
		for (const char* name : {"picture.neo", (const char*)nullptr}) {
			const Answer expected = AskEveryAddOn(everyFile, file.bytes, name);
			EXPECT_EQ(AskInMemory(userFirst, file.bytes, name), expected) << file.what;
			EXPECT_EQ(AskInMemory(userFirstBuiltIn, file.bytes, name), expected) << file.what;
		}
	}
	EXPECT_EQ(AskInMemory(userFirst, AllKinds()[0].file, nullptr).addOn, "Aardvark");
}

// What each format's record says of its add-on's files holds of every file
// the add-on does not refuse: the test cards, each cut short and lengthened,
// with its first bytes changed, and the other kinds' cards.
TEST(IdentificationRecords, AdmitEveryFileTheirAddOnsDoNotRefuse)
{
	std::vector<Bytes> files;
	for (const auto& kind : AllKinds()) {
		const Bytes& card = kind.file;
		files.push_back(card);
		for (size_t cut : {1, 32, 33}) {
			if (card.size() > cut)
				files.push_back(Bytes(card.begin(), card.end() - cut));
			Bytes longer = card;
			longer.resize(card.size() + cut, 0);
			files.push_back(longer);
		}
		for (size_t at = 0; at < 48; at++) {
			for (uint8 value : {0x00, 0x01, 0x02, 0x03, 0x2E, 0x50, 0x53, 0x80, 0x81, 0xFF}) {
				Bytes changed = card;
				changed[at] = value;
				files.push_back(changed);
			}
		}
	}
	BTranslatorRoster builtIn;
	ASSERT_EQ(builtIn.AddDefaultTranslators(BuiltInTranslators()), B_OK);
	int accepted = 0;
	for (const TranslatorAddOn* addOn : builtIn.Entries()) {
		const translator_format_facts* record = addOn->Record();
		ASSERT_NE(record, nullptr) << addOn->Path();
		EXPECT_TRUE(record->onlyItsKinds) << record->name;
		EXPECT_EQ(BTranslatorRoster::ShortName(*addOn), record->addOn);
		for (const Bytes& file : files) {
			BMemoryIO in(static_cast<const void*>(file.data()), file.size());
			translator_info info;
			const status_t status = addOn->Identify(&in, nullptr, nullptr, &info,
				B_TRANSLATOR_BITMAP);
			if (status == B_NO_TRANSLATOR)
				continue;
			accepted++;
			EXPECT_TRUE(record->Admits(file.data(), file.size()))
				<< record->name << " took a file of " << file.size() << " bytes its record refuses";
		}
	}
	EXPECT_GT(accepted, 100);
}

}  // namespace
