// The Qt image format plugin for Atari ST pictures: every QImageReader (image
// viewers, file manager thumbnails, open dialogs) reads what the translator
// add-ons read. It is glue over the roster's road for pictures held in
// memory (PictureRoad.h): it gathers a device's bytes, asks the road, and
// makes a QImage of its answer. The metadata beside it, made by the build
// from the formats' records, lists every kind's extension as a key with its
// format's MIME type, as Qt pairs them. Built from this one file for Qt 6
// and for Qt 5.
//
// Qt asks every plugin about every image whose format it does not know by its
// name, so the plugin claims a device only when the road takes its content
// for a picture of ours (or its name, by the roster's name rule), and answers
// a foreign key without looking at the device at all.
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>

#include <BuiltInTranslators.h>
#include <PictureRoad.h>

namespace {

// The plugin's roster: the default one, with the add-ons built into the
// plugin in the place of the installed files of their names, so that
// reading a picture opens no add-on file unless a user's folder or an
// add-on it lacks asks for one.
const BTranslatorRoster*
Roster()
{
	static const BTranslatorRoster* const roster = [] {
		BTranslatorRoster* made = new BTranslatorRoster;
		made->AddDefaultTranslators(BuiltInTranslators());
		return made;
	}();
	return roster;
}


// The facts of the format whose files carry the extension `key`, when one of
// the roster's add-ons reads that format; else null.
const translator_format_facts*
ReadableFormat(const QByteArray& key)
{
	const translator_format_facts* facts = BTranslatorRoster::FactsForExtension(key.constData());
	return facts != nullptr && Roster()->Reads(*facts) ? facts : nullptr;
}


// What the road is told of a source besides its bytes. The key Qt hands over
// is the file's extension, or the format the application asked for: it names
// the picture better than a file name that may say something else. `text`
// holds the hint's text for as long as the hint is used.
translator_hint
HintFor(QIODevice* device, const QByteArray& key, QByteArray* text)
{
	if (ReadableFormat(key) != nullptr) {
		*text = key;
		return translator_hint::Extension(text->constData());
	}
	if (const QFile* file = qobject_cast<const QFile*>(device)) {
		*text = QFile::encodeName(file->fileName());
		return translator_hint::FileName(text->constData());
	}
	return translator_hint();
}


enum class Gathering { kPeek, kRead };

// The bytes from the device's position on, peeked (the device stays as it
// was) or read: the whole picture, since the add-ons tell a file by its
// length too. The road refuses a source longer than any picture without
// reading it when the device knows its size, after one byte too many
// otherwise, so that a large stream from a pipe is never held in memory.
status_t
Gather(QIODevice* device, Gathering how, BGatheredSource* out, std::string* outReason)
{
	if (device == nullptr || !device->isReadable()) {
		*outReason = BTranslatorRoster::Reason(B_IO_ERROR, nullptr);
		return B_IO_ERROR;
	}
	const off_t known = device->isSequential() ? -1 : off_t(device->size() - device->pos());
	if (how == Gathering::kPeek && device->isTransactionStarted()) {
		// Someone else's transaction: peek takes what one read of the
		// device gives.
		const QByteArray bytes = device->peek(BTranslatorRoster::LargestSource() + 1);
		return out->Add(bytes.constData(), size_t(bytes.size()), outReason);
	}
	// A sequential device may hand its data over in pieces; a transaction
	// keeps every piece for the reads that follow.
	if (how == Gathering::kPeek)
		device->startTransaction();
	const status_t status = out->ReadAll([device](void* buffer, size_t size) -> ssize_t {
		const qint64 got = device->read(static_cast<char*>(buffer), qint64(size));
		return got < 0 ? B_IO_ERROR : ssize_t(got);
	}, outReason, known);
	if (how == Gathering::kPeek)
		device->rollbackTransaction();
	return status;
}


// The picture with exactly the stream's pixels: one of at most 256 colours as
// Format_Indexed8 with the road's colour table (the colours in the order they
// first appear, as stconvert orders its PNG palettes), one of more as
// Format_RGB32. Null when Qt cannot have the memory.
QImage
ToImage(const translated_picture& picture)
{
	QImage indexed(picture.width, picture.height, QImage::Format_Indexed8);
	if (indexed.isNull())
		return QImage();
	translated_colours table;
	CollectColours(picture, &table, indexed.bits(), size_t(indexed.bytesPerLine()));
	if (table.count > 0) {
		QVector<QRgb> colours;
		for (int32 i = 0; i < table.count; i++)
			colours.append(qRgb(table.rgb[3 * i], table.rgb[3 * i + 1], table.rgb[3 * i + 2]));
		indexed.setColorTable(colours);
		return indexed;
	}
	QImage rgb(picture.width, picture.height, QImage::Format_RGB32);
	if (rgb.isNull())
		return QImage();
	for (int32 y = 0; y < picture.height; y++) {
		const uint8* in = picture.Row(y);
		QRgb* out = reinterpret_cast<QRgb*>(rgb.scanLine(y));
		for (int32 x = 0; x < picture.width; x++, in += 4)
			out[x] = qRgb(in[2], in[1], in[0]);
	}
	return rgb;
}


// Qt's handlers answer only yes or no: a source that is no picture of ours is
// left to other plugins (capabilities), anything else fails the read. A
// damaged picture of ours is claimed, so that its read fails with the
// reason. QImageReader words every failed read alike ("Unable to read image
// data"), so the road's reason is kept where an application can still ask
// for it: the text "Error" of the reader (QImageReader::text), after the
// failed read.
class AtariStHandler final : public QImageIOHandler {
public:
	// Whether the road takes the source at the device's position, peeked,
	// for a picture of ours; `key` is the format Qt asks with, or empty.
	// `outKind` (may be null) gets the kind of file it is, or null for a
	// damaged one.
	static bool CanRead(QIODevice* device, const QByteArray& key,
		const translator_format_kind** outKind = nullptr)
	{
		BGatheredSource source;
		std::string reason;
		if (Gather(device, Gathering::kPeek, &source, &reason) != B_OK)
			return false;
		QByteArray text;
		translator_choice choice;
		const translator_format_kind* kind = nullptr;
		const status_t status = IdentifySource(*Roster(), source.Bytes(),
			HintFor(device, key, &text), &choice, &kind, &reason);
		if (outKind != nullptr)
			*outKind = status == B_OK ? kind : nullptr;
		return status == B_OK || status == B_ERROR;
	}

