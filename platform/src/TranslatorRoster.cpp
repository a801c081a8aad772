#include "TranslatorRoster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <strings.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <typeinfo>

#include "FormatFactsTable.h"
#if BE_PLATFORM_LINKED_IN
#include "LinkedInHost.h"
#endif

namespace {

// Whether the stream begins as one of the format's name rule marks say
// (B_OK; also when the format has none), read in one Read from its start:
// B_NO_TRANSLATOR when it does not, the Read's status when it fails.
status_t
BeginsWithNameRuleMark(BPositionIO* source, const translator_format_facts& facts)
{
	if (facts.nameRuleMarks.empty())
		return B_OK;
	size_t longest = 0;
	for (const translator_format_mark& mark : facts.nameRuleMarks)
		longest = std::max(longest, std::strlen(mark.bytes));
	std::vector<uint8> start(longest);
	source->Seek(0, SEEK_SET);
	const ssize_t got = source->Read(start.data(), longest);
	if (got < 0)
		return status_t(got);
	for (const translator_format_mark& mark : facts.nameRuleMarks) {
		if (mark.Matches(start.data(), size_t(got)))
			return B_OK;
	}
	return B_NO_TRANSLATOR;
}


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

// The entries of a colon-separated list of folders, the empty ones left out.
std::vector<std::string>
SplitFolders(const char* folders)
{
	std::vector<std::string> list;
	const std::string text = folders != nullptr ? folders : "";
	size_t start = 0;
	while (start <= text.size()) {
		size_t end = text.find(':', start);
		if (end == std::string::npos)
			end = text.size();
		if (end > start)
			list.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return list;
}


#if BE_PLATFORM_LINKED_IN
}  // namespace


std::string
CanonicalFolder(const std::string& path)
{
	// The "/." keeps the answer to folders.
	char name[PATH_MAX];
	if (::realpath((path + "/.").c_str(), name) == nullptr)
		return std::string();
	return std::string(name);
}


namespace {

// Whether the host's shared build would load another platform library than
// the one in `library`: one is loaded already (it would be taken whatever
// its folder; looked for among the loaded objects, since dlopen with
// RTLD_NOLOAD opens the file it finds to compare it), or a folder of
// LD_LIBRARY_PATH, which the loader searches before the RUNPATH, holds one.
// An empty entry there is the working folder.
bool
PlatformLibraryComesFirst(const std::string& library)
{
	const bool loaded = dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
		const char* slash = std::strrchr(info->dlpi_name, '/');
		return int(std::strcmp(slash != nullptr ? slash + 1 : info->dlpi_name,
			BE_PLATFORM_SONAME) == 0);
	}, nullptr) != 0;
	if (loaded)
		return true;
	const char* path = std::getenv("LD_LIBRARY_PATH");
	const std::string text = path != nullptr ? path : "";
	if (text.empty())
		return false;
	char ours[PATH_MAX];
	if (::realpath(library.c_str(), ours) == nullptr)
		return true;
	size_t start = 0;
	while (start <= text.size()) {
		const size_t end = std::min(text.find_first_of(":;", start), text.size());
		const std::string folder = end > start ? text.substr(start, end - start) : ".";
		struct stat st;
		if (::stat((folder + "/" BE_PLATFORM_SONAME).c_str(), &st) == 0) {
			char found[PATH_MAX];
			return ::realpath(folder.c_str(), found) == nullptr
				|| std::strcmp(found, ours) != 0;
		}
		start = end + 1;
	}
	return false;
}
#endif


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

// A bitmap stream that its add-on made wrong is the add-on's fault, not the
// picture's: the reason names the add-on.
std::string
BitmapStreamReason(const char* why, const translator_choice& choice)
{
	return std::string(why) + (choice.translator != nullptr
		? " (" + BTranslatorRoster::ShortName(*choice.translator) + ")" : std::string());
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
	for (const std::string& folder : SplitFolders(folders)) {
		if (AddFolder(folder) != B_OK)
			result = B_ENTRY_NOT_FOUND;
	}
	return result;
}


status_t
BTranslatorRoster::AddDefaultTranslators()
{
	return AddDefaultTranslators({});
}


