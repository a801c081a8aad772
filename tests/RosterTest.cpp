// The roster: which add-on it picks for a stream, by content or by name,
// where it finds the add-ons, and the whole road to checked pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <TranslatorRoster.h>

#include "Kinds.h"
#include "BuildDir.h"
#include "ScriptedIO.h"
#include "TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

using testing_pictures::AllKinds;
using testing_pictures::Bytes;

struct Answer {
	status_t status;
	std::string addOn;
	identify_basis basis = B_IDENTIFIED_BY_CONTENT;
};

Answer Ask(const BTranslatorRoster& roster, const Bytes& file, const char* name)
{
	ScriptedIO in(file);
	translator_choice choice;
	const status_t status = roster.Identify(&in, name, &choice);
	EXPECT_EQ(in.Position(), 0);
	if (status != B_OK)
		return {status, ""};
	return {status, BTranslatorRoster::ShortName(*choice.translator), choice.basis};
}

TEST(Roster, PicksTheAddOnOfEveryKindByContent)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	ASSERT_EQ(roster.CountTranslators(), 3);
	for (const auto& kind : AllKinds()) {
		// The name plays no part when the content tells.
		for (const char* name : {(const char*)nullptr, "picture.txt", "no-extension"}) {
			const Answer answer = Ask(roster, kind.file, name);
			EXPECT_EQ(answer.status, B_OK) << kind.name;
			EXPECT_EQ(answer.addOn, kind.addOn) << kind.name;
			EXPECT_EQ(answer.basis, B_IDENTIFIED_BY_CONTENT) << kind.name;
		}
		// Every kind's file fits the longest that the roster lets a host gather.
		ScriptedIO in(kind.file);
		translator_choice choice;
		ASSERT_EQ(roster.Identify(&in, nullptr, &choice), B_OK);
		const translator_format_facts* facts = BTranslatorRoster::FactsFor(choice.info.type);
		ASSERT_NE(facts, nullptr) << kind.name;
		EXPECT_LE(off_t(kind.file.size()), facts->largestFile) << kind.name;
		EXPECT_LE(facts->largestFile, BTranslatorRoster::LargestSource());
		bool listed = false;
		for (const char* const* e = facts->extensions; *e != nullptr; e++)
			listed = listed || kind.extension == *e;
		EXPECT_TRUE(listed) << kind.name;
	}
}

TEST(Roster, KnowsANeochromeFileWithoutItsMarkByNameAndSize)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	const Bytes plain = stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options);
	ASSERT_EQ(plain.size(), 32128u);
	Bytes longer = plain;
	longer.push_back(0);
	const Bytes shorter(plain.begin(), plain.end() - 1);
	struct Case {
		const char* what;
		const Bytes& file;
		const char* name;
		status_t status;
	} cases[] = {
		{"named .neo", plain, "DUSK.NEO", B_OK},
		{"named .neo, any case, in a folder", plain, "pictures.old/dusk.Neo", B_OK},
		{"no name", plain, nullptr, B_NO_TRANSLATOR},
		{"named as a Degas picture", plain, "dusk.pi1", B_NO_TRANSLATOR},
		{"the extension is the folder's", plain, "x.neo/dusk", B_NO_TRANSLATOR},
		{"a hidden file, no extension", plain, ".neo", B_NO_TRANSLATOR},
		{"one byte more", longer, "dusk.neo", B_NO_TRANSLATOR},
		{"one byte less", shorter, "dusk.neo", B_NO_TRANSLATOR},
		{"empty", Bytes(), "dusk.neo", B_NO_TRANSLATOR},
	};
	for (const Case& c : cases) {
		const Answer answer = Ask(roster, c.file, c.name);
		EXPECT_EQ(answer.status, c.status) << c.what;
		if (c.status == B_OK) {
			EXPECT_EQ(answer.addOn, "Gesso") << c.what;
			EXPECT_EQ(answer.basis, B_IDENTIFIED_BY_NAME) << c.what;
		}
	}

	// Chosen by name, the add-on reads it exactly as it reads a marked file.
	BMemoryIO in(static_cast<const void*>(plain.data()), plain.size());
	BMallocIO stream;
	translated_picture picture;
	std::string reason;
	translator_choice choice;
	ASSERT_EQ(roster.TranslatePicture(&in, "dusk.neo", &stream, &picture, &reason, &choice),
		B_OK) << reason;
	EXPECT_EQ(std::string(choice.note), "its filename field is empty");
	EXPECT_EQ(std::string(choice.info.MIME), "image/x-neochrome");
	const Bytes marked = stpictures::MakeTestCard(stpictures::Kind::kNeochrome);
	BMemoryIO markedIn(static_cast<const void*>(marked.data()), marked.size());
	BMallocIO markedStream;
	translated_picture markedPicture;
	ASSERT_EQ(roster.TranslatePicture(&markedIn, nullptr, &markedStream, &markedPicture,
		&reason), B_OK) << reason;
	EXPECT_EQ(testing_pictures::ToBytes(stream), testing_pictures::ToBytes(markedStream));
}

