// The plan of a batch: the output each input gets under -o DIR.
//
// A folder given as input is mirrored: DISK1/TITLE.PI1 found in it becomes
// DIR/DISK1/TITLE.png; a file named one by one goes straight into DIR
// (--flat puts every output there). Where pictures would share an output
// path (TITLE.PI1 and TITLE.PC1 both make TITLE.png), each keeps its
// input's extension in its name (TITLE.PI1.png, TITLE.PC1.png), decided
// from the inputs' names alone, never from what is on disk. Paths that
// differ only in case are one path: FAT, exFAT and the shares of macOS and
// Windows fold case, and a batch must give the same outputs on every file
// system. Names that differ only in case (PIC.PI1, pic.pi1) each get a
// mark made from the input's own name (PIC.PI1~5b1f0a3c.png).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Conversion.h"
#include "Inputs.h"

namespace host {

struct PlanRules {
	std::string folder;                  // -o DIR
	OutputKind kind = OutputKind::kPng;
	bool flat = false;                   // --flat: every output straight into DIR
};

struct PlanSummary {
	size_t renamed = 0;    // outputs named with their input's extension
	std::string example;   // the first of them, as a name in its folder
};

// A walked file is passed over quietly when no add-on reads it, unless its
// name says it should be a picture.
bool ReportsNotAPicture(const Job& job);

// Gives every job its output (or a plan error). `isPicture` is asked only of
// inputs that would share an output path: one that is none takes no name
// from a picture, is marked so (and passed over quietly when a walked file
// without a picture's extension). Two inputs of the same name at the same
// place (two folders given that both hold DISK1/TITLE.PI1) cannot both
// convert: the first does, the others fail with the reason.
PlanSummary PlanOutputs(const PlanRules& rules, const std::function<bool(const Job&)>& isPicture,
	std::vector<Job>* jobs);

}  // namespace host
