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

// What the roster said of a stream, flattened so that tests can compare it. On a refusal addOn is
// empty and basis keeps its default, so status has to be checked before the basis means anything.
struct Answer {
	status_t status;
	std::string addOn;
	identify_basis basis = B_IDENTIFIED_BY_CONTENT;
};

// Identifies the file through a fresh stream, so no answer depends on an earlier one. The name may
// be null, for a stream without one.
Answer Ask(const BTranslatorRoster& roster, const Bytes& file, const char* name)
{
	ScriptedIO in(file);
	translator_choice choice;
	const status_t status = roster.Identify(&in, name, &choice);
	// Checked before the status is looked at: the stream has to stand at its start again after a
	// refusal as well as after a choice.
	EXPECT_EQ(in.Position(), 0);
	// A refusal leaves no translator to name, so the return has to come before the choice is
	// dereferenced.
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
		// The two bounds below form a chain: file size <= the format's largestFile <=
		// LargestSource(). A host that gathers up to LargestSource() bytes therefore cuts none of
		// these pictures short.
		const translator_format_facts* facts = BTranslatorRoster::FactsFor(choice.info.type);
		ASSERT_NE(facts, nullptr) << kind.name;
		EXPECT_LE(off_t(kind.file.size()), facts->largestFile) << kind.name;
		EXPECT_LE(facts->largestFile, BTranslatorRoster::LargestSource());
		bool listed = false;
		for (const translator_format_kind& k : facts->kinds)
			listed = listed || kind.extension == k.extension;
		EXPECT_TRUE(listed) << kind.name;
	}
}

// Without its mark such a file is recognised by two things together: the extension .neo and a
// length of exactly 32128 bytes. The cases change one at a time, so each refusal has a single
// cause.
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
	// 32127 bytes, against 32129 in the longer one: the length rule is tested on both sides of
	// 32128.
	const Bytes shorter(plain.begin(), plain.end() - 1);
	struct Case {
		const char* what;
		// A reference, so the pictures are not copied. The temporary Bytes() of the empty case
		// lives as long as the array because the braces initialise an aggregate directly; in a
		// std::vector of cases it would dangle.
		const Bytes& file;
		const char* name;
		status_t status;
	} cases[] = {
		{"named .neo", plain, "DUSK.NEO", B_OK},
		{"named .neo, any case, in a folder", plain, "pictures.old/dusk.Neo", B_OK},
		{"two dots in the name", plain, "sammy.v2.neo", B_OK},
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
	// The translated picture points into this stream's buffer, so the stream has to outlive it.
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
	// No name is given here, so the marked file has to be recognised by its content. The
	// comparison below then covers the whole of both streams, header and pixels alike.
	ASSERT_EQ(roster.TranslatePicture(&markedIn, nullptr, &markedStream, &markedPicture,
		&reason), B_OK) << reason;
	EXPECT_EQ(testing_pictures::ToBytes(stream), testing_pictures::ToBytes(markedStream));
}

