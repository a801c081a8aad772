#include "TranslatorRoster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// What the add-ons' identity data does not say. NEOchrome is the one format
// without a mark: Gesso's test wants the '.' of the 8.3 name that NEOchrome
// keeps at offset 36, and about a third of real files have that field empty.
// Every NEOchrome file is 32128 bytes long and holds 0 in its first word
// (the flags) and 0, 1 or 2 in its second (the resolution), so a file of
// that size and that start named .neo is one.
//
// The longest files an add-on reads: a NEOchrome file is 32128 bytes; a
// Degas file at most 32896 (Easel refuses longer compressed ones); an
// uncompressed Spectrum file 51104, a compressed one at most 83116: its 12
// header bytes, four planes of at most 8000 data bytes coded in the costliest
// way (a literal run of one byte each, two bytes a data byte), and 199 lines
// of three palettes of a mask and 15 colour words (19104 bytes). Whatever
// follows is never read.
constexpr off_t kSpectrumCompressedLongest = 12 + 4 * 8000 * 2 + 199 * 3 * (2 + 15 * 2);
static_assert(kSpectrumCompressedLongest == 83116);

//
// The marks: a NEOchrome file begins with four zero bytes (flags and
// resolution) and, when its writer filled the filename field, holds its dot
// at offset 44; a compressed Spectrum file begins "SP", a zero word and two
// length fields below 65536. Degas files and uncompressed Spectrum files have
// nothing that other files lack.
const translator_format_facts kFormatFacts[] = {
	{MakeTypeCode("-neo"), {"neo", nullptr},
		{{"xxxx" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" ".",
			"zzzz" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" " "}, {nullptr, nullptr}},
		{32128, 0}, {"xxxx", "zzz2"}, 32128, "its filename field is empty"},
	{MakeTypeCode("degE"), {"pi1", "pi2", "pi3", "pc1", "pc2", "pc3", nullptr},
		{{nullptr, nullptr}, {nullptr, nullptr}}, {0, 0}, {nullptr, nullptr}, 32896,
		nullptr},
	{MakeTypeCode("-sp?"), {"spu", "spc", nullptr},
		{{"SPxxxxxxxx", "  zzzzxxzz"}, {nullptr, nullptr}}, {0, 0}, {nullptr, nullptr},
		kSpectrumCompressedLongest, nullptr},
	{0, {nullptr}, {{nullptr, nullptr}, {nullptr, nullptr}}, {0, 0}, {nullptr, nullptr}, 0,
		nullptr},
};

std::string
Lower(std::string text)
{
	for (char& c : text)
		c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	return text;
}

// The extension of a path's last component, lower case, without its dot;
// empty for none. A leading dot (a hidden file's) does not start one.
std::string
ExtensionOf(const char* path)
{
	const char* slash = std::strrchr(path, '/');
	const char* base = slash != nullptr ? slash + 1 : path;
	const char* dot = std::strrchr(base, '.');
	if (dot == nullptr || dot == base)
		return std::string();
	return Lower(dot + 1);
}

// Whether `source` begins with `mark` (translator_format_mark; a null
// `bytes` is no mark, which every stream has): B_OK, B_NO_TRANSLATOR, or the
// status of the one Read of the mark's bytes when it fails.
status_t
BeginsWithMark(BPositionIO* source, const translator_format_mark& mark)
{
	if (mark.bytes == nullptr)
		return B_OK;
	const size_t length = std::strlen(mark.bytes);
	std::vector<uint8> start(length);
	source->Seek(0, SEEK_SET);
	const ssize_t got = source->Read(start.data(), length);
	if (got < 0)
		return status_t(got);
	if (size_t(got) != length)
		return B_NO_TRANSLATOR;
	for (size_t i = 0; i < length; i++) {
		const char m = mark.mask[i];
		const bool holds = m == 'x' || (m == 'z' && start[i] == 0)
			|| (m == ' ' && start[i] == uint8(mark.bytes[i]))
			|| (m >= '0' && m <= '9' && start[i] <= m - '0');
		if (!holds)
			return B_NO_TRANSLATOR;
	}
	return B_OK;
}

const translation_format*
InputFormat(const TranslatorAddOn& translator, type_code type)
{
	for (const translation_format* format : translator.InputFormats()) {
		if (format->type == type)
			return format;
	}
	return nullptr;
}

void
FillChoice(const TranslatorAddOn* translator, const translation_format& format,
	translator_choice* outChoice)
{
	translator_choice choice;
	choice.translator = translator;
	choice.info.type = format.type;
	choice.info.translator = 0;
	choice.info.group = format.group;
	choice.info.quality = format.quality;
	choice.info.capability = format.capability;
	// The record's strings end within their arrays; the copies end in a NUL
	// whatever the add-on put there.
	std::memcpy(choice.info.name, format.name,
		strnlen(format.name, sizeof choice.info.name - 1));
	std::memcpy(choice.info.MIME, format.MIME,
		strnlen(format.MIME, sizeof choice.info.MIME - 1));
	*outChoice = choice;
}

// The number of pixels from one edge to the other, both inclusive, by the
// stream's one rule (TranslatorFormats.h). Zero when the edges give no
// believable count.
int32
Extent(float nearEdge, float farEdge)
{
	int32 count = 0;
	if (TranslatorBitmapSpan(nearEdge, farEdge, &count) != B_OK || count < 1
		|| count > B_MAX_PICTURE_DIMENSION)
		return 0;
	return count;
}

}  // namespace


status_t
ParseBitmapHeader(const void* header, translated_picture* out, size_t* outDataSize,
	const char** outReason)
{
	const TranslatorBitmap bitmap = UnpackTranslatorBitmap(static_cast<const uint8*>(header));
	auto fail = [outReason](const char* why) {
		*outReason = why;
		return B_BAD_VALUE;
	};
	if (bitmap.magic != B_TRANSLATOR_BITMAP)
		return fail("bitmap stream without its magic");
	const int32 width = Extent(bitmap.bounds.left, bitmap.bounds.right);
	const int32 height = Extent(bitmap.bounds.top, bitmap.bounds.bottom);
	if (width == 0 || height == 0)
		return fail("bitmap stream with impossible bounds");
	if (bitmap.colors != B_RGB32)
		return fail("bitmap stream in a colour space other than RGB32");
	const uint32 rowBytes = bitmap.rowBytes;
	if (rowBytes < uint32(width) * 4)
		return fail("bitmap stream rows shorter than the picture is wide");
	const uint64 dataSize = bitmap.dataSize;
	if (dataSize != uint64(rowBytes) * uint64(height))
		return fail("bitmap stream data size does not match its rows");
	out->width = width;
	out->height = height;
	out->rowBytes = rowBytes;
	out->pixels = nullptr;
	if (outDataSize != nullptr)
		*outDataSize = size_t(dataSize);
	return B_OK;
}


status_t
ParseBitmapStream(const void* stream, size_t length, translated_picture* out,
	const char** outReason)
{
	const uint8* data = static_cast<const uint8*>(stream);
	if (length < kTranslatorBitmapHeaderSize) {
		*outReason = "bitmap stream shorter than its header";
		return B_BAD_VALUE;
	}
	translated_picture picture;
	size_t dataSize = 0;
	const status_t status = ParseBitmapHeader(data, &picture, &dataSize, outReason);
	if (status != B_OK)
		return status;
	if (length - kTranslatorBitmapHeaderSize != dataSize) {
		*outReason = length - kTranslatorBitmapHeaderSize < dataSize
			? "bitmap stream shorter than its data size"
			: "bitmap stream longer than its data size";
		return B_BAD_VALUE;
	}
	picture.pixels = data + kTranslatorBitmapHeaderSize;
	*out = picture;
	return B_OK;
}


BTranslatorRoster::~BTranslatorRoster() = default;


const BTranslatorRoster*
BTranslatorRoster::Default()
{
	// Made once and kept for the life of the process: the add-ons stay
	// loaded while any thread may still call them, up to exit.
	static const BTranslatorRoster* const roster = [] {
		BTranslatorRoster* made = new BTranslatorRoster;
		made->AddDefaultTranslators();
		return made;
	}();
	return roster;
}


status_t
BTranslatorRoster::AddTranslators(const char* folders)
{
	status_t result = B_OK;
	const std::string list = folders != nullptr ? folders : "";
	size_t start = 0;
	while (start <= list.size()) {
		size_t end = list.find(':', start);
		if (end == std::string::npos)
			end = list.size();
		const std::string folder = list.substr(start, end - start);
		if (!folder.empty() && AddFolder(folder) != B_OK)
			result = B_ENTRY_NOT_FOUND;
		start = end + 1;
	}
	return result;
}


status_t
BTranslatorRoster::AddDefaultTranslators()
{
	// The user's folders may be missing; only the installed one must be
	// there.
	AddTranslators(std::getenv(B_TRANSLATORS_ENVIRONMENT));
	const std::string installed = InstalledFolder();
	if (installed.empty())
		return B_ENTRY_NOT_FOUND;
	return AddFolder(installed);
}


std::string
BTranslatorRoster::InstalledFolder()
{
	Dl_info self;
	if (dladdr(reinterpret_cast<void*>(&BTranslatorRoster::InstalledFolder), &self) == 0
			|| self.dli_fname == nullptr)
		return std::string();
	char library[PATH_MAX];
	if (::realpath(self.dli_fname, library) == nullptr)
		return std::string();
	std::string folder = library;
	folder.erase(folder.rfind('/'));
	return folder + "/translators";
}


status_t
BTranslatorRoster::AddFolder(const std::string& folder)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr)
		return B_ENTRY_NOT_FOUND;
	std::vector<std::string> names;
	while (const dirent* entry = ::readdir(dir)) {
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	::closedir(dir);
	std::sort(names.begin(), names.end());
	for (const std::string& name : names) {
		const std::string path = folder + "/" + name;
		struct stat st;
		if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		if (FindTranslator(name.c_str()) != nullptr)
			continue;
		std::string error;
		std::unique_ptr<TranslatorAddOn> translator = TranslatorAddOn::Load(path, &error);
		if (translator)
			fTranslators.push_back(std::move(translator));
		else
			fProblems.push_back(error);
	}
	return B_OK;
}