TEST(Roster, GivesPixelsOrOnePlainReason)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	for (const auto& kind : AllKinds()) {
		BMemoryIO in(static_cast<const void*>(kind.file.data()), kind.file.size());
		BMallocIO stream;
		translated_picture picture;
		std::string reason;
		ASSERT_EQ(roster.TranslatePicture(&in, nullptr, &stream, &picture, &reason), B_OK)
			<< kind.name << ": " << reason;
		EXPECT_EQ(stream.BufferLength(), kind.streamSize) << kind.name;
		EXPECT_EQ(size_t(picture.height) * picture.rowBytes + 32, kind.streamSize);
		EXPECT_EQ(picture.pixels, static_cast<const uint8*>(stream.Buffer()) + 32);

		// The header alone tells the same size, without any pixel.
		translator_choice choice;
		ASSERT_EQ(roster.Identify(&in, nullptr, &choice), B_OK);
		translated_picture sized;
		ASSERT_EQ(roster.TranslateHeader(&in, choice, &sized, &reason), B_OK)
			<< kind.name << ": " << reason;
		EXPECT_EQ(sized.width, picture.width) << kind.name;
		EXPECT_EQ(sized.height, picture.height) << kind.name;
		EXPECT_EQ(sized.pixels, nullptr);
	}

	const Bytes& degas = AllKinds()[4].file;  // compressed low resolution
	ASSERT_EQ(AllKinds()[4].name, "DegasLowCompressed");
	const Bytes cut(degas.begin(), degas.begin() + 2000);
	ScriptedIO failing(degas);
	failing.FailRead(1, B_IO_ERROR, true);
	struct Case {
		const char* what;
		BPositionIO* in;
		status_t status;
		const char* reason;
	};
	ScriptedIO text(Bytes(500, 'x')), damaged(cut);
	const Case cases[] = {
		{"not a picture", &text, B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"cut short", &damaged, B_ERROR, "damaged or truncated Degas picture"},
		{"unreadable", &failing, B_IO_ERROR, "cannot read: input/output error"},
	};
	for (const Case& c : cases) {
		BMallocIO stream;
		translated_picture picture;
		std::string reason;
		EXPECT_EQ(roster.TranslatePicture(c.in, "x.pc1", &stream, &picture, &reason), c.status)
			<< c.what;
		EXPECT_EQ(reason, c.reason) << c.what;
	}
	// Easel writes its header only once the picture is decoded: a damaged
	// one has none to give.
	translator_choice easel;
	ASSERT_EQ(BTranslatorRoster::ChoiceFor(roster.FindTranslator("Easel"), &easel), B_OK);
	translated_picture sized;
	std::string reason;
	EXPECT_EQ(roster.TranslateHeader(&damaged, easel, &sized, &reason), B_ERROR);
	EXPECT_EQ(reason, "damaged or truncated Degas picture");
}