// First every kind is translated in full and sized from its header, then streams that are foreign,
// cut short or failing each have to give one status and one exact reason.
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
		// The stream is a header of 32 bytes and then the rows. With 200 rows of 1280 bytes, for
		// example, it is 200 * 1280 + 32 = 256032 bytes long.
		EXPECT_EQ(size_t(picture.height) * picture.rowBytes + 32, kind.streamSize);
		// The pixels are not a copy but an address 32 bytes into the stream's own buffer, so they
		// are valid just as long as that buffer is.
		EXPECT_EQ(picture.pixels, static_cast<const uint8*>(stream.Buffer()) + 32);

		// The header alone tells the same size, without any pixel.
		translator_choice choice;
		// Asked on the stream that has just been translated, with no seek between, so identifying
		// has to work from wherever TranslatePicture left it.
		ASSERT_EQ(roster.Identify(&in, nullptr, &choice), B_OK);
		translated_picture sized;
		ASSERT_EQ(roster.TranslateHeader(&in, choice, &sized, &reason), B_OK)
			<< kind.name << ": " << reason;
		EXPECT_EQ(sized.width, picture.width) << kind.name;
		EXPECT_EQ(sized.height, picture.height) << kind.name;
		EXPECT_EQ(sized.pixels, nullptr);
	}

	// The places 4 and 8 depend on the order of AllKinds(). The asserts on the names stop the test
	// if that order changes, before a wrong picture can confuse the cases below.
	const Bytes& degas = AllKinds()[4].file;  // compressed low resolution
	ASSERT_EQ(AllKinds()[4].name, "DegasLowCompressed");
	const Bytes& spectrum = AllKinds()[8].file;
	ASSERT_EQ(AllKinds()[8].name, "SpectrumCompressed");
	const Bytes cut(degas.begin(), degas.begin() + 2000);
	ScriptedIO failing(degas);
	// Fails from the first read on, so not even identification gets any data.
	failing.FailRead(1, B_IO_ERROR, true);
	// Easel, the first add-on, accepts the picture; the next read fails, or
	// every read once the roster has identified it.
	ASSERT_EQ(BTranslatorRoster::ShortName(*roster.TranslatorAt(0)), "Easel");
	// Two undisturbed runs that count reads: Easel's own Identify, and the whole roster's. The
	// counts place the failures below, so they follow the add-ons if those come to read more or
	// less.
	ScriptedIO easelAlone(degas), identified(degas);
	translator_info info;
	ASSERT_EQ(roster.TranslatorAt(0)->Identify(&easelAlone, nullptr, nullptr, &info, 0), B_OK);
	translator_choice choice;
	ASSERT_EQ(roster.Identify(&identified, nullptr, &choice), B_OK);
	ScriptedIO failingAfterEasel(degas), failingInTranslate(degas);
	// If Easel needs 3 reads to accept, read 4 fails, and that one alone. It falls to whatever the
	// roster asks next, and the error has to win over the acceptance already in hand.
	failingAfterEasel.FailRead(easelAlone.Reads() + 1, B_IO_ERROR);
	// The first read after identification and all later ones fail, so the choice is made and the
	// error comes up in the translation itself.
	failingInTranslate.FailRead(identified.Reads() + 1, B_IO_ERROR, true);
	struct Case {
		const char* what;
		BPositionIO* in;
		status_t status;
		const char* reason;
	};
	ScriptedIO text(Bytes(500, 'x')), damaged(Bytes(spectrum.begin(), spectrum.begin() + 2000)),
		damagedDegas(cut);
	// The two cut pictures fail at different stages. The Spectrum one is still identified and
	// breaks in translation, hence B_ERROR and its format's name; the Degas one is refused while
	// its runs are checked, so no add-on is chosen and no format can be named.
	const Case cases[] = {
		{"not a picture", &text, B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"cut short", &damaged, B_ERROR, "damaged or truncated Spectrum 512 picture"},
		{"compressed Degas cut short: its runs do not fill the image", &damagedDegas,
			B_NO_TRANSLATOR, "not a picture any add-on reads"},
		{"unreadable", &failing, B_IO_ERROR, "cannot read: input/output error"},
		{"unreadable after an add-on accepted", &failingAfterEasel, B_IO_ERROR,
			"cannot read: input/output error"},
		{"unreadable once identified", &failingInTranslate, B_IO_ERROR,
			"cannot read: input/output error"},
	};
	for (const Case& c : cases) {
		BMallocIO stream;
		translated_picture picture;
		std::string reason;
		// Every case carries the name x.pc1, which also shows that this extension does not get a
		// stream accepted whose content is refused.
		EXPECT_EQ(roster.TranslatePicture(c.in, "x.pc1", &stream, &picture, &reason), c.status)
			<< c.what;
		EXPECT_EQ(reason, c.reason) << c.what;
	}
	// Easel writes its header only once the picture is decoded: a damaged
	// one has none to give.
	translator_choice easel;
	// ChoiceFor makes a choice without identifying anything. That is the way to hand Easel a
	// picture its Identify refuses, so that the error comes from the decoding.
	ASSERT_EQ(BTranslatorRoster::ChoiceFor(roster.FindTranslator("Easel"), &easel), B_OK);
	translated_picture sized;
	std::string reason;
	EXPECT_EQ(roster.TranslateHeader(&damagedDegas, easel, &sized, &reason), B_ERROR);
	EXPECT_EQ(reason, "damaged or truncated Degas picture");
}

