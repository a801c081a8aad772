// A format of the tests' own, read by an add-on built as every add-on is
// (add_translator, TEST_ONLY): a file that begins with kMark and then the
// three bytes red, green and blue is a picture of 2 × 1 pixels of that
// colour. It stands for a user's own add-on, of a format the build's
// add-ons do not read, for the tests that such an add-on loads into every
// kind of host.
#include <cstring>

#include "BitmapStream.h"
#include "Streams.h"
#include "TranslatorTemplate.h"

namespace {

constexpr char kMark[] = "ST-TEST-PICTURE\n";
constexpr size_t kMarkLength = sizeof kMark - 1;
constexpr type_code kNativeType = MakeTypeCode("tst ");

}  // namespace

extern const TranslatorIdentity kTranslatorIdentity = {
	"TST",
	"Test Images",
	"%s image translator v%d.%d.%d, %s",
	true,
	"%s Settings",
	"Dec 25 2026",
	kNativeType,
};

translation_format inputFormats[2] = {
	{kNativeType, B_TRANSLATOR_BITMAP, 0.5f, 0.5f, "image/x-st-test", "Test picture"},
	{},
};


status_t
NativeFormatTest(BPositionIO* source)
{
	StreamReader in(source);
	char mark[kMarkLength];
	if (!in.Read(mark, sizeof mark))
		return in.Refusal();
	return std::memcmp(mark, kMark, kMarkLength) == 0 ? B_OK : B_NO_TRANSLATOR;
}


status_t
NativeBitmapToTranslatorBitmap(BPositionIO* inSource, BPositionIO* outDestination)
{
	StreamReader in(inSource);
	uint8 file[kMarkLength + 3];
	if (!in.Read(file, sizeof file))
		return in.Status() != B_OK ? in.Status() : B_ERROR;
	const status_t status = WriteBitmapHeader(outDestination, BRect(0, 0, 1, 0));
	if (status != B_OK)
		return status;
	const uint8 red = file[kMarkLength], green = file[kMarkLength + 1],
		blue = file[kMarkLength + 2];
	const uint8 row[8] = {blue, green, red, 0, blue, green, red, 0};
	StreamWriter out(outDestination);
	return out.Write(row, sizeof row);
}