status_t
BTranslatorRoster::AddDefaultTranslators(std::span<const translator_built_in* const> builtIns)
{
	// The user's folders may be missing; only the installed one must be
	// there.
	AddTranslators(std::getenv(B_TRANSLATORS_ENVIRONMENT));
	const std::string installed = InstalledFolder();
	if (installed.empty())
		return B_ENTRY_NOT_FOUND;
	return AddFolder(installed, builtIns, true, true);
}


status_t
BTranslatorRoster::AddBuiltInDefault(std::span<const translator_built_in* const> builtIns)
{
	const std::string library = LibraryFolder();
	if (library.empty())
		return B_NOT_ALLOWED;
#if BE_PLATFORM_LINKED_IN
	if (PlatformLibraryComesFirst(library))
		return B_NOT_ALLOWED;
#endif
	status_t status = B_OK;
	for (const std::string& folder : SplitFolders(std::getenv(B_TRANSLATORS_ENVIRONMENT))) {
		if (AddFolder(folder, {}, false) == B_NOT_ALLOWED) {
			status = B_NOT_ALLOWED;
			break;
		}
	}
	if (status == B_OK)
		status = AddFolder(library + "/translators", builtIns, false);
	if (status == B_NOT_ALLOWED) {
		fTranslators.clear();
		fProblems.clear();
	}
	return status;
}


std::unique_ptr<BTranslatorRoster>
BTranslatorRoster::NewHostDefault(std::span<const translator_built_in* const> builtIns)
{
	std::unique_ptr<BTranslatorRoster> roster(new BTranslatorRoster);
#if BE_PLATFORM_LINKED_IN
	if (roster->AddBuiltInDefault(builtIns) == B_NOT_ALLOWED)
		return nullptr;
#else
	roster->AddDefaultTranslators(builtIns);
#endif
	return roster;
}


std::string
BTranslatorRoster::InstalledFolder()
{
	const std::string library = LibraryFolder();
	return library.empty() ? library : library + "/translators";
}


std::string
BTranslatorRoster::LibraryFolder()
{
#if BE_PLATFORM_LINKED_IN
	return HostLibraryFolder();
#else
	Dl_info self;
	if (dladdr(reinterpret_cast<void*>(&BTranslatorRoster::LibraryFolder), &self) == 0
			|| self.dli_fname == nullptr)
		return std::string();
	char library[PATH_MAX];
	if (::realpath(self.dli_fname, library) == nullptr)
		return std::string();
	std::string folder = library;
	folder.erase(folder.rfind('/'));
	return folder;
#endif
}


status_t
BTranslatorRoster::AddFolder(const std::string& folder,
	std::span<const translator_built_in* const> builtIns, bool load, bool defer)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr)
		return B_ENTRY_NOT_FOUND;
	// The regular files, links to them included: the folder tells most
	// entries' types itself, and only the others are looked at.
	std::vector<std::string> files;
	while (const dirent* entry = ::readdir(dir)) {
		if (entry->d_name[0] == '.' || entry->d_type == DT_DIR)
			continue;
		struct stat st;
		if (entry->d_type == DT_REG || (::stat((folder + "/" + entry->d_name).c_str(), &st) == 0
				&& S_ISREG(st.st_mode)))
			files.push_back(entry->d_name);
	}
	::closedir(dir);
	std::sort(files.begin(), files.end());
	auto builtInOf = [&builtIns](const std::string& name) -> const translator_built_in* {
		for (const translator_built_in* builtIn : builtIns) {
			if (name == builtIn->fileName)
				return builtIn;
		}
		return nullptr;
	};
	auto recordOf = [](const std::string& name) -> const translator_format_facts* {
		for (const translator_format_facts* f = FormatFacts(); f->type != 0; f++) {
			if (f->addOn != nullptr && name == f->addOn)
				return f;
		}
		return nullptr;
	};
	// Waiting to be loaded changes nothing of what the roster answers only
	// when every file is one the build knows: any other is loaded now, as
	// all are then, so that its problems come in the order of the files.
	defer = defer && std::all_of(files.begin(), files.end(), [&](const std::string& name) {
		return builtInOf(name) != nullptr || recordOf(name) != nullptr;
	});
	for (const std::string& name : files) {
		const std::string path = folder + "/" + name;
		if (FindTranslator(name.c_str()) != nullptr)
			continue;
		if (const translator_built_in* builtIn = builtInOf(name)) {
			fTranslators.push_back(TranslatorAddOn::BuiltIn(path, *builtIn));
			continue;
		}
		if (defer) {
			fTranslators.push_back(TranslatorAddOn::Deferred(path, recordOf(name)));
			fProblems.push_back({std::string(), fTranslators.back().get()});
			continue;
		}
		if (!load)
			return B_NOT_ALLOWED;
		std::string error;
		std::unique_ptr<TranslatorAddOn> translator = TranslatorAddOn::Load(path, &error);
		if (translator)
			fTranslators.push_back(std::move(translator));
		else
			fProblems.push_back({error});
	}
	return B_OK;
}


