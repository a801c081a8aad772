// A stream binding: stream calls with the stream's cursor in the caller's
// hands. A decoder that makes one call per byte or per pixel binds its
// stream once per conversion. When the stream is exactly one of the
// platform's own (BMemoryIO, BMallocIO or BFile, not a class derived from
// one), the binding takes the stretch of the stream's buffer that the next
// calls can be served from (its window), and serves every call that fits in
// it there, inline: the cursor and the window's end are the binding's own,
// which the compiler keeps in registers, where the stream's own fields would
// be loaded and stored around every byte. A call that does not fit (the end
// of the data, a full buffer, room to grow) takes the slow path: the binding
// hands the cursor back to the stream, makes the call on it, and takes the
// new window. Every other stream has no window: each call is passed to it as
// it is.
//
// Either way the calls are the stream's, the same in number, size and order,
// with the same results, and the stream is left as the calls would leave it;
// but while the binding is open the stream's own cursor is behind. The
// binding puts it right on every way out: when it is closed (destroyed), on
// its slow path, and on Commit. Nothing else may use the stream while the
// binding is open.
//
// Pass a binding by reference, and make the calls of a hot loop in the
// function that owns it or in functions inlined into it: the slow path gets
// the binding's values, never its address, so that the compiler can tell
// that the bytes stored through the cursor are not the binding's own.
#pragma once

#include <cstring>

#include "DataIO.h"
#include "File.h"

class DirectIO {
public:
	// What the window serves: reads or writes. A binding serves one of the
	// two; the other direction, and every seek, takes the slow path.
	enum Direction : uint8 { kReading, kWriting };

	// What is behind the stream: one of the platform's streams, served from
	// its buffer, or any other stream, called through BPositionIO.
	enum Binding : uint8 { kVirtual, kMemoryIO, kMallocIO, kFile };

	DirectIO(BPositionIO* stream, Direction direction)
		:
		fStream(stream),
		fBinding(BindingOf(stream)),
		fDirection(direction)
	{
		const Window window = Open(fStream, fBinding, fDirection);
		fCursor = window.cursor;
		fEnd = window.end;
	}
	~DirectIO() { Commit(); }
	DirectIO(const DirectIO&) = delete;
	DirectIO& operator=(const DirectIO&) = delete;

	Binding BoundAs() const { return fBinding; }

	// The stream's Read, Write and Seek, with their results.
	ssize_t Read(void* buffer, size_t size)
	{
		// A call of no bytes is passed on: it may still mean something to
		// the stream.
		if (fDirection == kReading && size - 1 < size_t(fEnd - fCursor)) [[likely]] {
			std::memcpy(buffer, fCursor, size);
			fCursor += size;
			return ssize_t(size);
		}
		ssize_t result;
		MoveTo(ReadThrough(fStream, fBinding, fDirection, fCursor, buffer, size, &result));
		return result;
	}

	ssize_t Write(const void* buffer, size_t size)
	{
		if (fDirection == kWriting && size - 1 < size_t(fEnd - fCursor)) [[likely]] {
			std::memcpy(fCursor, buffer, size);
			fCursor += size;
			return ssize_t(size);
		}
		ssize_t result;
		MoveTo(WriteThrough(fStream, fBinding, fDirection, fCursor, buffer, size, &result));
		return result;
	}

	off_t Seek(off_t position, uint32 seekMode)
	{
		off_t result;
		MoveTo(SeekThrough(fStream, fBinding, fDirection, fCursor, position, seekMode, &result));
		return result;
	}

	// How many bytes, from here on, calls in the binding's direction are
	// sure to be served from the window, without the stream: 0 when there is
	// no window. A caller that knows its next calls fit makes them with Put
	// (writing) or Take (reading), which skip the check that Write and Read
	// make; the bytes, the cursor and the stream end up exactly as with
	// those calls.
	size_t Room() const { return size_t(fEnd - fCursor); }

	// The `size` bytes at the cursor, for a Read of that many that fits in
	// Room(), left where they are in the stream's buffer rather than copied;
	// the cursor moves on past them. They stay there until the next call.
	const uint8* Lend(size_t size)
	{
		const uint8* const bytes = fCursor;
		fCursor += size;
		return bytes;
	}

	// Write(buffer, size) for a call that fits in Room().
	void Put(const void* buffer, size_t size)
	{
		std::memcpy(fCursor, buffer, size);
		fCursor += size;
	}

	// The `size` bytes at the cursor, for a Write of that many that fits in
	// Room() and whose bytes the caller makes in place; the cursor moves on
	// past them at once.
	uint8* Claim(size_t size)
	{
		uint8* const bytes = fCursor;
		fCursor += size;
		return bytes;
	}

	// The `size` bytes at the cursor when they lie in the window and hold
	// none of the stream's data, else null. Only a BMallocIO has such bytes:
	// the room it reserved past its end. A BMemoryIO's window is its
	// caller's memory and a BFile's is bounded by its buffer. A writer may
	// make bytes there ahead of time and hand them over with Claim (or Put
	// over them); unclaimed, they are not the stream's, and the stream is as
	// though they had never been made.
	uint8* Spare(size_t size) const;

	// Read(buffer, size) for a call that fits in Room().
	void Take(void* buffer, size_t size)
	{
		std::memcpy(buffer, fCursor, size);
		fCursor += size;
	}

	// The window's bytes from the cursor on, Room() of them: what the next
	// calls in the binding's direction would read, for a reader that looks
	// at them where they are and then takes them with Skip.
	const uint8* Peek() const { return fCursor; }

	// Read of `size` bytes that fit in Room(), the bytes left where Peek
	// shows them.
	void Skip(size_t size) { fCursor += size; }

	// Brings the stream's own cursor up to date, as closing the binding
	// does; the binding stays open.
	void Commit()
	{
		if (fCursor != nullptr)
			Close(fStream, fBinding, fDirection, fCursor);
	}

private:
	struct Window {
		uint8* cursor;  // null: no window, every call goes to the stream
		uint8* end;
	};

	void MoveTo(const Window& window)
	{
		fCursor = window.cursor;
		fEnd = window.end;
	}

	static Binding BindingOf(BPositionIO* stream);
	static Window Open(BPositionIO* stream, Binding binding, Direction direction);
	static void Close(BPositionIO* stream, Binding binding, Direction direction,
		uint8* cursor);
	static Window ReadThrough(BPositionIO* stream, Binding binding, Direction direction,
		uint8* cursor, void* buffer, size_t size, ssize_t* outResult);
	static Window WriteThrough(BPositionIO* stream, Binding binding, Direction direction,
		uint8* cursor, const void* buffer, size_t size, ssize_t* outResult);
	static Window SeekThrough(BPositionIO* stream, Binding binding, Direction direction,
		uint8* cursor, off_t position, uint32 seekMode, off_t* outResult);

	BPositionIO* fStream;
	uint8* fCursor;
	uint8* fEnd;
	Binding fBinding;
	Direction fDirection;
};