const TranslatorAddOn*
BTranslatorRoster::TranslatorAt(int32 index) const
{
	if (index < 0 || index >= CountTranslators())
		return nullptr;
	return fTranslators[size_t(index)].get();
}


std::string
BTranslatorRoster::ShortName(const TranslatorAddOn& translator)
{
	const std::string& path = translator.Path();
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}


const TranslatorAddOn*
BTranslatorRoster::FindTranslator(const char* name) const
{
	const std::string wanted = Lower(name != nullptr ? name : "");
	for (const auto& translator : fTranslators) {
		if (Lower(ShortName(*translator)) == wanted)
			return translator.get();
	}
	return nullptr;
}


status_t
BTranslatorRoster::Identify(BPositionIO* source, const char* fileName,
	translator_choice* outChoice) const
{
	status_t result = B_NO_TRANSLATOR;
	translator_choice chosen;
	float best = -1;
	for (const auto& translator : fTranslators) {
		translator_info info;
		source->Seek(0, SEEK_SET);
		const status_t status = translator->Identify(source, nullptr, nullptr, &info,
			B_TRANSLATOR_BITMAP);
		if (status == B_OK) {
			const float score = info.quality * info.capability;
			if (score > best) {
				best = score;
				chosen.translator = translator.get();
				chosen.info = info;
				result = B_OK;
			}
		} else if (status != B_NO_TRANSLATOR) {
			// A stream that failed one add-on's reading is no ground for
			// choosing another: the one that failed may have been its reader.
			result = status;
			break;
		}
	}
	if (result == B_NO_TRANSLATOR)
		result = ChooseByName(source, fileName, &chosen);
	source->Seek(0, SEEK_SET);
	if (result == B_OK)
		*outChoice = chosen;
	return result;
}