int32
BTranslatorRoster::CountTranslators() const
{
	return int32(std::count_if(fTranslators.begin(), fTranslators.end(),
		[](const auto& translator) { return translator->Problem().empty(); }));
}


std::vector<const TranslatorAddOn*>
BTranslatorRoster::Entries() const
{
	std::vector<const TranslatorAddOn*> entries;
	for (const auto& translator : fTranslators)
		entries.push_back(translator.get());
	return entries;
}


std::vector<std::string>
BTranslatorRoster::Problems() const
{
	std::vector<std::string> lines;
	for (const Problem& problem : fProblems) {
		const std::string& line = problem.deferred != nullptr
			? problem.deferred->Problem() : problem.line;
		if (!line.empty())
			lines.push_back(line);
	}
	return lines;
}


const TranslatorAddOn*
BTranslatorRoster::TranslatorAt(int32 index) const
{
	if (index < 0)
		return nullptr;
	for (const auto& translator : fTranslators) {
		if (translator->Problem().empty() && index-- == 0)
			return translator.get();
	}
	return nullptr;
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
		if (Lower(ShortName(*translator)) == wanted && translator->Problem().empty())
			return translator.get();
	}
	return nullptr;
}


status_t
BTranslatorRoster::Identify(BPositionIO* source, const translator_hint& hint,
	translator_choice* outChoice) const
{
	// A source in memory can be looked at without a read, and no read of it
	// fails: the build's own add-ons whose records say they refuse it would
	// answer nothing else.
	const BMemoryIO* memory = typeid(*source) == typeid(BMemoryIO)
		? static_cast<const BMemoryIO*>(source) : nullptr;
	status_t result = B_NO_TRANSLATOR;
	translator_choice chosen;
	float best = -1;
	for (const auto& translator : fTranslators) {
		const translator_format_facts* record = translator->Record();
		if (memory != nullptr && record != nullptr
				&& !record->Admits(memory->Buffer(), memory->BufferLength()))
			continue;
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
		result = ChooseByName(source, hint.Facts(), &chosen);
	source->Seek(0, SEEK_SET);
	if (result == B_OK)
		*outChoice = chosen;
	return result;
}


status_t
BTranslatorRoster::ChooseByName(BPositionIO* source, const translator_format_facts* named,
	translator_choice* outChoice) const
{
	if (named == nullptr || named->fixedSizes.empty())
		return B_NO_TRANSLATOR;
	const TranslatorAddOn* reader = nullptr;
	int32 readers = 0;
	for (const auto& translator : fTranslators) {
		if (ReadsType(*translator, named->type)) {
			reader = translator.get();
			readers++;
		}
	}
	if (readers != 1)
		return B_NO_TRANSLATOR;
	const translation_format* format = InputFormat(*reader, named->type);
	const off_t size = source->Seek(0, SEEK_END);
	bool fits = false;
	for (off_t fixed : named->fixedSizes)
		fits = fits || size == fixed;
	if (!fits)
		return B_NO_TRANSLATOR;
	const status_t marked = BeginsWithNameRuleMark(source, *named);
	if (marked != B_OK)
		return marked;
	FillChoice(reader, *format, outChoice);
	outChoice->basis = B_IDENTIFIED_BY_NAME;
	outChoice->note = named->byNameNote;
	return B_OK;
}


const translator_format_facts*
BTranslatorRoster::DamagedFormat(BPositionIO* source) const
{
	// As many bytes as the longest certain mark asks for.
	size_t longest = 0;
	for (const translator_format_facts* f = FormatFacts(); f->type != 0; f++) {
		for (const translator_format_kind& kind : f->kinds) {
			if (kind.certain)
				longest = std::max(longest, std::strlen(kind.mark.bytes));
		}
	}
	std::vector<uint8> start(longest);
	source->Seek(0, SEEK_SET);
	size_t length = 0;
	while (length < longest) {
		const ssize_t got = source->Read(start.data() + length, longest - length);
		if (got <= 0)
			break;
		length += size_t(got);
	}
	source->Seek(0, SEEK_SET);
	for (const translator_format_facts* f = FormatFacts(); f->type != 0; f++) {
		for (const translator_format_kind& kind : f->kinds) {
			if (kind.certain && kind.mark.Matches(start.data(), length) && Reads(*f))
				return f;
		}
	}
	return nullptr;
}


bool
BTranslatorRoster::Reads(const translator_format_facts& facts) const
{
	for (const auto& translator : fTranslators) {
		if (ReadsType(*translator, facts.type))
			return true;
	}
	return false;
}


bool
BTranslatorRoster::ReadsType(const TranslatorAddOn& translator, type_code type)
{
	if (translator.Record() != nullptr && translator.Record()->type != type)
		return false;
	return InputFormat(translator, type) != nullptr;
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
	const translator_format_facts* format = FactsFor(choice.info.type);
	if (!catcher.Complete()) {
		// Failed before its header was out: the picture is damaged (or the
		// source unreadable), not just too big for the catcher.
		const status_t failure = status != B_OK ? status : B_BAD_VALUE;
		*outReason = failure == B_BAD_VALUE
			? BitmapStreamReason("bitmap stream shorter than its header", choice)
			: Reason(failure, format);
		return failure;
	}
	const char* why = nullptr;
	if (ParseBitmapHeader(catcher.Header(), out, nullptr, &why) != B_OK) {
		*outReason = BitmapStreamReason(why, choice);
		return B_BAD_VALUE;
	}
	return B_OK;
}


status_t
BTranslatorRoster::TranslatePicture(BPositionIO* source, const translator_hint& hint,
	BMallocIO* stream, translated_picture* outPicture, std::string* outReason,
	translator_choice* outChoice) const
{
	translator_choice choice;
	status_t status = Identify(source, hint, &choice);
	if (status == B_NO_TRANSLATOR) {
		const translator_format_facts* damaged = DamagedFormat(source);
		status = damaged != nullptr ? B_ERROR : B_NO_TRANSLATOR;
		*outReason = Reason(status, damaged);
		return status;
	}
	if (status != B_OK) {
		*outReason = Reason(status, nullptr);
		return status;
	}
	status = TranslatePicture(source, choice, stream, outPicture, outReason);
	if (status == B_OK && outChoice != nullptr)
		*outChoice = choice;
	return status;
}


status_t
BTranslatorRoster::TranslatePicture(BPositionIO* source, const translator_choice& choice,
	BMallocIO* stream, translated_picture* outPicture, std::string* outReason) const
{
	// A stream with room for the largest picture of the format takes it
	// without growing, and the add-ons that make their pixels in the
	// output's room when it has it (Easel) make them there. The room is
	// address space until written; without it the stream grows.
	const translator_format_facts* format = FactsFor(choice.info.type);
	if (format != nullptr && stream->BufferLength() == 0) {
		stream->Reserve(kTranslatorBitmapHeaderSize + size_t(format->largestPicture.width)
			* size_t(format->largestPicture.height) * 4);
	}
	status_t status = Translate(source, choice, stream);
	if (status != B_OK) {
		*outReason = Reason(status, format);
		return status;
	}
	const char* why = nullptr;
	status = ParseBitmapStream(stream->Buffer(), stream->BufferLength(), outPicture, &why);
	if (status != B_OK) {
		*outReason = BitmapStreamReason(why, choice);
		return status;
	}
	return B_OK;
}


std::string
BTranslatorRoster::Reason(status_t status, const translator_format_facts* format)
{
	switch (status) {
		case B_NO_TRANSLATOR:
			return "not a picture any add-on reads";
		case B_ERROR:
			return format != nullptr
				? std::string("damaged or truncated ") + format->name + " picture"
				: StatusReason(B_ERROR);
		case B_NO_MEMORY:
		case B_BAD_VALUE:
		case B_DEVICE_FULL:
			return StatusReason(status);
		default:
			// Everything else comes from the source: the add-ons and the
			// roster write only to memory.
			return std::string("cannot read: ") + StatusReason(status);
	}
}


const translator_format_facts*
BTranslatorRoster::FormatFacts()
{
	return kTranslatorFormatFacts;
}


const translator_format_facts*
BTranslatorRoster::FactsFor(type_code type)
{
	for (const translator_format_facts* facts = FormatFacts(); facts->type != 0; facts++) {
		if (facts->type == type)
			return facts;
	}
	return nullptr;
}


const translator_format_facts*
BTranslatorRoster::FactsForExtension(const char* extension)
{
	if (extension == nullptr)
		return nullptr;
	for (const translator_format_facts* facts = FormatFacts(); facts->type != 0; facts++) {
		if (facts->HasExtension(extension))
			return facts;
	}
	return nullptr;
}


const translator_format_facts*
BTranslatorRoster::FactsForMimeType(const char* type)
{
	if (type == nullptr)
		return nullptr;
	for (const translator_format_facts* facts = FormatFacts(); facts->type != 0; facts++) {
		if (strcasecmp(facts->mimeType, type) == 0)
			return facts;
	}
	return nullptr;
}


off_t
BTranslatorRoster::LargestSource()
{
	off_t largest = 0;
	for (const translator_format_facts* facts = FormatFacts(); facts->type != 0; facts++)
		largest = std::max(largest, facts->largestFile);
	return largest;
}


bool
translator_format_mark::Matches(const void* start, size_t length) const
{
	if (bytes == nullptr)
		return false;
	const uint8* data = static_cast<const uint8*>(start);
	const size_t size = std::strlen(bytes);
	if (length < size)
		return false;
	for (size_t i = 0; i < size; i++) {
		const bool holds = mask[i] == 'x' || (mask[i] == 'z' && data[i] == 0)
			|| (mask[i] == ' ' && data[i] == uint8(bytes[i]));
		if (!holds)
			return false;
	}
	return true;
}


bool
translator_format_facts::HasExtension(const char* extension) const
{
	for (const translator_format_kind& kind : kinds) {
		if (strcasecmp(kind.extension, extension) == 0)
			return true;
	}
	return false;
}


const translator_format_kind*
translator_format_facts::KindOf(const void* start, size_t length) const
{
	for (const translator_format_kind& kind : kinds) {
		if (kind.mark.Matches(start, length))
			return &kind;
	}
	return kinds.empty() ? nullptr : &kinds.front();
}


bool
translator_format_facts::Admits(const void* start, size_t length) const
{
	if (!onlyItsKinds)
		return true;
	for (const translator_format_kind& kind : kinds) {
		const bool sized = kind.longest == 0
			|| (off_t(length) >= kind.shortest && off_t(length) <= kind.longest);
		if (sized && kind.mark.Matches(start, length))
			return true;
	}
	return false;
}


const translator_format_facts*
translator_hint::Facts() const
{
	if (text == nullptr)
		return nullptr;
	switch (kind) {
		case B_HINT_FILE_NAME: {
			const std::string extension = ExtensionOf(text);
			return extension.empty() ? nullptr
				: BTranslatorRoster::FactsForExtension(extension.c_str());
		}
		case B_HINT_EXTENSION:
			return BTranslatorRoster::FactsForExtension(text);
		case B_HINT_MIME_TYPE:
			return BTranslatorRoster::FactsForMimeType(text);
		case B_HINT_NONE:
			break;
	}
	return nullptr;
}
