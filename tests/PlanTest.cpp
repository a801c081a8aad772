// The plan of a batch: which output each input of a tree gets under -o DIR,
// decided from the inputs' names alone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "Plan.h"

namespace {

// A file found in the folder `root` given as input, at `relative` below it.
host::Job Walked(const std::string& root, const std::string& relative)
{
	host::Job job;
	job.input = root + "/" + relative;
	job.relative = relative;
	job.walked = true;
	return job;
}

// A file named one by one.
host::Job Named(const std::string& path)
{
	host::Job job;
	job.input = path;
	job.relative = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
	return job;
}

struct PlanCase {
	const char* what;
	std::vector<host::Job> jobs;
	std::set<std::string> notPictures;  // inputs no add-on reads
	// Each job's plan: its output, "!" and the start of its plan error,
	// "?" for a reported non-picture, "-" for one passed over quietly.
	std::vector<std::string> plans;
	size_t asked;                       // inputs identified by the plan
	size_t renamed;
	bool flat = false;
};

const PlanCase kPlanCases[] = {
	{"nested folders are mirrored",
		{Walked("ARCHIVE", "DISK1/TITLE.PI1"), Walked("ARCHIVE", "DISK1/SUB/A.NEO"),
			Walked("ARCHIVE", "TOP.SPU"), Named("elsewhere/b.pc1")},
		{}, {"out/DISK1/TITLE.png", "out/DISK1/SUB/A.png", "out/TOP.png", "out/b.png"}, 0, 0},
	{"repeated names in different folders share nothing",
		{Walked("ARCHIVE", "DISK1/TITLE.PI1"), Walked("ARCHIVE", "DISK2/TITLE.PI1"),
			Walked("ARCHIVE", "DISK3/TITLE.PI1")},
		{}, {"out/DISK1/TITLE.png", "out/DISK2/TITLE.png", "out/DISK3/TITLE.png"}, 0, 0},
	{"two pictures of one output path both keep their extension",
		{Walked("in", "d/x.pc1"), Walked("in", "d/x.pi1")},
		{}, {"out/d/x.pc1.png", "out/d/x.pi1.png"}, 2, 2},
	{"names differing in case in one folder are one path",
		{Walked("in", "PIC.PI1"), Walked("in", "pic.neo")},
		{}, {"out/PIC.PI1.png", "out/pic.neo.png"}, 2, 2},
	{"names differing only in case get marks of their own",
		{Walked("in", "PIC.PI1"), Walked("in", "pic.pi1")},
		{}, {"out/PIC.PI1~b2f06f6f.png", "out/pic.pi1~46eab50f.png"}, 2, 2},
	{"folders differing only in case are one folder",
		{Walked("in", "D1/x.pi1"), Walked("in", "d1/x.pi1")},
		{}, {"out/D1/x.pi1~cba9be99.png", "out/d1/x.pi1~3c4b6e79.png"}, 2, 2},
	{"a non-picture takes no name from a picture, and is still reported",
		{Walked("in", "same/a.doc"), Walked("in", "same/a.pc1"), Walked("in", "same/a.pi1")},
		{"in/same/a.doc", "in/same/a.pi1"}, {"-", "out/same/a.png", "?"}, 3, 0},
	{"an input that is another job's output is not written over",
		{Named("x.pi1"), Named("out/x.png")},
		{}, {"out/x.pi1.png", "out/x.png.png"}, 2, 2},
	{"the same name from two folders given converts once",
		{Walked("A", "TITLE.PI1"), Walked("B", "TITLE.PI1")},
		{}, {"out/TITLE.png", "!not converted: A/TITLE.PI1 has the same output name"}, 2, 0},
	{"a name made for a clash that is another input's plain name",
		{Walked("d", "x.neo"), Walked("d", "x.pi1"), Walked("d", "x.pi1.pi3")},
		{}, {"out/x.neo.png", "out/x.pi1.png", "!not converted: d/x.pi1 has the same output name"},
		2, 2},
	{"--flat puts every output straight into the folder",
		{Walked("ARCHIVE", "D1/TITLE.PI1"), Walked("ARCHIVE", "D2/TITLE.PI1"),
			Walked("ARCHIVE", "D2/OTHER.NEO")},
		{}, {"out/TITLE.PI1~adfb6d37.png", "out/TITLE.PI1~04c831ba.png", "out/OTHER.png"}, 2, 2,
		true},
};

TEST(Plan, GivesEveryInputOfATreeItsOutput)
{
	for (const PlanCase& c : kPlanCases) {
		SCOPED_TRACE(c.what);
		std::vector<host::Job> jobs = c.jobs;
		host::PlanRules rules;
		rules.folder = "out";
		rules.flat = c.flat;
		size_t asked = 0;
		const host::PlanSummary summary = host::PlanOutputs(rules, [&](const host::Job& job) {
			asked++;
			return c.notPictures.count(job.input) == 0;
		}, &jobs);
		ASSERT_EQ(jobs.size(), c.plans.size());
		for (size_t i = 0; i < jobs.size(); i++) {
			const host::Job& job = jobs[i];
			const std::string& plan = c.plans[i];
			SCOPED_TRACE(job.input);
			if (plan == "-") {
				EXPECT_TRUE(job.skip);
			} else if (plan == "?") {
				EXPECT_TRUE(job.notAPicture && !job.skip);
			} else if (plan[0] == '!') {
				EXPECT_EQ(job.planError.rfind(plan.substr(1), 0), 0u) << job.planError;
			} else {
				EXPECT_EQ(job.output, plan);
				EXPECT_EQ(job.planError, "");
				EXPECT_FALSE(job.skip || job.notAPicture);
			}
		}
		EXPECT_EQ(asked, c.asked);
		EXPECT_EQ(summary.renamed, c.renamed);
	}
}

// The folded form in which file systems that fold case compare names.
TEST(Plan, FoldsCaseAsFileSystemsDo)
{
	const struct {
		const char* name;
		const char* folded;
	} cases[] = {
		{"TITLE.PI1", "title.pi1"},
		{"Ärger ÉTÉ.neo", "ärger été.neo"},
		{"ΣΑΣ.spu", "σασ.spu"},
		{"bad\xff\xc3.PI1", "bad\xff\xc3.pi1"},  // no UTF-8: the bytes stay
	};
	for (const auto& c : cases)
		EXPECT_EQ(host::FoldCase(c.name), c.folded) << c.name;
}

}  // namespace
