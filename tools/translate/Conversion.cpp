#include "Conversion.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <DataIO.h>

#include "Files.h"
#include "ImageFiles.h"
#include "OutputFile.h"
#include "Picture.h"

namespace host {

namespace {

// Room for the largest ST picture's bitmap stream (640 × 400), so that the
// common case never reallocates.
constexpr size_t kStreamReserve = 32 + 640 * 400 * 4;
// Room for most encoded files: the PNG of a palette picture is a few
// kilobytes, of a Spectrum 512 picture up to about 200.
constexpr size_t kEncodedReserve = 64 * 1024;

struct KindName {
	OutputKind kind;
	const char* name;
};
constexpr KindName kKinds[] = {
	{OutputKind::kPng, "png"},
	{OutputKind::kPpm, "ppm"},
	{OutputKind::kBits, "bits"},
};

std::string Lower(std::string s)
{
	for (char& c : s)
		c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
	return s;
}

// The extension of a file name without its dot, or empty. A leading dot
// (a hidden file's) does not start an extension.
std::string Extension(const std::string& name)
{
	const size_t dot = name.rfind('.');
	if (dot == std::string::npos || dot == 0)
		return std::string();
	return name.substr(dot + 1);
}

std::string Stem(const std::string& name)
{
	const size_t dot = name.rfind('.');
	if (dot == std::string::npos || dot == 0)
		return name;
	return name.substr(0, dot);
}

std::string Reason(status_t status)
{
	return StatusReason(status);
}

// An opened input: a file, or the bytes read from standard input.
struct Source {
	std::unique_ptr<BPositionIO> stream;
	const char* fileName = nullptr;  // for the roster's name rule
	struct stat identity{};
};

status_t OpenSource(const std::string& input, const StandardInput* standardInput,
	Source* source, std::string* reason)
{
	if (input == kStandardInputName && standardInput != nullptr) {
		const std::span<const uint8> bytes = standardInput->bytes.Bytes();
		source->stream.reset(new (std::nothrow) BMemoryIO(static_cast<const void*>(bytes.data()),
			bytes.size()));
		if (!source->stream) {
			*reason = Reason(B_NO_MEMORY);
			return B_NO_MEMORY;
		}
		source->identity = standardInput->identity;
		if (!standardInput->name.empty())
			source->fileName = standardInput->name.c_str();
		return B_OK;
	}
	std::unique_ptr<BFile> file;
	const status_t status = OpenInput(input, &file, reason, &source->identity);
	if (status != B_OK)
		return status;
	source->stream = std::move(file);
	source->fileName = input.c_str();
	return B_OK;
}

// The output file or standard output as a stream, for a writer that
// writes its file in pieces. The first failure is kept as an errno and
// every Write after it fails.
class OutputSink : public BPositionIO {
public:
	// `file` null: standard output.
	explicit OutputSink(TemporaryOutput* file) : fFile(file) {}

	ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
	ssize_t Write(const void* buffer, size_t size) override
	{
		if (fError == 0)
			fError = fFile != nullptr ? fFile->Write(buffer, size)
				: WriteToStandardOutput(buffer, size);
		if (fError != 0)
			return B_IO_ERROR;
		fPosition += off_t(size);
		return ssize_t(size);
	}
	off_t Seek(off_t, uint32) override { return B_NOT_ALLOWED; }
	off_t Position() const override { return fPosition; }

	int Error() const { return fError; }

private:
	TemporaryOutput* fFile;
	int fError = 0;
	off_t fPosition = 0;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
	return a.st_ino != 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why no add-on read the input: the roster's reason. Standard input has no
// name for the roster's name rule: where its size is one that a format
// without a mark always has, the reason says how to give it one.
std::string NotAPictureReason(const std::string& input, const StandardInput* standardInput)
{
	std::string reason = BTranslatorRoster::Reason(B_NO_TRANSLATOR, nullptr);
	if (input != kStandardInputName || standardInput == nullptr
		|| !standardInput->name.empty())
		return reason;
	const off_t size = off_t(standardInput->bytes.Bytes().size());
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		for (off_t fixed : facts->fixedSizes) {
			if (fixed != 0 && size == fixed && !facts->kinds.empty()) {
				const std::string extension = facts->kinds.front().extension;
				return reason + " (standard input has no name to judge it by: if it is a ."
					+ extension + " file, --name NAME." + extension + " says so)";
			}
		}
	}
	return reason;
}

// The name an existing output records as its source (see ImageFiles.h):
// true when it records one.
bool RecordedSource(const std::string& path, std::string* name)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0)
		return false;
	uint8 head[kSourceRecordReach];
	size_t length = 0;
	while (length < sizeof head) {
		const ssize_t n = ::read(fd, head + length, sizeof head - length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		length += size_t(n);
	}
	::close(fd);
	return FindSourceRecord(head, length, name);
}

}  // namespace


