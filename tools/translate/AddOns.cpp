/*
 * Loads translator add-ons from a folder, then picks one by file name or by letting each judge a
 * stream. LoadFolder fills fAddOns, and Find and Identify walk it in load order. Both hand out
 * plain pointers to add-ons the set owns, so these must not outlive it.
 */
#include "AddOns.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"

#ifndef TRANSLATE_INSTALLED_ADDON_DIR
#define TRANSLATE_INSTALLED_ADDON_DIR "../lib/translators"
#endif

namespace host {

status_t
AddOnSet::LoadFolder(const std::string& folder, std::vector<std::string>* problems)
{
	DIR* dir = ::opendir(folder.c_str());
	if (dir == nullptr)
		return B_ENTRY_NOT_FOUND;
	std::vector<std::string> names;
	while (const dirent* entry = ::readdir(dir)) {
		// Drops "." and ".." along with hidden files.
		if (entry->d_name[0] != '.')
			names.push_back(entry->d_name);
	}
	::closedir(dir);
	// readdir promises no order; sorting makes the winner of a tie in Identify the same on every
	// run.
	std::sort(names.begin(), names.end());
	for (const std::string& name : names) {
		const std::string path = folder + "/" + name;
		struct stat st;
		// stat follows links, so a link to a regular file is loaded too.
		if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		std::string error;
		std::unique_ptr<TranslatorAddOn> addOn = TranslatorAddOn::Load(path, &error);
		if (addOn)
			fAddOns.push_back(std::move(addOn));
		else
			problems->push_back(error);
	}
	return B_OK;
}


std::string
AddOnSet::ShortName(const TranslatorAddOn& addOn)
{
	return BaseName(addOn.Path());
}


const TranslatorAddOn*
AddOnSet::Find(const std::string& name) const
{
	auto lower = [](std::string s) {
		// tolower is undefined for negative values, which a plain char may hold.
		for (char& c : s)
			c = char(std::tolower(static_cast<unsigned char>(c)));
		return s;
	};
	for (const auto& addOn : fAddOns) {
		if (lower(ShortName(*addOn)) == lower(name))
			return addOn.get();
	}
	return nullptr;
}


status_t
AddOnSet::Identify(BPositionIO* source, const TranslatorAddOn** chosen,
	translator_info* chosenInfo) const
{
	status_t result = B_NO_TRANSLATOR;
	// Below zero, so that an add-on scoring 0 can still be chosen.
	float best = -1;
	for (const auto& addOn : fAddOns) {
		translator_info info;
		// The add-on asked before may have moved the position.
		source->Seek(0, SEEK_SET);
		const status_t status = addOn->Identify(source, nullptr, nullptr, &info,
			B_TRANSLATOR_BITMAP);
		if (status == B_OK) {
			// For example, 0.5 × 0.8 = 0.4 beats 0.6 × 0.6 = 0.36.
			const float score = info.quality * info.capability;
			if (score > best) {
				best = score;
				*chosen = addOn.get();
				*chosenInfo = info;
				result = B_OK;
			}
		} else if (status != B_NO_TRANSLATOR && result != B_OK) {
			// The last such error stands unless a later add-on accepts; after an acceptance,
			// errors are ignored.
			result = status;
		}
	}
	source->Seek(0, SEEK_SET);
	return result;
}


std::string
DefaultAddOnFolder()
{
	char self[PATH_MAX];
	// readlink adds no terminator, so one byte is kept for it.
	const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
	if (length <= 0)
		return std::string();
	self[length] = '\0';
	const std::string programFolder = DirectoryName(self);
	for (const std::string& candidate : {programFolder + "/translators",
			programFolder + "/" + TRANSLATE_INSTALLED_ADDON_DIR}) {
		char resolved[PATH_MAX];
		// realpath resolves the "..": /opt/bin/../lib/translators becomes /opt/lib/translators.
		if (IsDirectory(candidate) && ::realpath(candidate.c_str(), resolved) != nullptr)
			return resolved;
	}
	return std::string();
}

}  // namespace host