// Files of other kinds that begin as a compressed Degas picture does, with
// 0x80 and a resolution of 0-2, and are not longer than one.
//
// A Type 1 font in the binary form (.pfb): segments that each begin 0x80,
// their type (1 text, 2 binary, 3 the end) and a little-endian length; the
// text opens "%!PS-AdobeFont".
Bytes Type1Font(size_t size)
{
	const std::string text = "%!PS-AdobeFont-1.0: StandardSymbolsPS 1.00\n"
		"%%Title: StandardSymbolsPS\n%Version: 1.00\n"
		"%%CreationDate: Thu Jan 1 00:00:00 1970\n"
		"11 dict begin\n/FontInfo 7 dict dup begin\n/FamilyName (Standard Symbols PS) def\n"
		"/Weight (Regular) def\nend readonly def\n/FontName /StandardSymbolsPS def\n"
		"/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
		"/FontBBox {-180 -293 1090 1010} readonly def\ncurrentdict end\n"
		"currentfile eexec\n";
	// Appends the six bytes that open a segment; the caller adds the data. The length goes lowest
	// byte first: 300 is 0x012C and is written 0x2C 0x01 0x00 0x00.
	auto segment = [](Bytes& out, uint8 type, size_t length) {
		out.insert(out.end(), {0x80, type, uint8(length), uint8(length >> 8),
			uint8(length >> 16), uint8(length >> 24)});
	};
	Bytes font;
	segment(font, 1, text.size());
	font.insert(font.end(), text.begin(), text.end());
	// What is left for the noise once the text segment, this segment's own 6 bytes and the 2
	// closing bytes are taken off, so the font is exactly `size` bytes long. The size has to be at
	// least the text's length plus 14, or this unsigned subtraction wraps round to a huge number.
	const size_t binary = size - font.size() - 6 - 2;
	segment(font, 2, binary);
	testing_pictures::Noise noise(3);
	for (size_t i = 0; i < binary; i++)
		font.push_back(uint8(noise.Next()));
	// The closing segment has no length field, which is why 2 bytes were kept for it and not 6.
	font.insert(font.end(), {0x80, 0x03});
	return font;
}

// A Python pickle of protocol 2: 0x80 0x02, then a list of small integers.
Bytes Pickle(size_t items)
{
	// After the protocol come an empty list, its storing as memo 0 and the mark from which the
	// items are gathered. Read as a Degas header, the first two bytes would be a compressed
	// picture of resolution 2.
	Bytes pickle = {0x80, 0x02, ']', 'q', 0x00, '('};
	// Each item is 'K' and one byte, so the values wrap at 256: item 37 is 259 and is stored as 3.
	// 3000 items make a file of 6 + 6000 + 2 = 6008 bytes.
	for (size_t i = 0; i < items; i++)
		pickle.insert(pickle.end(), {'K', uint8(i * 7)});
	pickle.insert(pickle.end(), {'e', '.'});
	return pickle;
}

// A compressed low-resolution picture of one colour: every share of every
// line one repeat run of 40 bytes (0xD9 and the byte), without trailer;
// `change` may damage its runs.
Bytes OneColourDegas(void (*change)(Bytes& file) = nullptr)
{
	// Colour 5 is binary 0101, so in each plane all bits of a line are alike and its 320 / 8 = 40
	// bytes are equal. A repeat control byte c stands for 257 - c bytes: 0xD9 is 217, and 257 -
	// 217 = 40.
	Bytes file = stpictures::WriteDegas(stpictures::DegasResolution::kLow,
		stpictures::Palette16{}, std::vector<uint8>(320 * 200, 5),
		{.compressed = true, .trailer = false});
	if (change != nullptr)
		change(file);
	return file;
}

// The header takes 34 bytes and each of the 200 * 4 = 800 shares takes 2, so this is 34 + 2 * 799
// = 1632. The file ends one byte later and is 1634 bytes long.
constexpr size_t kLastRun = 34 + 2 * (200 * 4 - 1);  // the last share's control byte

