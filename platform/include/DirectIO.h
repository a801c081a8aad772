// Stream calls bound at compile time. A decoder that makes one call per byte
// or per pixel asks once per conversion what its stream is; when it is one
// of the platform's own streams (exactly BMemoryIO, BMallocIO or BFile, not
// a class derived from one) its functions are then called directly, so that
// their inline paths become part of the decoder's loop instead of a virtual
// call each. Every other stream is called through BPositionIO. The calls are
// the same either way, in number, size and order: only their dispatch
// differs.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "DataIO.h"
#include "File.h"

template<typename Stream>
class DirectIO {
public:
	static_assert(std::is_base_of_v<BPositionIO, Stream>);

	explicit DirectIO(BPositionIO* stream) : fStream(static_cast<Stream*>(stream)) {}

	ssize_t Read(void* buffer, size_t size) const
	{
		if constexpr (kVirtual)
			return fStream->Read(buffer, size);
		else
			return fStream->Stream::Read(buffer, size);
	}

	ssize_t Write(const void* buffer, size_t size) const
	{
		if constexpr (kVirtual)
			return fStream->Write(buffer, size);
		else
			return fStream->Stream::Write(buffer, size);
	}

	off_t Seek(off_t position, uint32 seekMode) const
	{
		if constexpr (kVirtual)
			return fStream->Seek(position, seekMode);
		else
			return fStream->Stream::Seek(position, seekMode);
	}

private:
	static constexpr bool kVirtual = std::is_same_v<Stream, BPositionIO>;

	Stream* fStream;
};

// Returns `function(io)` where io is a DirectIO for the exact type of
// `stream` when that is one of the platform's streams, else a
// DirectIO<BPositionIO>. `function` is instantiated for all four.
template<typename Function>
decltype(auto)
WithDirectIO(BPositionIO* stream, Function&& function)
{
	if (stream != nullptr) {
		const std::type_info& type = typeid(*stream);
		if (type == typeid(BMemoryIO))
			return function(DirectIO<BMemoryIO>(stream));
		if (type == typeid(BMallocIO))
			return function(DirectIO<BMallocIO>(stream));
		if (type == typeid(BFile))
			return function(DirectIO<BFile>(stream));
	}
	return function(DirectIO<BPositionIO>(stream));
}
