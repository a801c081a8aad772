#include "Plan.h"

#include <map>
#include <set>

#include "Files.h"

namespace host {

bool
ReportsNotAPicture(const Job& job)
{
	return !job.walked || HasPictureExtension(job.input);
}


std::string
ResolveSharedNames(const BTranslatorRoster& roster,
	const ConversionOptions& conversion, const std::string& folder, std::vector<Job>* jobs,
	size_t* renamed)
{
	std::map<std::string, std::vector<size_t>> byName;
	std::set<std::string> taken;
	for (size_t i = 0; i < jobs->size(); i++) {
		Job& job = (*jobs)[i];
		const std::string name = OutputNameFor(job.input, conversion.kind);
		job.output = folder + "/" + name;
		byName[name].push_back(i);
		taken.insert(name);
	}
	std::string example;
	for (const auto& [name, members] : byName) {
		if (members.size() < 2)
			continue;
		const Job* owner = nullptr;
		for (size_t i : members) {
			Job& job = (*jobs)[i];
			const bool picture = conversion.forced != nullptr
				|| IdentifyFile(roster, job.input, conversion.standardInput).status == B_OK;
			if (!picture) {
				job.skip = !ReportsNotAPicture(job);
				continue;
			}
			if (owner == nullptr) {
				owner = &job;
				continue;
			}
			const std::string longer = BaseName(job.input) + "."
				+ OutputExtension(conversion.kind);
			if (!taken.insert(longer).second) {
				job.planError = "not converted: " + Printable(owner->input)
					+ " has the same output name, " + Printable(name);
				continue;
			}
			job.output = folder + "/" + longer;
			(*renamed)++;
			if (example.empty())
				example = longer;
		}
	}
	return example;
}

}  // namespace host