// A Degas picture whose top half is noise (each share one literal run that
// ends exactly at the share's end) and whose bottom half is one colour
// (repeat runs), coded with `noOps` 0x80 control bytes before every run.
Bytes HalfNoiseDegas(stpictures::DegasResolution r, int noOps)
{
	// The three shapes unpack to the same 32000 bytes: 320 x 200 in 4 planes, 640 x 200 in 2, and
	// 640 x 400 in 1.
	const int width = r == stpictures::DegasResolution::kLow ? 320 : 640;
	const int lines = r == stpictures::DegasResolution::kHigh ? 400 : 200;
	const int colours = r == stpictures::DegasResolution::kLow ? 16
		: r == stpictures::DegasResolution::kMedium ? 4 : 2;
	std::vector<uint8> indices = testing_pictures::RandomIndices(size_t(width) * lines,
		colours, 9);
	// Half of the indices is a whole number of lines, as each height is even: in low resolution
	// 32000 indices are 100 lines of 320. Colour 1 exists in all three resolutions, even in the
	// one with two colours.
	std::fill(indices.begin() + long(indices.size() / 2), indices.end(), uint8(1));
	// A no-op adds a byte to the file and nothing to the image, so a reader that counts it as
	// output, or stops at it, gets the filling of the plane lines wrong.
	return stpictures::WriteDegas(r, stpictures::Palette16{}, indices,
		{.compressed = true, .noOps = noOps});
}

// A NEOchrome picture without its filename, in resolution word `resolution`.
Bytes NamelessNeochrome(uint8 resolution)
{
	stpictures::CardOptions options;
	options.neochromeFileName = false;
	Bytes file = stpictures::MakeTestCard(stpictures::Kind::kNeochrome, options);
	// The resolution word is big-endian in bytes 2 and 3, so this sets its low byte and values up
	// to 255 can be given.
	file[3] = resolution;
	return file;
}

// 32128 bytes of noise that begin with the given four bytes.
Bytes NoiseStarting(std::initializer_list<uint8> start)
{
	// Length and, in the tests, extension are those of a nameless NEOchrome file, so the leading
	// words are left as the ground for refusal. The start may not be longer than the file, as the
	// copy does not check.
	Bytes file = testing_pictures::RandomIndices(32128, 256, 4);
	std::copy(start.begin(), start.end(), file.begin());
	return file;
}