const char*
OutputExtension(OutputKind kind)
{
	for (const KindName& k : kKinds) {
		if (k.kind == kind)
			return k.name;
	}
	return "png";
}


bool
ParseOutputKind(const std::string& name, OutputKind* kind)
{
	for (const KindName& k : kKinds) {
		if (Lower(name) == k.name) {
			*kind = k.kind;
			return true;
		}
	}
	return false;
}


OutputKind
OutputKindForName(const std::string& path)
{
	const std::string extension = Lower(Extension(BaseName(path)));
	if (extension == "pnm")
		return OutputKind::kPpm;
	OutputKind kind = OutputKind::kPng;
	ParseOutputKind(extension, &kind);
	return kind;
}


bool
IsOutputName(const std::string& path)
{
	const std::string extension = Lower(Extension(BaseName(path)));
	OutputKind kind;
	return extension.empty() || extension == "pnm" || ParseOutputKind(extension, &kind);
}


std::string
OutputNameFor(const std::string& input, OutputKind kind)
{
	return OutputStem(input) + "." + OutputExtension(kind);
}


std::string
OutputStem(const std::string& input)
{
	return Stem(BaseName(input));
}


Identification
IdentifyFile(const BTranslatorRoster& roster, const std::string& input,
	const StandardInput* standardInput)
{
	Identification result;
	Source source;
	result.status = OpenSource(input, standardInput, &source, &result.reason);
	if (result.status != B_OK)
		return result;
	result.status = roster.Identify(source.stream.get(), source.fileName, &result.choice);
	if (result.status == B_NO_TRANSLATOR)
		result.reason = NotAPictureReason(input, standardInput);
	else if (result.status != B_OK)
		result.reason = BTranslatorRoster::Reason(result.status, nullptr);
	return result;
}


bool
HasPictureExtension(const std::string& path)
{
	const std::string extension = Extension(BaseName(path));
	return !extension.empty()
		&& BTranslatorRoster::FactsForExtension(extension.c_str()) != nullptr;
}


