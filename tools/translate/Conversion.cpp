#include "Conversion.h"

#include <cerrno>
#include <memory>

#include <DataIO.h>

#include "Files.h"
#include "ImageFiles.h"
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


std::string
OutputNameFor(const std::string& input, OutputKind kind)
{
	return Stem(BaseName(input)) + "." + OutputExtension(kind);
}


Identification
IdentifyFile(const BTranslatorRoster& roster, const std::string& input)
{
	Identification result;
	std::unique_ptr<BFile> file;
	result.status = OpenInput(input, &file, &result.reason);
	if (result.status != B_OK)
		return result;
	result.status = roster.Identify(file.get(), input.c_str(), &result.choice);
	if (result.status != B_OK && result.status != B_NO_TRANSLATOR)
		result.reason = "cannot read: " + Reason(result.status);
	return result;
}


bool
HasPictureExtension(const std::string& path)
{
	const std::string extension = Lower(Extension(BaseName(path)));
	if (extension.empty())
		return false;
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		for (const char* const* e = facts->extensions; *e != nullptr; e++) {
			if (extension == *e)
				return true;
		}
	}
	return false;
}


ConversionResult
Convert(const BTranslatorRoster& roster, const std::string& input, const std::string& output,
	const ConversionOptions& options)
{
	ConversionResult result;
	auto fail = [&result](const std::string& reason) {
		result.outcome = Outcome::kFailed;
		result.reason = reason;
		return result;
	};

	if (!options.toStandardOutput && PathExists(output)) {
		if (!options.replace)
			return fail(Printable(output) + " exists (--force replaces it)");
		// Replacing means renaming over it: never over a folder, a device
		// or anything else that is not a plain file or a link.
		if (!IsReplaceable(output))
			return fail(Printable(output) + " exists and is not a regular file");
	}

	std::unique_ptr<BFile> file;
	std::string reason;
	if (OpenInput(input, &file, &reason) != B_OK)
		return fail(reason);

	translator_choice choice;
	if (options.forced != nullptr) {
		if (BTranslatorRoster::ChoiceFor(options.forced, &choice) != B_OK)
			return fail("the add-on " + BTranslatorRoster::ShortName(*options.forced)
				+ " reads no format");
	} else {
		const status_t status = roster.Identify(file.get(), input.c_str(), &choice);
		if (status == B_NO_TRANSLATOR) {
			result.outcome = Outcome::kNotAPicture;
			result.reason = "not a picture any add-on reads";
			return result;
		}
		if (status != B_OK)
			return fail("cannot read: " + Reason(status));
	}

	BMallocIO stream;
	stream.Reserve(kStreamReserve);
	const status_t translated = roster.Translate(file.get(), choice, &stream);
	file.reset();
	const std::string by = " (" + BTranslatorRoster::ShortName(*choice.translator) + ")";
	if (translated != B_OK)
		return fail(Reason(translated) + by);

	const uint8* data = static_cast<const uint8*>(stream.Buffer());
	const size_t length = stream.BufferLength();
	PixelView picture;
	OwnedPicture thumbnail;
	if (options.kind != OutputKind::kBits || options.thumbnailSize > 0) {
		const char* why = nullptr;
		if (ParseBitmapStream(data, length, &picture, &why) != B_OK)
			return fail(why + by);
	}
	if (options.thumbnailSize > 0) {
		const status_t status = ScaleToFit(picture, options.thumbnailSize, &thumbnail);
		if (status != B_OK)
			return fail(Reason(status));
		picture = thumbnail.View();
	}

	// The whole file is made in memory first: a conversion that fails
	// writes nothing anywhere, and the output file gets its bytes in one go.
	BMallocIO encoded;
	const void* bytes = data;
	size_t byteCount = length;
	if (options.thumbnailSize > 0 || options.kind != OutputKind::kBits) {
		encoded.Reserve(kEncodedReserve);
		const status_t status = options.thumbnailSize > 0 || options.kind == OutputKind::kPng
			? WritePng(picture, &encoded) : WritePpm(picture, &encoded);
		if (status != B_OK)
			return fail(Reason(status));
		bytes = encoded.Buffer();
		byteCount = encoded.BufferLength();
	}

	if (options.toStandardOutput) {
		const int error = WriteToStandardOutput(bytes, byteCount);
		if (error != 0)
			return fail("cannot write to standard output: " + ErrnoReason(error));
		result.outcome = Outcome::kConverted;
		return result;
	}

	TemporaryOutput out;
	int error = out.Create(output);
	if (error != 0)
		return fail("cannot create output in " + Printable(DirectoryName(output)) + ": "
			+ ErrnoReason(error));
	error = out.Write(bytes, byteCount);
	if (error == 0)
		error = out.Commit(options.replace, options.sync);
	if (error == EEXIST)
		return fail(Printable(output) + " exists (--force replaces it)");
	if (error != 0)
		return fail("cannot write " + Printable(output) + ": " + ErrnoReason(error));
	result.outcome = Outcome::kConverted;
	return result;
}

}  // namespace host