// Near misses next to real pictures: each refused file resembles a supported format in its first
// bytes, its extension or its length, and the accepted ones show that the checks are not too
// strict.
TEST(Roster, TakesNothingElseForAPicture)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	struct Case {
		std::string what;
		Bytes file;
		const char* name;
		const char* addOn;   // null: refused
		// By content unless a row says otherwise, so just the files known by name have to state
		// their basis.
		identify_basis basis = B_IDENTIFIED_BY_CONTENT;
	};
	using stpictures::DegasResolution;
	// The damaged runs change the 40 bytes of one share by one: 0xD8 repeats 257 - 216 = 41 times
	// and 0xDA 257 - 218 = 39 times. Byte 34 + 2 * 5 = 44 controls share 5, the second plane of
	// the second line. Cutting to 1633 bytes leaves the last control byte without its data;
	// cutting to kLastRun, 1632, takes the control byte too.
	std::vector<Case> cases = {
		{"a Type 1 font as long as Debian's StandardSymbolsPS.pfb", Type1Font(31464),
			"StandardSymbolsPS.pfb", nullptr},
		{"a Type 1 font named as a Degas picture", Type1Font(20000), "font.pc2", nullptr},
		{"a pickle", Pickle(3000), "data.pickle", nullptr},
		{"a compressed Degas picture whose one run crosses a plane line",
			OneColourDegas([](Bytes& f) { f[34 + 2 * 5] = 0xD8; }), "x.pc1", nullptr},
		{"... whose last run passes the end of the last plane line",
			OneColourDegas([](Bytes& f) { f[kLastRun] = 0xD8; }), "x.pc1", nullptr},
		{"... whose runs stop a byte short of filling the image",
			OneColourDegas([](Bytes& f) { f[kLastRun] = 0xDA; }), "x.pc1", nullptr},
		{"... whose runs fill the image only past the file's end",
			OneColourDegas([](Bytes& f) { f.pop_back(); }), "x.pc1", nullptr},
		{"... with a control byte past the file's end",
			OneColourDegas([](Bytes& f) { f.resize(kLastRun); }), "x.pc1", nullptr},
		{"32128 bytes named .neo with a first word of 0x1234",
			NoiseStarting({0x12, 0x34, 0, 0}), "x.neo", nullptr},
		{"... with a first word of 0x8000", NoiseStarting({0x80, 0, 0, 0}), "x.neo", nullptr},
		{"... with a second word of 3", NoiseStarting({0, 0, 0, 3}), "x.neo", nullptr},
		{"... with a second word of 0x0100", NoiseStarting({0, 0, 1, 0}), "x.neo", nullptr},
		{"a one-colour compressed Degas picture", OneColourDegas(), "x.pc1", "Easel"},
		{"NEOchrome without its filename, resolution word 0", NamelessNeochrome(0),
			"x.neo", "Gesso", B_IDENTIFIED_BY_NAME},
		{"... resolution word 1", NamelessNeochrome(1), "x.neo", "Gesso",
			B_IDENTIFIED_BY_NAME},
		{"... resolution word 2", NamelessNeochrome(2), "x.neo", "Gesso",
			B_IDENTIFIED_BY_NAME},
	};
	// Three resolutions by three counts of no-ops give nine pictures. They have no name, so the
	// runs alone have to convince Easel.
	for (DegasResolution r : {DegasResolution::kLow, DegasResolution::kMedium,
			DegasResolution::kHigh}) {
		for (int noOps : {0, 1, 3}) {
			cases.push_back({"half-noise Degas, resolution " + std::to_string(int(r)) + ", "
				+ std::to_string(noOps) + " no-ops before every run", HalfNoiseDegas(r, noOps),
				nullptr, "Easel"});
		}
	}
	for (const auto& kind : AllKinds())
		cases.push_back({kind.name, kind.file, nullptr, kind.addOn.c_str()});
	for (const Case& c : cases) {
		// A file over the limit could be refused for its length alone and would prove nothing
		// about its content; the no-ops in particular make files longer.
		ASSERT_LE(c.file.size(), size_t(BTranslatorRoster::LargestSource())) << c.what;
		const Answer answer = Ask(roster, c.file, c.name);
		if (c.addOn == nullptr) {
			EXPECT_EQ(answer.status, B_NO_TRANSLATOR) << c.what << ": " << answer.addOn;
			continue;
		}
		EXPECT_EQ(answer.status, B_OK) << c.what;
		EXPECT_EQ(answer.addOn, c.addOn) << c.what;
		EXPECT_EQ(answer.basis, c.basis) << c.what;
	}
}