ConversionResult
Convert(const BTranslatorRoster& roster, const std::string& input, const std::string& output,
	const ConversionOptions& options)
{
	ConversionResult result;
	auto fail = [&result](std::string reason) {
		result.fate = Fate::kFailed;
		result.outcome = Outcome::Failure(std::move(reason));
		return result;
	};
	auto skip = [&result, &output]() {
		result.fate = Fate::kSkipped;
		result.outcome = Outcome::Failure(Printable(output) + " exists (--force replaces it)");
		return result;
	};

	Source source;
	std::string reason;
	if (OpenSource(input, options.standardInput, &source, &reason) != B_OK)
		return fail(reason);

	OutputTarget there;
	if (!options.toStandardOutput
		&& (options.folders == nullptr || options.folders->MayHold(output))) {
		const int error = LookAtOutput(output, &there);
		if (error != 0)
			return fail("cannot look at " + Printable(output) + ": " + ErrnoReason(error));
	}
	// Replacing means renaming over it: never over a folder, a device, a
	// link to one, or anything else that is not a plain file or a link to
	// one, whatever the options say.
	if (there.kind == OutputTarget::kOther)
		return fail(Printable(output) + " " + there.reason);
	const std::string sourceName = options.recordSources && input != kStandardInputName
		? BaseName(input) : std::string();
	// An existing output is kept unless it is to be replaced; it is no
	// output of this input where it says it is another's, which fails this
	// input only if it is a picture.
	std::string otherSource;
	auto another = [&]() {
		return fail(Printable(output) + " is the output of " + Printable(otherSource)
			+ ", not of this input (--force replaces it)");
	};
	auto keeps = [&]() {
		return sourceName.empty() || !RecordedSource(output, &otherSource)
			|| otherSource == sourceName;
	};
	if (there.kind == OutputTarget::kFile) {
		// Through any name or link: replacing an input would destroy it.
		if (SameFile(source.identity, there.target))
			return fail(Printable(output) + " is the input itself; it is not replaced");
		if (options.inputs != nullptr
			&& options.inputs->count({there.target.st_dev, there.target.st_ino}) > 0)
			return fail(Printable(output) + " is another input of this batch; it is not "
				"replaced");
		if (!options.replace && keeps())
			return skip();
	}

	// The roster's road, identification and all, or past it to the add-on
	// of --as; it words every reason.
	BMallocIO stream;
	stream.Reserve(kStreamReserve);
	PixelView picture;
	status_t translated;
	if (options.forced != nullptr) {
		translator_choice choice;
		if (BTranslatorRoster::ChoiceFor(options.forced, &choice) != B_OK)
			return fail("the add-on " + BTranslatorRoster::ShortName(*options.forced)
				+ " reads no format");
		translated = roster.TranslatePicture(source.stream.get(), choice, &stream, &picture,
			&reason);
	} else {
		translated = roster.TranslatePicture(source.stream.get(), source.fileName, &stream,
			&picture, &reason);
		if (translated == B_NO_TRANSLATOR) {
			result.fate = Fate::kNotAPicture;
			result.outcome = Outcome::Failure(NotAPictureReason(input, options.standardInput));
			return result;
		}
	}
	source.stream.reset();
	if (!otherSource.empty())
		return another();
	if (translated != B_OK)
		return fail(reason);

	const uint8* data = static_cast<const uint8*>(stream.Buffer());
	const size_t length = stream.BufferLength();
	OwnedPicture thumbnail;
	if (options.thumbnailSize > 0) {
		const status_t status = ScaleToFit(picture, options.thumbnailSize, &thumbnail);
		if (status != B_OK)
			return fail(Reason(status));
		picture = thumbnail.View();
	}

	// The whole file is made in memory first: a conversion that fails
	// writes nothing anywhere, and the output file gets its bytes in one go.
	// A PPM file is the exception: it is the pixels in another order, made
	// in the bitmap stream's own memory (which is this conversion's, and
	// which a 640 × 400 picture's 768 KB would otherwise take 192 fresh
	// pages besides) and written from there, and its writer fails only when
	// the output does.
	const bool streamed = options.thumbnailSize == 0 && options.kind == OutputKind::kPpm;
	BMallocIO encoded;
	const void* bytes = data;
	size_t byteCount = length;
	if (!streamed && (options.thumbnailSize > 0 || options.kind != OutputKind::kBits)) {
		encoded.Reserve(kEncodedReserve);
		// The pixels are this conversion's, the stream's or the thumbnail's.
		const status_t status = WritePngInPlace(const_cast<uint8*>(picture.pixels), picture,
			&encoded, sourceName);
		if (status != B_OK)
			return fail(Reason(status));
		bytes = encoded.Buffer();
		byteCount = encoded.BufferLength();
	}
	// Writes the file into `sink`: its status, and the sink's errno.
	auto deliver = [&](OutputSink* sink) {
		return streamed ? WritePpmInPlace(const_cast<uint8*>(picture.pixels),
				size_t(picture.pixels - data), picture, sink, sourceName)
			: (sink->Write(bytes, byteCount) == ssize_t(byteCount) ? B_OK : B_IO_ERROR);
	};

	if (options.toStandardOutput) {
		OutputSink sink(nullptr);
		const status_t status = deliver(&sink);
		if (sink.Error() != 0)
			return fail("cannot write to standard output: " + StandardOutputReason(sink.Error()));
		if (status != B_OK)
			return fail(Reason(status));
		result.fate = Fate::kConverted;
		return result;
	}

	if (options.folders != nullptr) {
		Outcome made = options.folders->Make(DirectoryName(output));
		if (!made.Ok()) {
			result.outcome = std::move(made);
			return result;
		}
	}
	TemporaryOutput out;
	int error = out.Create(output);
	if (error != 0)
		return fail("cannot create output in " + Printable(DirectoryName(output)) + ": "
			+ ErrnoReason(error));
	OutputSink sink(&out);
	const status_t status = deliver(&sink);
	if (status != B_OK && sink.Error() == 0)
		return fail(Reason(status));
	error = sink.Error();
	if (error == 0)
		error = out.Commit(options.replace, options.sync, there.kind != OutputTarget::kNothing);
	if (error == EEXIST) {
		// It appeared while the picture was converted.
		if (LookAtOutput(output, &there) == 0 && there.kind == OutputTarget::kOther)
			return fail(Printable(output) + " " + there.reason);
		return keeps() ? skip() : another();
	}
	if (error != 0)
		return fail("cannot write " + Printable(output) + ": " + ErrnoReason(error));
	result.fate = Fate::kConverted;
	return result;
}

}  // namespace host
