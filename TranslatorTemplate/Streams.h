// How TranslatorTemplate and the decoders read and write: one reader and one writer,
// each over a stream binding (DirectIO.h), so that the calls a decoder makes
// one byte or one pixel at a time are served from the buffers of the
// platform's own streams, and every other stream gets each call as it is.
//
// A reader or writer belongs to the function that runs its loop: pass it by
// reference only to functions that are inlined there (everything here is),
// so that its cursor stays in registers.
#pragma once

#include <DataIO.h>
#include <DirectIO.h>
#include <SupportDefs.h>

// The input of a conversion or a format test. Every read asks for an exact
// number of bytes in one Read call and fails unless all of them come; the
// first failure is kept: the stream's own status when the Read returned one,
// B_ERROR when it brought fewer bytes (the end of the data). From then on
// every read fails at once, without a call, until the failure is dropped
// with Resume. What a failure means is each format's own choice, made where
// it reads: the end of the conversion with the read's status, B_ERROR
// whatever the read said, or a colour left black and the reading resumed; a
// format test answers with Refusal.
class StreamReader {
public:
	explicit StreamReader(BPositionIO* source) : fIO(source, DirectIO::kReading) {}

	// One Read of one byte.
	bool Next(uint8& byte) { return Read(&byte, 1); }

	// `count` Reads of one byte each, into `bytes`, up to the first that
	// fails. When the stream's buffer is sure to hold them all (see
	// DirectIO::Room) they are taken from it at once, with the same result.
	bool NextBytes(uint8* bytes, size_t count)
	{
		if (fStatus == B_OK && fIO.Room() >= count) {
			fIO.Take(bytes, count);
			fTaken += count;
			return true;
		}
		for (size_t i = 0; i < count; i++) {
			if (!Next(bytes[i]))
				return false;
		}
		return true;
	}

	// How many of the next bytes read are sure to come from the stream's
	// buffer (DirectIO::Room): 0 for a stream without a window, and while a
	// failure is kept. A loop that looks at them where they are (Peek) and
	// takes them with Skip gets what one-byte Reads would bring, and leaves
	// the reader and the stream as those Reads would.
	size_t Room() const { return fStatus == B_OK ? fIO.Room() : 0; }

	// The Room() bytes that the next reads bring, in the stream's buffer.
	const uint8* Peek() const { return fIO.Peek(); }

	// `count` Reads of one byte of the bytes Peek shows; count <= Room().
	void Skip(size_t count)
	{
		fIO.Skip(count);
		fTaken += count;
	}

	// One Read of `count` bytes.
	bool Read(void* buffer, size_t count)
	{
		if (fStatus != B_OK)
			return false;
		const ssize_t got = fIO.Read(buffer, count);
		if (got == ssize_t(count)) {
			fTaken += count;
			return true;
		}
		Keep(got);
		return false;
	}

	// One Read of `count` bytes, as Read makes it: where the stream's buffer
	// is sure to hold them, a pointer to them there, no copy made (a vector
	// load of bytes just copied waits for the copy's stores); else the bytes
	// read into `scratch` (at least `count` long) and a pointer to it. Null
	// when the Read fails. The bytes stay valid until the next call.
	const uint8* ReadIn(uint8* scratch, size_t count)
	{
		if (fStatus == B_OK && fIO.Room() >= count) {
			fTaken += count;
			return fIO.Lend(count);
		}
		return Read(scratch, count) ? scratch : nullptr;
	}

	// Reads until `count` bytes have come or the data end, in as few Read
	// calls as the stream allows (one, for a stream that brings all it has);
	// returns how many came. The end of the data is no failure here; a Read
	// that fails is kept, and what came before it is still counted. Nothing
	// at once when a failure is kept.
	size_t ReadUpTo(void* buffer, size_t count)
	{
		uint8* const bytes = static_cast<uint8*>(buffer);
		size_t got = 0;
		while (fStatus == B_OK && got < count) {
			const ssize_t read = fIO.Read(bytes + got, count - got);
			if (read <= 0) {
				if (read < 0)
					Keep(read);
				break;
			}
			got += size_t(read);
		}
		fTaken += got;
		return got;
	}

	// One Seek to `position` from the start; its result, which only some
	// callers look at. It is made whatever failure is kept.
	off_t Seek(off_t position) { return fIO.Seek(position, SEEK_SET); }

