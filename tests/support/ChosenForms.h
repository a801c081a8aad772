// Which forms of a decoding step should run here, for the tests that check
// the decoders' choice. A vector form is named after the instructions it
// needs and runs exactly where the C library finds them on the processor,
// so that GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F,... holds the decoders to
// narrower forms. scripts/test runs the decoder tests once for each form the
// machine can be held to, naming in TRANSLATOR_EXPECT_FORM the widest form
// that should then run. A form chosen on the wrong check (AVX-512 code on
// the AVX2 check) passes every other test on a machine that has both, and
// dies of an illegal instruction on one that has only the narrower set;
// here it fails in the run held to the narrower set, as does a mask that
// no longer takes hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "CpuFeatures.h"

namespace testing_forms {

// Narrowest first; each processor that has a form's instructions has those
// of the forms before it.
inline const std::vector<std::string> kByWidth = {"portable", "SSSE3", "AVX2", "AVX-512 VBMI",
	"AVX-512 VBMI GFNI"};

// Whether the C library finds the instructions of the form `name` here.
inline bool Allowed(const std::string& name)
{
#if defined(__x86_64__) || defined(__i386__)
	if (name == "SSSE3")
		return cpu::HasSsse3();
	if (name == "AVX2")
		return cpu::HasAvx2();
	if (name == "AVX-512 VBMI")
		return cpu::HasAvx512Vbmi();
	if (name == "AVX-512 VBMI GFNI")
		return cpu::HasAvx512Vbmi() && cpu::HasGfni();
#endif
	return name == "portable";
}

// Of `built`, the forms of a step in this build (widest first), those that
// should run here, in the same order: no wider than TRANSLATOR_EXPECT_FORM
// when it is set, else those whose instructions the processor has.
inline std::vector<std::string> ExpectedRunnable(const std::vector<std::string>& built)
{
	const char* expected = getenv("TRANSLATOR_EXPECT_FORM");
	if (expected != nullptr && *expected == '\0')
		expected = nullptr;
	auto width = [](const std::string& name) {
		const auto found = std::find(kByWidth.begin(), kByWidth.end(), name);
		if (found == kByWidth.end())
			ADD_FAILURE() << "no form is called \"" << name << "\"";
		return std::distance(kByWidth.begin(), found);
	};
	std::vector<std::string> runnable;
	for (const std::string& name : built) {
		if (expected != nullptr ? width(name) <= width(expected) : Allowed(name))
			runnable.push_back(name);
	}
	return runnable;
}

template<typename Forms>
std::vector<std::string> Names(const Forms& forms)
{
	std::vector<std::string> names;
	for (const auto& form : forms)
		names.push_back(form.name);
	return names;
}

}  // namespace testing_forms
