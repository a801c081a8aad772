// What a batch shows on a terminal: the progress bar in every width, and
// the lines it closes with.
#include <gtest/gtest.h>

#include <string>

#include "Progress.h"

namespace {

TEST(Progress, TheBarFitsItsWidth)
{
	const std::string dots(40, '.'), hashes(40, '#');
	const struct {
		size_t done, total;
		double seconds;
		int columns;
		std::string line;
	} cases[] = {
		{0, 3, 0.0, 80, "[" + dots + "] 0/3  0/s"},
		{3, 3, 1.5, 80, "[" + hashes + "] 3/3  2/s"},
		{1, 2, 0.5, 20, "[####....] 1/2  2/s"},     // the bar shrinks first,
		{1, 2, 0.5, 12, "[##...] 1/2"},             // then the rate goes,
		{1, 2, 0.5, 5, "1/2"},                      // then the bar,
		{12345, 99999, 1.0, 8, "12345/9"},          // then the count is cut
		{1, 2, 0.5, 0, "1"},
		{5, 0, 0.0, 80, "[" + dots + "] 5/0  0/s"},  // nothing to fill
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.done << "/" << c.total << " in " << c.columns);
		const std::string line = host::ProgressLine(c.done, c.total, c.seconds, c.columns);
		EXPECT_EQ(line, c.line);
		// A line that fills the last column wraps on some terminals.
		EXPECT_LT(line.size(), size_t(std::max(2, c.columns)));
	}
}

TEST(Progress, ABatchClosesWithItsCounts)
{
	const std::string count = "stconvert: 2 converted, 0 skipped, 1 failed\n";
	const struct {
		const char* what;
		host::BatchCounts counts;
		bool onTerminal;
		std::string lines;
	} cases[] = {
		{"a terminal always gets the count", {3, 3, 0, 0, 0, "", 1.5}, true,
			"stconvert: 3 converted, 0 skipped, 0 failed, in 1.50 s (2/s)\n"},
		{"even for a batch of one input", {1, 1, 0, 0, 0, "", 0.5}, true,
			"stconvert: 1 converted, 0 skipped, 0 failed, in 0.50 s (2/s)\n"},
		{"a log only when something was not converted", {3, 3, 0, 0, 0, "", 1.5}, false, ""},
		{"a log of a failure", {3, 2, 0, 1, 0, "", 1.5}, false, count},
		{"a log of one input, whose failure is its own line", {1, 0, 0, 1, 0, "", 1.5}, false,
			""},
		{"names with their input's extension, and kept outputs", {4, 0, 2, 0, 1,
			"a\nb.pi1.png", 1.0}, false,
			"stconvert: 1 output is named with its input's extension, as another input has the "
			"same name (such as a\\x0Ab.pi1.png)\n"
			"stconvert: 2 outputs exist and are kept (--force replaces them)\n"
			"stconvert: 0 converted, 2 skipped, 0 failed\n"},
		{"and more of them", {5, 2, 1, 0, 2, "x.neo.png", 1.0}, false,
			"stconvert: 2 outputs are named with their input's extension, as another input has "
			"the same name (such as x.neo.png)\n"
			"stconvert: 1 output exists and is kept (--force replaces it)\n"
			"stconvert: 2 converted, 1 skipped, 0 failed\n"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(host::ClosingLines(c.counts, c.onTerminal), c.lines) << c.what;
}

}  // namespace
