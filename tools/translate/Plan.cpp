#include "Plan.h"

#include <cstdio>
#include <map>
#include <unordered_map>

#include "Files.h"

namespace host {

namespace {

// The folder part of a relative path, with its slash; empty for none.
std::string PlaceOf(const std::string& relative)
{
	const size_t slash = relative.rfind('/');
	return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

// A mark of eight hexadecimal digits made from the bytes of `name` (FNV-1a):
// the same name always gets the same mark, whatever else is in the batch.
std::string MarkOf(const std::string& name)
{
	uint32 hash = 2166136261u;
	for (unsigned char c : name)
		hash = (hash ^ c) * 16777619u;
	char mark[9];
	std::snprintf(mark, sizeof mark, "%08x", unsigned(hash));
	return mark;
}

}  // namespace


bool
ReportsNotAPicture(const Job& job)
{
	return !job.walked || HasPictureExtension(job.input);
}


PlanSummary
PlanOutputs(const PlanRules& rules, const std::function<bool(const Job&)>& isPicture,
	std::vector<Job>* jobs)
{
	const std::string extension = std::string(".") + OutputExtension(rules.kind);
	// Each job's output path below the folder.
	std::vector<std::string> below(jobs->size());
	auto name = [&](size_t i, const std::string& base) {
		const Job& job = (*jobs)[i];
		below[i] = (rules.flat ? std::string() : PlaceOf(job.relative)) + base + extension;
	};

	// The plain names, and the jobs that would share each output path.
	std::map<std::string, std::vector<size_t>> byPath;
	for (size_t i = 0; i < jobs->size(); i++) {
		if ((*jobs)[i].skip)
			continue;
		name(i, OutputStem((*jobs)[i].relative));
		byPath[FoldCase(below[i])].push_back(i);
	}

	PlanSummary summary;
	auto renamed = [&](size_t i) {
		summary.renamed++;
		if (summary.example.empty())
			summary.example = BaseName(below[i]);
	};
	for (const auto& [path, members] : byPath) {
		if (members.size() < 2)
			continue;
		std::vector<size_t> pictures;
		for (size_t i : members) {
			Job& job = (*jobs)[i];
			if (isPicture(job)) {
				job.picture = true;
				pictures.push_back(i);
			} else {
				job.notAPicture = true;
				job.skip = !ReportsNotAPicture(job);
			}
		}
		if (pictures.size() < 2)
			continue;
		// By the input's whole name, case folded.
		std::map<std::string, std::vector<size_t>> byName;
		for (size_t i : pictures) {
			const Job& job = (*jobs)[i];
			byName[FoldCase((rules.flat ? std::string() : PlaceOf(job.relative))
				+ BaseName(job.relative))].push_back(i);
		}
		for (const auto& [whole, same] : byName) {
			// The first of each exact name; the same name again cannot be
			// told apart by any name.
			std::vector<size_t> distinct;
			for (size_t i : same) {
				Job& job = (*jobs)[i];
				const Job* first = nullptr;
				for (size_t d : distinct) {
					if ((*jobs)[d].relative == job.relative)
						first = &(*jobs)[d];
				}
				if (first == nullptr) {
					distinct.push_back(i);
					continue;
				}
				job.planError = "not converted: " + Printable(first->input)
					+ " has the same output name, " + Printable(rules.folder + "/" + below[i]);
			}
			if (distinct.size() == 1) {
				// A name of its own, unless every picture here has this name.
				if (byName.size() > 1) {
					name(distinct[0], BaseName((*jobs)[distinct[0]].relative));
					renamed(distinct[0]);
				}
				continue;
			}
			for (size_t i : distinct) {
				const Job& job = (*jobs)[i];
				name(i, BaseName(job.relative) + "~" + MarkOf(job.relative));
				renamed(i);
			}
		}
	}

	// A name made for a clash may be another input's plain name (X.PI1.png
	// of X.PI1 beside X.NEO is also the plain name of X.PI1.PI3): the first
	// keeps it.
	std::unordered_map<std::string, size_t> taken;
	for (size_t i = 0; i < jobs->size(); i++) {
		Job& job = (*jobs)[i];
		if (job.skip || job.notAPicture || !job.planError.empty())
			continue;
		const auto [at, fresh] = taken.emplace(FoldCase(below[i]), i);
		if (!fresh) {
			job.planError = "not converted: " + Printable((*jobs)[at->second].input)
				+ " has the same output name, " + Printable(rules.folder + "/" + below[i]);
			continue;
		}
	}
	for (size_t i = 0; i < jobs->size(); i++) {
		if (!(*jobs)[i].skip)
			(*jobs)[i].output = rules.folder + "/" + below[i];
	}
	return summary;
}

}  // namespace host