	bool canRead() const override
	{
		// QImageReader asks again for its format after the picture is
		// read, with the device past it.
		if (fRead)
			return true;
		const translator_format_kind* kind = nullptr;
		if (!CanRead(device(), format(), &kind))
			return false;
		if (kind != nullptr)
			setFormat(kind->extension);
		return true;
	}

	bool read(QImage* image) override
	{
		QByteArray text;
		const translator_hint hint = HintFor(device(), format(), &text);
		BGatheredSource source;
		std::string reason;
		if (Gather(device(), Gathering::kRead, &source, &reason) != B_OK)
			return Fail(reason);
		translated_source picture;
		if (TranslateSource(*Roster(), source.Bytes(), hint, &picture, &reason) != B_OK)
			return Fail(reason);
		QImage made = ToImage(picture.picture);
		if (made.isNull())
			return Fail(BTranslatorRoster::Reason(B_NO_MEMORY, nullptr));
		if (picture.kind != nullptr)
			setFormat(picture.kind->extension);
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
			BGatheredSource source;
			std::string reason;
			if (Gather(device(), Gathering::kPeek, &source, &reason) != B_OK)
				return QVariant();
			QByteArray text;
			translated_picture header;
			if (MeasureSource(*Roster(), source.Bytes(), HintFor(device(), format(), &text),
					&header, &reason) != B_OK)
				return QVariant();
			fSize = QSize(header.width, header.height);
		}
		return fSize;
	}

private:
	bool Fail(const std::string& reason)
	{
		fFailure = QString::fromStdString(reason);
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