status_t
BTranslatorRoster::ChooseByName(BPositionIO* source, const char* fileName,
	translator_choice* outChoice) const
{
	if (fileName == nullptr)
		return B_NO_TRANSLATOR;
	const std::string extension = ExtensionOf(fileName);
	if (extension.empty())
		return B_NO_TRANSLATOR;
	for (const translator_format_facts* facts = FormatFacts(); facts->type != 0; facts++) {
		if (facts->fixedSizes[0] == 0)
			continue;
		bool named = false;
		for (const char* const* e = facts->extensions; *e != nullptr; e++)
			named = named || extension == *e;
		if (!named)
			continue;

		const TranslatorAddOn* reader = nullptr;
		const translation_format* format = nullptr;
		int32 readers = 0;
		for (const auto& translator : fTranslators) {
			if (const translation_format* f = InputFormat(*translator, facts->type)) {
				reader = translator.get();
				format = f;
				readers++;
			}
		}
		if (readers != 1)
			return B_NO_TRANSLATOR;
		const off_t size = source->Seek(0, SEEK_END);
		bool fits = false;
		for (off_t fixed : facts->fixedSizes)
			fits = fits || (fixed != 0 && size == fixed);
		if (!fits)
			return B_NO_TRANSLATOR;
		const status_t marked = BeginsWithMark(source, facts->byNameMark);
		if (marked != B_OK)
			return marked;
		FillChoice(reader, *format, outChoice);
		outChoice->basis = B_IDENTIFIED_BY_NAME;
		outChoice->note = facts->byNameNote;
		return B_OK;
	}
	return B_NO_TRANSLATOR;
}