TEST(Roster, MarksAreThoseOfTheFormatsThatHaveThem)
{
	stpictures::CardOptions nameless;
	nameless.neochromeFileName = false;
	const Bytes plainNeochrome = stpictures::MakeTestCard(stpictures::Kind::kNeochrome,
		nameless);
	std::vector<std::pair<std::string, const Bytes*>> files;
	for (const auto& kind : AllKinds())
		files.push_back({kind.extension, &kind.file});
	files.push_back({"neo, no filename", &plainNeochrome});
	for (const auto& [what, file] : files) {
		size_t matched = 0;
		for (const translator_format_facts* f = BTranslatorRoster::FormatFacts(); f->type != 0;
				f++) {
			for (const translator_format_kind& kind : f->kinds) {
				if (kind.certain && kind.mark.Matches(file->data(), file->size()))
					matched++;
			}
		}
		const bool marked = what == "neo" || what == "spc";
		EXPECT_EQ(matched, marked ? 1u : 0u) << what;
	}
}

TEST(RosterFacts, EachExtensionAndMimeTypeNamesItsFormat)
{
	struct Case {
		const char* asked;
		const char* key;  // the format's, or null for none
	};
	const Case extensions[] = {
		{"neo", "neochrome"}, {"NEO", "neochrome"}, {"Neo", "neochrome"},
		{"pi1", "degas"}, {"pi2", "degas"}, {"pi3", "degas"},
		{"pc1", "degas"}, {"pc2", "degas"}, {"PC3", "degas"},
		{"spu", "spectrum512"}, {"spc", "spectrum512"},
		{".neo", nullptr}, {"pi4", nullptr}, {"ne", nullptr}, {"neoo", nullptr},
		{"", nullptr}, {"png", nullptr}, {nullptr, nullptr},
	};
	for (const Case& c : extensions) {
		const translator_format_facts* facts = BTranslatorRoster::FactsForExtension(c.asked);
		EXPECT_EQ(facts != nullptr ? facts->key : "none", std::string(c.key ? c.key : "none"))
			<< (c.asked ? c.asked : "null");
	}
	const Case mimeTypes[] = {
		{"image/x-neochrome", "neochrome"}, {"image/x-degas", "degas"},
		{"IMAGE/X-Degas", "degas"}, {"image/x-spectrum512", "spectrum512"},
		{"image/x-spectrum", nullptr}, {"image/x-degas ", nullptr}, {"image/png", nullptr},
		{"", nullptr}, {nullptr, nullptr},
	};
	for (const Case& c : mimeTypes) {
		const translator_format_facts* facts = BTranslatorRoster::FactsForMimeType(c.asked);
		EXPECT_EQ(facts != nullptr ? facts->key : "none", std::string(c.key ? c.key : "none"))
			<< (c.asked ? c.asked : "null");
	}

	// The records say what the add-ons say of their formats.
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	int formats = 0;
	for (const translator_format_facts* f = BTranslatorRoster::FormatFacts(); f->type != 0;
			f++, formats++) {
		EXPECT_TRUE(roster.Reads(*f)) << f->key;
		for (int32 i = 0; i < roster.CountTranslators(); i++) {
			for (const translation_format* format : roster.TranslatorAt(i)->InputFormats()) {
				if (format->type == f->type) {
					EXPECT_STREQ(format->MIME, f->mimeType) << f->key;
				}
			}
		}
		size_t extensions = 0;
		for (const char* const* e = f->extensions; *e != nullptr; e++, extensions++)
			EXPECT_TRUE(f->HasExtension(*e)) << *e;
		EXPECT_EQ(extensions, f->kinds.size()) << f->key;
	}
	EXPECT_EQ(formats, 3);
}