// A read that fails while a stream is identified, at any of the reads that
// any add-on's Identify or the name rule makes, is the answer: no add-on is
// chosen, not even one that had accepted before.
TEST(Roster, AReadThatFailsWhileIdentifyingIsTheAnswer)
{
	BTranslatorRoster roster;
	ASSERT_EQ(roster.AddTranslators(AddOnFolder().c_str()), B_OK);
	struct Candidate {
		std::string what;
		Bytes file;
		const char* name;
	};
	std::vector<Candidate> candidates;
	for (const auto& kind : AllKinds())
		candidates.push_back({kind.name, kind.file, nullptr});
	candidates.push_back({"NEOchrome without its filename", NamelessNeochrome(0), "x.neo"});
	candidates.push_back({"a Type 1 font", Type1Font(31464), "x.pc2"});
	// Two codes, because the stream's own error has to come back unchanged. Neither may be turned
	// into the other or into B_NO_TRANSLATOR, which would pass a broken stream off as a foreign
	// file.
	for (const status_t failure : {B_IO_ERROR, B_ERROR}) {
		for (const Candidate& c : candidates) {
			for (int32 t = 0; t < roster.CountTranslators(); t++) {
				const TranslatorAddOn& addOn = *roster.TranslatorAt(t);
				SCOPED_TRACE(c.what + " through " + BTranslatorRoster::ShortName(addOn));
				// An undisturbed run first, to count the reads. The loop below then repeats it on
				// a fresh stream for each of them: with 4 reads, four runs fail at read 1, 2, 3
				// and 4 in turn.
				ScriptedIO clean(c.file);
				translator_info info;
				const status_t verdict = addOn.Identify(&clean, nullptr, nullptr, &info, 0);
				// Either verdict will do, as an add-on also reads before it refuses. Any other
				// status would mean the undisturbed run itself had failed, and its count of reads
				// would be no guide.
				ASSERT_TRUE(verdict == B_OK || verdict == B_NO_TRANSLATOR);
				for (int read = 1; read <= clean.Reads(); read++) {
					ScriptedIO in(c.file);
					in.FailRead(read, failure);
					EXPECT_EQ(addOn.Identify(&in, nullptr, nullptr, &info, 0), failure)
						<< "read " << read << " of " << clean.Reads();
				}
			}
			SCOPED_TRACE(c.what + " through the roster");
			ScriptedIO clean(c.file);
			translator_choice choice;
			// Here the name counts: with x.neo the reads of the name rule are included, after
			// those of the add-ons.
			const status_t verdict = roster.Identify(&clean, c.name, &choice);
			ASSERT_TRUE(verdict == B_OK || verdict == B_NO_TRANSLATOR);
			for (int read = 1; read <= clean.Reads(); read++) {
				ScriptedIO in(c.file);
				in.FailRead(read, failure);
				// Fresh for each run, so a translator found in it afterwards can only come from
				// the failed call.
				translator_choice untouched;
				EXPECT_EQ(roster.Identify(&in, c.name, &untouched), failure)
					<< "read " << read << " of " << clean.Reads();
				EXPECT_EQ(untouched.translator, nullptr);
				EXPECT_EQ(in.Position(), 0);
			}
		}
	}
}

// A certain mark has to match in exactly one place of the whole table or nowhere, so a mark that
// also fits another format's file would show up as a wrong count.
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
		// The table has no count; a record of type 0 ends it.
		for (const translator_format_facts* f = BTranslatorRoster::FormatFacts(); f->type != 0;
				f++) {
			for (const translator_format_kind& kind : f->kinds) {
				if (kind.certain && kind.mark.Matches(file->data(), file->size()))
					matched++;
			}
		}
		// The label is compared whole, so "neo, no filename" is not "neo" and has to match no
		// mark. The spu files and all Degas kinds expect none either.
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
	// Case does not matter but the whole text does: a leading dot, a shortened or a lengthened
	// extension finds nothing, and neither do an empty or a null one.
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
		// A missing record becomes the word "none" on both sides, so null pointers never reach the
		// string comparison and a mismatch prints readable names.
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
		// The MIME type stands both in the roster's record and in the add-on's own list. They are
		// matched up by type code here, so changing one without the other fails.
		for (int32 i = 0; i < roster.CountTranslators(); i++) {
			for (const translation_format* format : roster.TranslatorAt(i)->InputFormats()) {
				if (format->type == f->type) {
					EXPECT_STREQ(format->MIME, f->mimeType) << f->key;
				}
			}
		}
		for (const translator_format_kind& kind : f->kinds)
			EXPECT_TRUE(f->HasExtension(kind.extension)) << kind.extension;
	}
	// A new format has to be counted here; this also catches a table that ends too early, for
	// which the loop above would pass with fewer checks.
	EXPECT_EQ(formats, 3);
}

TEST(RosterFacts, EveryPictureIsOfTheKindItsMarkSays)
{
	for (const auto& kind : AllKinds()) {
		const translator_format_facts* facts = BTranslatorRoster::FactsForExtension(
			kind.extension.c_str());
		ASSERT_NE(facts, nullptr) << kind.name;
		// KindOf gets just the bytes, so it has to tell pi1 from pc3 or spu from spc by content,
		// although the record was found by extension.
		const translator_format_kind* found = facts->KindOf(kind.file.data(), kind.file.size());
		ASSERT_NE(found, nullptr) << kind.name;
		EXPECT_EQ(found->extension, kind.extension) << kind.name;
	}
	// Too short for any mark: the format's first kind.
	const translator_format_facts* degas = BTranslatorRoster::FactsForExtension("pc3");
	// The record is looked up as pc3 and the answer is still pi1: the extension asked for does not
	// influence the kind.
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
	// The format is named for B_ERROR alone, and may be null. The read failures share the opening
	// "cannot read: ", with "stream error" for a code that has no words of its own, such as -77.
	for (const Case& c : cases)
		EXPECT_EQ(BTranslatorRoster::Reason(c.status, c.format), c.reason) << c.status;
}