status_t
BTranslatorRoster::ChoiceFor(const TranslatorAddOn* translator, translator_choice* outChoice)
{
	if (translator == nullptr || translator->InputFormats().empty())
		return B_NO_TRANSLATOR;
	FillChoice(translator, *translator->InputFormats()[0], outChoice);
	return B_OK;
}


status_t
BTranslatorRoster::Translate(BPositionIO* source, const translator_choice& choice,
	BPositionIO* destination) const
{
	if (choice.translator == nullptr)
		return B_NO_TRANSLATOR;
	source->Seek(0, SEEK_SET);
	return choice.translator->Translate(source, &choice.info, nullptr, B_TRANSLATOR_BITMAP,
		destination);
}


namespace {

// Takes the first kTranslatorBitmapHeaderSize bytes written to it and
// refuses every byte after them, so that a translation stops as soon as its
// header is out.
class HeaderCatcher : public BPositionIO {
public:
	ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
	ssize_t Write(const void* buffer, size_t size) override
	{
		const size_t room = kTranslatorBitmapHeaderSize - fLength;
		if (room == 0)
			return B_NOT_ALLOWED;
		const size_t taken = size < room ? size : room;
		std::memcpy(fHeader + fLength, buffer, taken);
		fLength += taken;
		return ssize_t(taken);
	}
	off_t Seek(off_t, uint32) override { return B_NOT_ALLOWED; }
	off_t Position() const override { return off_t(fLength); }

	bool Complete() const { return fLength == kTranslatorBitmapHeaderSize; }
	const uint8* Header() const { return fHeader; }

private:
	uint8 fHeader[kTranslatorBitmapHeaderSize];
	size_t fLength = 0;
};

}  // namespace


status_t
BTranslatorRoster::TranslateHeader(BPositionIO* source, const translator_choice& choice,
	translated_picture* out, std::string* outReason) const
{
	HeaderCatcher catcher;
	const status_t status = Translate(source, choice, &catcher);
	const std::string by = choice.translator != nullptr
		? " (" + ShortName(*choice.translator) + ")" : std::string();
	if (!catcher.Complete()) {
		// Failed before its header was out: the picture is damaged (or the
		// source unreadable), not just too big for the catcher.
		const status_t failure = status != B_OK ? status : B_BAD_VALUE;
		*outReason = (failure == B_BAD_VALUE ? "bitmap stream shorter than its header"
			: StatusReason(failure)) + by;
		return failure;
	}
	const char* why = nullptr;
	if (ParseBitmapHeader(catcher.Header(), out, nullptr, &why) != B_OK) {
		*outReason = why + by;
		return B_BAD_VALUE;
	}
	return B_OK;
}


status_t
BTranslatorRoster::TranslatePicture(BPositionIO* source, const char* fileName,
	BMallocIO* stream, translated_picture* outPicture, std::string* outReason,
	translator_choice* outChoice) const
{
	translator_choice choice;
	status_t status = Identify(source, fileName, &choice);
	if (status == B_NO_TRANSLATOR) {
		*outReason = "not a picture any add-on reads";
		return status;
	}
	if (status != B_OK) {
		*outReason = std::string("cannot read: ") + StatusReason(status);
		return status;
	}
	status = Translate(source, choice, stream);
	const std::string by = " (" + ShortName(*choice.translator) + ")";
	if (status != B_OK) {
		*outReason = StatusReason(status) + by;
		return status;
	}
	const char* why = nullptr;
	status = ParseBitmapStream(stream->Buffer(), stream->BufferLength(), outPicture, &why);
	if (status != B_OK) {
		*outReason = why + by;
		return status;
	}
	if (outChoice != nullptr)
		*outChoice = choice;
	return B_OK;
}


const translator_format_facts*
BTranslatorRoster::FormatFacts()
{
	return kFormatFacts;
}


const translator_format_facts*
BTranslatorRoster::FactsFor(type_code type)
{
	for (const translator_format_facts* facts = kFormatFacts; facts->type != 0; facts++) {
		if (facts->type == type)
			return facts;
	}
	return nullptr;
}


off_t
BTranslatorRoster::LargestSource()
{
	off_t largest = 0;
	for (const translator_format_facts* facts = kFormatFacts; facts->type != 0; facts++)
		largest = std::max(largest, facts->largestFile);
	return largest;
}