TEST(RosterFacts, EveryPictureIsOfTheKindItsMarkSays)
{
	for (const auto& kind : AllKinds()) {
		const translator_format_facts* facts = BTranslatorRoster::FactsForExtension(
			kind.extension.c_str());
		ASSERT_NE(facts, nullptr) << kind.name;
		const translator_format_kind* found = facts->KindOf(kind.file.data(), kind.file.size());
		ASSERT_NE(found, nullptr) << kind.name;
		EXPECT_EQ(found->extension, kind.extension) << kind.name;
	}
	// Too short for any mark: the format's first kind.
	const translator_format_facts* degas = BTranslatorRoster::FactsForExtension("pc3");
	const uint8 one = 0x80;
	EXPECT_STREQ(degas->KindOf(&one, 1)->extension, "pi1");
}

TEST(RosterFacts, EachFailureHasOneReasonThatNamesTheFormat)
{
	const translator_format_facts* degas = BTranslatorRoster::FactsForExtension("pi1");
	struct Case {
		status_t status;
		const translator_format_facts* format;
		const char* reason;
	} cases[] = {
		{B_NO_TRANSLATOR, degas, "not a picture any add-on reads"},
		{B_ERROR, degas, "damaged or truncated Degas picture"},
		{B_ERROR, BTranslatorRoster::FactsForExtension("spc"),
			"damaged or truncated Spectrum 512 picture"},
		{B_ERROR, nullptr, "damaged or truncated picture"},
		{B_NO_MEMORY, degas, "out of memory"},
		{B_IO_ERROR, degas, "cannot read: input/output error"},
		{B_PERMISSION_DENIED, nullptr, "cannot read: permission denied"},
		{-77, nullptr, "cannot read: stream error"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(BTranslatorRoster::Reason(c.status, c.format), c.reason) << c.status;
}

class RosterFolders : public TemporaryFolderTest {
protected:
	void TearDown() override
	{
		unsetenv(B_TRANSLATORS_ENVIRONMENT);
		TemporaryFolderTest::TearDown();
	}
};

TEST_F(RosterFolders, ListedFoldersComeFirstAndAnEarlierNameWins)
{
	// The user's own Gesso, and a file that is no add-on.
	const fs::path user = fDir / "my add-ons";
	fs::create_directories(user);
	fs::copy_file(AddOnFolder() + "/Gesso", user / "Gesso");
	std::ofstream(user / "README") << "not an add-on\n";

	BTranslatorRoster roster;
	const std::string folders = "::" + user.string() + ":" + (fDir / "missing").string()
		+ ":" + AddOnFolder();
	EXPECT_EQ(roster.AddTranslators(folders.c_str()), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(roster.CountTranslators(), 3);
	EXPECT_EQ(roster.TranslatorAt(0)->Path(), (user / "Gesso").string());
	EXPECT_EQ(roster.FindTranslator("gesso"), roster.TranslatorAt(0));
	EXPECT_EQ(roster.TranslatorAt(3), nullptr);
	ASSERT_EQ(roster.Problems().size(), 1u);
	EXPECT_NE(roster.Problems()[0].find("README"), std::string::npos);

	// The default folders: TRANSLATORS first, then the installed folder,
	// which for this build is the one beside the platform library.
	EXPECT_EQ(fs::canonical(BTranslatorRoster::InstalledFolder()),
		fs::canonical(AddOnFolder()));
	setenv(B_TRANSLATORS_ENVIRONMENT, user.c_str(), 1);
	BTranslatorRoster defaults;
	EXPECT_EQ(defaults.AddDefaultTranslators(), B_OK);
	ASSERT_EQ(defaults.CountTranslators(), 3);
	EXPECT_EQ(defaults.TranslatorAt(0)->Path(), (user / "Gesso").string());
	const Bytes& neochrome = AllKinds()[0].file;
	ASSERT_EQ(AllKinds()[0].addOn, "Gesso");
	ScriptedIO in(neochrome);
	translator_choice choice;
	ASSERT_EQ(defaults.Identify(&in, nullptr, &choice), B_OK);
	EXPECT_EQ(choice.translator, defaults.TranslatorAt(0));
}

}  // namespace
