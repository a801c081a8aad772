// The Qt image format plugin for Atari ST pictures: every QImageReader (image
// viewers, file manager thumbnails, open dialogs) reads what the translator
// add-ons read. It knows no format itself: the roster identifies and
// translates, its format facts name the keys, and the metadata beside this
// file lists the same keys with the MIME type of each, as Qt pairs them.
// Built from this one file for Qt 6 and for Qt 5.
//
// Qt asks every plugin about every image whose format it does not know by its
// name, so the plugin claims a device only when the roster identifies its
// content (or its name, by the roster's name rule), and answers a foreign key
// without looking at the device at all.
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>

#include <TranslatorRoster.h>

namespace {

const BTranslatorRoster*
Roster()
{
	return BTranslatorRoster::Default();
}


// The facts of the format whose files carry the extension `key`, when one of
// the roster's add-ons reads that format; else null.
const translator_format_facts*
ReadableFormat(const QByteArray& key)
{
	for (const translator_format_facts* facts = BTranslatorRoster::FormatFacts();
			facts->type != 0; facts++) {
		bool named = false;
		for (const char* const* e = facts->extensions; *e != nullptr; e++)
			named = named || key == *e;
		if (!named)
			continue;
		for (int32 i = 0; i < Roster()->CountTranslators(); i++) {
			for (const translation_format* format : Roster()->TranslatorAt(i)->InputFormats()) {
				if (format->type == facts->type)
					return facts;
			}
		}
		return nullptr;
	}
	return nullptr;
}


// The name the roster's name rule looks at. The key Qt hands over is the
// file's extension, or the format the application asked for: it names the
// picture better than a file name that may say something else.
QByteArray
RuleName(QIODevice* device, const QByteArray& key)
{
	if (ReadableFormat(key) != nullptr)
		return "picture." + key;
	if (const QFile* file = qobject_cast<const QFile*>(device))
		return QFile::encodeName(file->fileName());
	return QByteArray();
}


// The key a picture is known by: the one asked for when it is an extension of
// the picture's format (a .pc2 file stays pc2), else the format's first.
QByteArray
KeyOf(const translator_choice& choice, const QByteArray& asked)
{
	const translator_format_facts* facts = BTranslatorRoster::FactsFor(choice.info.type);
	if (facts == nullptr || facts->extensions[0] == nullptr)
		return QByteArray();
	for (const char* const* e = facts->extensions; *e != nullptr; e++) {
		if (asked == *e)
			return asked;
	}
	return facts->extensions[0];
}


enum class Gathering { kPeek, kRead };

// The bytes from the device's position on, peeked (the device stays as it
// was) or read: the whole picture, since the add-ons tell a file by its
// length too. A source longer than any the add-ons read is refused without
// reading it when the device knows its size, and after one byte too many
// otherwise, so that a large stream from a pipe is never held in memory.
bool
Gather(QIODevice* device, Gathering how, QByteArray* out, const char** outReason)
{
	constexpr const char* kTooLong = "longer than any picture an add-on reads";
	if (device == nullptr || !device->isReadable()) {
		*outReason = "the device cannot be read";
		return false;
	}
	const qint64 limit = qint64(BTranslatorRoster::LargestSource());
	if (!device->isSequential() && device->size() - device->pos() > limit) {
		*outReason = kTooLong;
		return false;
	}
	QByteArray bytes(int(limit + 1), Qt::Uninitialized);
	qint64 length = 0;
	if (how == Gathering::kPeek && device->isTransactionStarted()) {
		// Someone else's transaction: peek takes what one read of the
		// device gives.
		length = device->peek(bytes.data(), limit + 1);
	} else {
		// A sequential device may hand its data over in pieces; a
		// transaction keeps every piece for the reads that follow.
		if (how == Gathering::kPeek)
			device->startTransaction();
		while (length <= limit) {
			const qint64 got = device->read(bytes.data() + length, limit + 1 - length);
			if (got <= 0) {
				length = got < 0 ? got : length;
				break;
			}
			length += got;
		}
		if (how == Gathering::kPeek)
			device->rollbackTransaction();
	}
	if (length < 0) {
		*outReason = "the device cannot be read";
		return false;
	}
	if (length > limit) {
		*outReason = kTooLong;
		return false;
	}
	bytes.truncate(int(length));
	*out = bytes;
	return true;
}


// The picture with exactly the stream's pixels: one of at most 256 colours as
// Format_Indexed8, its colour table in the order the colours first appear (as
// translate orders its PNG palettes), one of more as Format_RGB32. Null when
// Qt cannot have the memory.
QImage
ToImage(const translated_picture& picture)
{
	QImage rgb(picture.width, picture.height, QImage::Format_RGB32);
	QImage indexed(picture.width, picture.height, QImage::Format_Indexed8);
	if (rgb.isNull() || indexed.isNull())
		return QImage();
	constexpr int kMaxColours = 256;
	QVector<QRgb> colours;
	QHash<QRgb, uchar> indices;
	bool fits = true;
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* in = picture.Row(y);
		QRgb* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
		uchar* index = indexed.scanLine(y);
		for (int32 x = 0; x < picture.width; x++, in += 4) {
			out[x] = qRgb(in[2], in[1], in[0]);
			if (!fits)
				continue;
			auto found = indices.find(out[x]);
			if (found == indices.end()) {
				if (colours.size() == kMaxColours) {
					fits = false;
					continue;
				}
				found = indices.insert(out[x], uchar(colours.size()));
				colours.append(out[x]);
			}
			index[x] = *found;
		}
	}
	if (!fits)
		return rgb;
	indexed.setColorTable(colours);
	return indexed;
}


