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

// Expands runs, one Read of one byte for every control and data byte, into
// `cursor` (a PlaneCursor or a ByteCursor) until it is full. A run is always
// read to its end, so that the next one starts at the right byte; fullness
// is checked between runs.
// Every control byte is a read, so an exhausted input ends the loop even
// where it would deliver nothing but no-op controls. Returns B_OK; the
// reader's status when the input fails or ends first; B_ERROR when the
// coding breaks one of its rules.
template<typename Cursor>
inline status_t
ExpandRuns(StreamReader& in, const RunCoding& coding, Cursor& cursor)
{
	while (!cursor.Full()) {
		uint8 control;
		if (!in.Next(control))
			return in.Status();
		const int8 c = int8(control);
		if (c == -128) {
			if (coding.minus128IsNoOp)
				continue;
			return B_ERROR;
		}
		uint8 data;
		if (c >= 0) {
			// The literal bytes, a read each, taken together up to where the
			// cursor ends: a run that passes it either drops the rest, read
			// all the same, or is damage at its first byte too many, once
			// that byte has been read.
			const int32 length = int32(c) + 1;
			const int32 placed = std::min(length, cursor.Room());
			const int32 read = coding.dropsOverrun ? length : std::min(length, placed + 1);
			uint8 literal[128];
			if (!in.NextBytes(literal, size_t(read)))
				return in.Status();
			for (int32 n = 0; n < placed; n++)
				cursor.Place(literal[n]);
			if (placed < length && !coding.dropsOverrun)
				return B_ERROR;
		} else {
			if (!in.Next(data))
				return in.Status();
			for (int32 n = 0; n < coding.repeatBase - c; n++) {
				if (!cursor.Place(data) && !coding.dropsOverrun)
					return B_ERROR;
			}
		}
	}
	return B_OK;
}

}  // namespace planes