	// Whether the stream is `shortest` to `longest` bytes long, found without
	// asking for its length: the byte at shortest - 1 can be read and none at
	// longest. A seek and a one-byte read for each bound; no first pair when
	// shortest is 0, and no second seek when both are equal (the first read
	// ends there). False at once when a failure is kept. The reads answer the
	// question, and what they bring is neither kept nor counted; but a Read
	// that fails answers nothing: it is kept, and the answer is false.
	bool LengthWithin(off_t shortest, off_t longest)
	{
		if (fStatus != B_OK)
			return false;
		uint8 byte;
		ssize_t read;
		if (shortest > 0) {
			fIO.Seek(shortest - 1, SEEK_SET);
			if ((read = fIO.Read(&byte, 1)) != 1) {
				if (read < 0)
					Keep(read);
				return false;
			}
		}
		if (longest != shortest)
			fIO.Seek(longest, SEEK_SET);
		if ((read = fIO.Read(&byte, 1)) < 0) {
			Keep(read);
			return false;
		}
		return read != 1;
	}

	// B_OK, or the failure kept.
	status_t Status() const { return fStatus; }

	// What a format test answers once it has found no picture of its format:
	// the stream's own status when one of its Reads returned one (a stream
	// that fails cannot be told to hold anything), else B_NO_TRANSLATOR (the
	// data ended early, or they are another kind of file).
	status_t Refusal() const { return fStreamFailed ? fStatus : B_NO_TRANSLATOR; }

	// Drops the failure kept, so that reading goes on: for bytes that a
	// format can do without.
	void Resume()
	{
		fStatus = B_OK;
		fStreamFailed = false;
	}

	// The bytes the successful reads brought.
	uint64 Taken() const { return fTaken; }

private:
	// A Read's result that is not what was asked for: its status, or the
	// end of the data.
	void Keep(ssize_t result)
	{
		fStreamFailed = result < 0;
		fStatus = fStreamFailed ? status_t(result) : B_ERROR;
	}

	DirectIO fIO;
	status_t fStatus = B_OK;
	bool fStreamFailed = false;   // fStatus is the stream's own
	uint64 fTaken = 0;
};


// The output of a conversion. Each write hands the stream all its bytes in
// one Write call and succeeds only when the stream takes exactly that many:
// otherwise the result is the stream's own status when the Write returned
// one, else `shortStatus` (B_ERROR unless the caller says otherwise).
// Nothing is kept between writes: a conversion ends at its first failure,
// and what was written stays written.
class StreamWriter {
public:
	explicit StreamWriter(BPositionIO* destination) : fIO(destination, DirectIO::kWriting) {}

	status_t Write(const void* buffer, size_t size, status_t shortStatus = B_ERROR)
	{
		const ssize_t written = fIO.Write(buffer, size);
		if (written == ssize_t(size))
			return B_OK;
		return written < 0 ? status_t(written) : shortStatus;
	}

	// How many bytes the next writes are sure to hand the stream's buffer
	// without a call (DirectIO::Room): 0 for a stream without a window. A
	// loop that writes stretches of that many bytes with Put skips the
	// check of each Write; the stream ends up the same.
	size_t Room() const { return fIO.Room(); }

	// Write(buffer, size) for a write that fits in Room(); it cannot fail.
	void Put(const void* buffer, size_t size) { fIO.Put(buffer, size); }

	// `size` bytes at the cursor that hold nothing of the stream yet
	// (DirectIO::Spare), or null: a writer can make its output there before
	// it knows that it will write it, and Claim it once it does.
	uint8* Spare(size_t size) const { return fIO.Spare(size); }

	// Write(bytes, size) of the `size` bytes already made at the cursor
	// (Spare); they must fit in Room(). It cannot fail.
	void Claim(size_t size) { fIO.Claim(size); }

	// One Write of the `size` bytes that make(bytes) fills in: made right in
	// the stream's buffer when it has the room, else in `scratch` (at least
	// `size` bytes) and written from there, with Write's result.
	template<typename Make>
	status_t WriteMade(size_t size, uint8* scratch, Make&& make)
	{
		if (fIO.Room() >= size) {
			make(fIO.Claim(size));
			return B_OK;
		}
		make(scratch);
		return Write(scratch, size);
	}

private:
	DirectIO fIO;
};
