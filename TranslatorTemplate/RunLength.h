// Run-length coded planes, as Degas and Spectrum 512 code them. A control
// byte c from 0 to 127 is followed by c + 1 bytes taken as they are (a
// literal run); one from -127 to -1 by a single byte that repeats
// repeatBase - c times (a repeat run); -128 means what the coding says.
// The formats differ in the repeat base, in that meaning, and in what a run
// that passes the end of its plane does.
#pragma once

#include <algorithm>

#include "PlaneGroup.h"
#include "Streams.h"

namespace planes {

struct RunCoding {
	int32 repeatBase;
	bool minus128IsNoOp;   // else the control byte -128 is damage
	bool dropsOverrun;     // run bytes past the cursor's end are dropped, else damage
};

// What a control byte opens under a coding: the kind of run and the bytes
// it expands to (none for a no-op or damage).
struct Run {
	enum Kind : uint8 { kLiteral, kRepeat, kNoOp, kDamage };
	Kind kind;
	int32 length;

	// The bytes that follow the control byte.
	constexpr int32 DataBytes() const
	{
		return kind == kLiteral ? length : kind == kRepeat ? 1 : 0;
	}
};

constexpr Run
RunOf(uint8 control, const RunCoding& coding)
{
	const int8 c = int8(control);
	if (c == -128)
		return {coding.minus128IsNoOp ? Run::kNoOp : Run::kDamage, 0};
	if (c >= 0)
		return {Run::kLiteral, int32(c) + 1};
	return {Run::kRepeat, coding.repeatBase - c};
}

// The most bytes a run takes from the input: a control byte and 128
// literal bytes.
constexpr size_t kLongestRunBytes = 1 + 128;

// Expands runs, one Read of one byte for every control and data byte, into
// `cursor` (a PlaneCursor or a ByteCursor) until it is full. A run is always
// read to its end, so that the next one starts at the right byte; fullness
// is checked between runs.
// Every control byte is a read, so an exhausted input ends the loop even
// where it would deliver nothing but no-op controls. Returns B_OK; the
// reader's status when the input fails or ends first; B_ERROR when the
// coding breaks one of its rules.
//
// While the stream's buffer is sure to hold the longest run (StreamReader::
// Room), the runs are taken from it where they lie and each goes into the
// cursor whole, with the same bytes placed and read as the one-byte reads
// would give: runs are a few bytes long, so a read and a bounds check for
// every byte were most of the work.
//
// Always inlined into its decoder, where the coding is a constant, so that
// the reader's cursor stays in the caller's registers (Streams.h): out of
// line, as GCC leaves it once the format test beside it grew or the copy of
// a literal run is a checked one (_FORTIFY_SOURCE), compressed pictures
// decode 1.25 to 1.5 times slower.
template<typename Cursor>
[[gnu::always_inline]] inline status_t
ExpandRuns(StreamReader& in, const RunCoding& coding, Cursor& cursor)
{
	while (!cursor.Full()) {
		if (in.Room() >= kLongestRunBytes) {
			const uint8* const from = in.Peek();
			const uint8* const last = from + (in.Room() - kLongestRunBytes);
			const uint8* at = from;
			status_t status = B_OK;
			while (at <= last && !cursor.Full()) {
				const Run run = RunOf(at[0], coding);
				if (run.kind == Run::kNoOp) {
					at++;
					continue;
				}
				if (run.kind == Run::kDamage) {
					at++;
					status = B_ERROR;
					break;
				}
				const int32 placed = std::min(run.length, cursor.Room());
				const bool overrun = placed < run.length && !coding.dropsOverrun;
				if (run.kind == Run::kLiteral) {
					cursor.PlaceRun(at + 1, placed);
					// Damage at the first byte too many, once it is read.
					at += 1 + (overrun ? placed + 1 : run.length);
				} else {
					cursor.FillRun(at[1], placed);
					at += 2;
				}
				if (overrun) {
					status = B_ERROR;
					break;
				}
			}
			in.Skip(size_t(at - from));
			if (status != B_OK)
				return status;
			continue;
		}

		uint8 control;
		if (!in.Next(control))
			return in.Status();
		const Run run = RunOf(control, coding);
		if (run.kind == Run::kNoOp)
			continue;
		if (run.kind == Run::kDamage)
			return B_ERROR;
		const int32 placed = std::min(run.length, cursor.Room());
		if (run.kind == Run::kLiteral) {
			// The literal bytes, a read each, taken together up to where the
			// cursor ends: a run that passes it either drops the rest, read
			// all the same, or is damage at its first byte too many, once
			// that byte has been read.
			const int32 read = coding.dropsOverrun ? run.length : std::min(run.length, placed + 1);
			uint8 literal[kLongestRun + kRunBlock - 1];  // room for the blocks of PlaceRun
			if (!in.NextBytes(literal, size_t(read)))
				return in.Status();
			cursor.PlaceRun(literal, placed);
		} else {
			uint8 data;
			if (!in.Next(data))
				return in.Status();
			cursor.FillRun(data, placed);
		}
		if (placed < run.length && !coding.dropsOverrun)
			return B_ERROR;
	}
	return B_OK;
}

// Whether the `size` bytes at `data` begin with runs that fill `shares`
// shares of `shareBytes` bytes each, every share coded on its own: no run
// passes the end of its share (one may end there), and the next share
// starts with the next control byte. One pass over the bytes, expanding
// nothing. False as well for a control byte the coding takes for damage,
// and for data that end before the last share is full.
//
// Each run is taken whole before it is checked: one too long for its share
// leaves the room below 0, which ends the share, and one whose bytes pass
// the end of the data leaves the offset past it, which the test before the
// next control byte, or the last test, finds; no byte past the data is
// read. Under Degas's coding that is two tests a run (the data's end before
// the control byte, the room after the run), where a test of each rule
// before taking the run made five: Easel's format test walks every run of
// a compressed picture before it is decoded, and its time is set by the
// instructions of each run more than by the chain from one control byte to
// the next (a third fewer instructions, and 0.86x its time beside the
// decoder's).
inline bool
RunsFillShares(const uint8* data, size_t size, const RunCoding& coding, int32 shareBytes,
	int32 shares)
{
	size_t at = 0;
	for (int32 share = 0; share < shares; share++) {
		int32 room = shareBytes;
		while (room > 0) {
			if (at >= size)
				return false;
			const Run run = RunOf(data[at], coding);
			if (run.kind == Run::kDamage)
				return false;
			at += 1 + size_t(run.DataBytes());
			room -= run.length;
		}
		if (room < 0)
			return false;
	}
	return at <= size;
}

}  // namespace planes
