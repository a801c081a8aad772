// The gdk-pixbuf loader's rows (tools/gdk-pixbuf/PixbufRows.h): every form
// this processor runs turns B_RGB32 rows into RGB in place exactly as each
// pixel turned alone out of place would be, whatever the width (the vector
// form's groups of 16 and the pixels left over), the gap between rows, and
// how far the rows' start lies after the RGB's.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "PixbufRows.h"

namespace {

struct RowsCase {
	int32_t width;
	int32_t height;
	size_t rowGap;  // bytes after each row's pixels
	size_t start;   // where the first row begins, after the RGB's start
};

std::ostream&
operator<<(std::ostream& out, const RowsCase& c)
{
	return out << c.width << " x " << c.height << ", gap " << c.rowGap << ", start " << c.start;
}

struct Form {
	const char* name;
	pixbuf_rows::row_turner turn;
	bool runs;
};

std::vector<Form>
Forms()
{
	std::vector<Form> forms{{"portable", pixbuf_rows::TurnRowPortable, true}};
#ifdef PIXBUF_ROWS_SSSE3
	forms.push_back({"SSSE3", pixbuf_rows::TurnRowSsse3, cpu::HasSsse3()});
#endif
	return forms;
}

class PixbufRows : public testing::TestWithParam<RowsCase> {};

TEST_P(PixbufRows, EveryFormTurnsTheRowsInPlaceAsEachPixelAlone)
{
	const RowsCase c = GetParam();
	const size_t rowBytes = size_t(c.width) * 4 + c.rowGap;
	const size_t length = c.start + rowBytes * size_t(c.height);
	std::mt19937 random(uint32_t(c.width * 131 + c.height * 7 + c.rowGap + c.start));
	std::vector<uint8_t> source(length);
	for (uint8_t& byte : source)
		byte = uint8_t(random());

	std::vector<uint8_t> expected;
	for (int32_t y = 0; y < c.height; y++) {
		const uint8_t* pixel = source.data() + c.start + size_t(y) * rowBytes;
		for (int32_t x = 0; x < c.width; x++, pixel += 4)
			expected.insert(expected.end(), {pixel[2], pixel[1], pixel[0]});
	}

	for (const Form& form : Forms()) {
		if (!form.runs)
			continue;
		SCOPED_TRACE(form.name);
		std::vector<uint8_t> buffer = source;
		pixbuf_rows::TurnRows(buffer.data() + c.start, rowBytes, buffer.data(), c.width,
			c.height, form.turn);
		buffer.resize(expected.size());
		EXPECT_EQ(buffer, expected);
	}
}

// The pictures' widths (320 and 640, 16-pixel groups only), widths around a
// group, a picture's stream (its 32-byte header before the rows), rows that
// begin where the RGB does (the closest the two may be), and gaps after rows.
INSTANTIATE_TEST_SUITE_P(Shapes, PixbufRows, testing::Values(
	RowsCase{320, 200, 0, 32}, RowsCase{640, 400, 0, 32}, RowsCase{320, 199, 0, 32},
	RowsCase{1, 3, 0, 32}, RowsCase{15, 3, 0, 32}, RowsCase{16, 3, 0, 32},
	RowsCase{17, 3, 0, 32}, RowsCase{33, 5, 0, 32}, RowsCase{47, 2, 0, 0},
	RowsCase{48, 4, 0, 0}, RowsCase{320, 3, 0, 0}, RowsCase{31, 4, 4, 0},
	RowsCase{64, 3, 12, 32}, RowsCase{333, 2, 28, 32}),
	[](const testing::TestParamInfo<RowsCase>& info) {
		const RowsCase& c = info.param;
		return std::to_string(c.width) + "x" + std::to_string(c.height) + "Gap"
			+ std::to_string(c.rowGap) + "Start" + std::to_string(c.start);
	});

}  // namespace