// Qt's handlers answer only yes or no: B_NO_TRANSLATOR leaves the device to
// other plugins (capabilities), anything else fails the read. QImageReader
// words every failed read alike ("Unable to read image data"), so the
// roster's reason is kept where an application can still ask for it: the
// text "Error" of the reader (QImageReader::text), after the failed read.
class AtariStHandler final : public QImageIOHandler {
public:
	// Whether the roster identifies the picture at the device's position,
	// peeked; `key` is the format Qt asks with, or empty.
	static bool CanRead(QIODevice* device, const QByteArray& key,
		translator_choice* outChoice = nullptr, QByteArray* outBytes = nullptr)
	{
		QByteArray bytes;
		const char* unused = nullptr;
		if (!Gather(device, Gathering::kPeek, &bytes, &unused))
			return false;
		BMemoryIO in(bytes.constData(), size_t(bytes.size()));
		translator_choice choice;
		const QByteArray name = RuleName(device, key);
		if (Roster()->Identify(&in, name.isEmpty() ? nullptr : name.constData(), &choice)
				!= B_OK)
			return false;
		if (outChoice != nullptr)
			*outChoice = choice;
		if (outBytes != nullptr)
			*outBytes = bytes;
		return true;
	}

	bool canRead() const override
	{
		// QImageReader asks again for its format after the picture is
		// read, with the device past it.
		if (fRead)
			return true;
		translator_choice choice;
		if (!CanRead(device(), format(), &choice))
			return false;
		setFormat(KeyOf(choice, format()));
		return true;
	}

	bool read(QImage* image) override
	{
		const QByteArray name = RuleName(device(), format());
		QByteArray bytes;
		const char* why = nullptr;
		if (!Gather(device(), Gathering::kRead, &bytes, &why))
			return Fail(why);
		BMemoryIO in(bytes.constData(), size_t(bytes.size()));
		BMallocIO stream;
		translated_picture picture;
		std::string reason;
		translator_choice choice;
		if (Roster()->TranslatePicture(&in, name.isEmpty() ? nullptr : name.constData(),
				&stream, &picture, &reason, &choice) != B_OK)
			return Fail(reason.c_str());
		QImage made = ToImage(picture);
		if (made.isNull())
			return Fail("out of memory");
		setFormat(KeyOf(choice, format()));
		fSize = made.size();
		fRead = true;
		fFailure.clear();
		*image = made;
		return true;
	}

	bool supportsOption(ImageOption option) const override
	{
		return option == Size || option == Description;
	}

	QVariant option(ImageOption option) const override
	{
		if (option == Description)
			return fFailure.isEmpty() ? QVariant() : QVariant("Error: " + fFailure);
		if (option != Size)
			return QVariant();
		// The size from the header of the bitmap stream, before any pixel
		// is kept (every kind of ST picture has one size).
		if (!fSize.isValid()) {
			translator_choice choice;
			QByteArray bytes;
			if (!CanRead(device(), format(), &choice, &bytes))
				return QVariant();
			BMemoryIO in(bytes.constData(), size_t(bytes.size()));
			translated_picture header;
			std::string reason;
			if (Roster()->TranslateHeader(&in, choice, &header, &reason) != B_OK)
				return QVariant();
			fSize = QSize(header.width, header.height);
		}
		return fSize;
	}

private:
	bool Fail(const char* reason)
	{
		fFailure = QString::fromUtf8(reason);
		return false;
	}

	// Once known: the device's picture does not change under its handler.
	mutable QSize fSize;
	bool fRead = false;
	QString fFailure;
};

}  // namespace


class AtariStPlugin final : public QImageIOPlugin {
	Q_OBJECT
	Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "atari-st-pictures.json")

public:
	// Without a device Qt asks what a key stands for (supportedImageFormats);
	// with one, whether this picture is ours.
	Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
	{
		if (!format.isEmpty() && ReadableFormat(format) == nullptr)
			return Capabilities();
		if (device == nullptr)
			return format.isEmpty() ? Capabilities() : CanRead;
		return AtariStHandler::CanRead(device, format) ? CanRead : Capabilities();
	}

	QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
	{
		QImageIOHandler* handler = new AtariStHandler;
		handler->setDevice(device);
		handler->setFormat(format);
		return handler;
	}
};

#include "AtariStPlugin.moc"
