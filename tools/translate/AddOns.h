// The set of translator add-ons a run of translate uses: loaded once from one
// folder, then shared by every conversion thread. The hooks keep no state, so
// concurrent calls on different streams need no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <TranslatorAddOn.h>

namespace host {

class AddOnSet {
public:
	// Loads every add-on file in `folder`, in name order; files that are not
	// add-ons are skipped with one line each in `problems`. B_OK when the
	// folder could be read (even if it held no add-on).
	status_t LoadFolder(const std::string& folder, std::vector<std::string>* problems);

	const std::vector<std::unique_ptr<TranslatorAddOn>>& AddOns() const
		{ return fAddOns; }

	// The add-on whose file is named `name`, ignoring case ("prism" finds
	// Prism), or null.
	const TranslatorAddOn* Find(const std::string& name) const;
	// The name an add-on is known by on the command line: its file's name.
	static std::string ShortName(const TranslatorAddOn& addOn);

	// Asks every add-on to identify `source` for the bitmap stream and picks
	// the one that accepts with the highest quality × capability (the first
	// loaded among equals). B_NO_TRANSLATOR when none accepts; a failing
	// read of the stream gives that status.
	status_t Identify(BPositionIO* source, const TranslatorAddOn** addOn,
		translator_info* info) const;

private:
	std::vector<std::unique_ptr<TranslatorAddOn>> fAddOns;
};

// Where add-ons are looked for without --addons: the translators folder
// beside the running program (the build tree), else the installed one
// (lib/translators beside bin/). Never the current folder. Empty when
// neither exists.
std::string DefaultAddOnFolder();

}  // namespace host