class RosterFolders : public TemporaryFolderTest {
protected:
	void TearDown() override
	{
		// The variable belongs to the whole process and would change the default folders of later
		// tests. Done here, it is also removed when a failed ASSERT leaves a test early.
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
	// The temporary stream is closed at the end of this statement, so the file is complete before
	// a roster looks through the folder.
	std::ofstream(user / "README") << "not an add-on\n";

	BTranslatorRoster roster;
	// Two empty entries, the user's folder, one that does not exist, and the installed folder, in
	// that order.
	const std::string folders = "::" + user.string() + ":" + (fDir / "missing").string()
		+ ":" + AddOnFolder();
	// The missing folder decides the status but does not stop the search: the folder after it is
	// still read, which brings the count to 3.
	EXPECT_EQ(roster.AddTranslators(folders.c_str()), B_ENTRY_NOT_FOUND);
	ASSERT_EQ(roster.CountTranslators(), 3);
	EXPECT_EQ(roster.TranslatorAt(0)->Path(), (user / "Gesso").string());
	EXPECT_EQ(roster.FindTranslator("gesso"), roster.TranslatorAt(0));
	EXPECT_EQ(roster.TranslatorAt(3), nullptr);
	// One entry, for the README. Neither the missing folder nor the installed Gesso that gives way
	// to the user's is listed as a problem.
	ASSERT_EQ(roster.Problems().size(), 1u);
	EXPECT_NE(roster.Problems()[0].find("README"), std::string::npos);

	// The default folders: TRANSLATORS first, then the installed folder,
	// which for this build is the one beside the platform library.
	EXPECT_EQ(fs::canonical(BTranslatorRoster::InstalledFolder()),
		fs::canonical(AddOnFolder()));
	setenv(B_TRANSLATORS_ENVIRONMENT, user.c_str(), 1);
	BTranslatorRoster defaults;
	// The user's folder still holds the README, so a file that is no add-on does not make the call
	// fail.
	EXPECT_EQ(defaults.AddDefaultTranslators(), B_OK);
	ASSERT_EQ(defaults.CountTranslators(), 3);
	EXPECT_EQ(defaults.TranslatorAt(0)->Path(), (user / "Gesso").string());
	const Bytes& neochrome = AllKinds()[0].file;
	ASSERT_EQ(AllKinds()[0].addOn, "Gesso");
	ScriptedIO in(neochrome);
	translator_choice choice;
	ASSERT_EQ(defaults.Identify(&in, nullptr, &choice), B_OK);
	EXPECT_EQ(choice.translator, defaults.TranslatorAt(0));

	// Of two add-ons that accept with the same quality, the first added is
	// chosen: the user's own Gesso under another name stands in for the
	// installed one too.
	const fs::path other = fDir / "other add-ons";
	fs::create_directories(other);
	// Under a new file name the copy no longer clashes with the installed Gesso, so both are
	// loaded and the count below is 4 and not 3.
	fs::copy_file(AddOnFolder() + "/Gesso", other / "Gesso-test");
	const struct {
		std::string folders;
		const char* chosen;
	} orders[] = {
		{other.string() + ":" + AddOnFolder(), "Gesso-test"},
		{AddOnFolder() + ":" + other.string(), "Gesso"},
	};
	// The same two folders in both orders: the choice has to change with the order, which rules
	// out one made by name or by chance.
	for (const auto& order : orders) {
		BTranslatorRoster both;
		ASSERT_EQ(both.AddTranslators(order.folders.c_str()), B_OK);
		ASSERT_EQ(both.CountTranslators(), 4);
		ScriptedIO again(neochrome);
		ASSERT_EQ(both.Identify(&again, nullptr, &choice), B_OK);
		EXPECT_EQ(BTranslatorRoster::ShortName(*choice.translator), order.chosen)
			<< order.folders;
	}
}

}  // namespace
