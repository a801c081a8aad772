// What a host that links the platform in (the library beplatform_linked_in,
// with its own C++ runtime) supplies to it: where its shared build finds the
// platform library. The installed add-ons are in `translators` there, and
// the shared builds of such hosts in the platform's private folder.
#pragma once

#include <string>

// The folder, without links or dots; empty when it cannot be told.
std::string HostLibraryFolder();

// `path`, a folder, without links or dots (realpath: a call for each of its
// folders, where asking /proc/self for the name of the folder opened takes
// three, but a process's first look at its own /proc entries costs more
// than the whole walk); empty when it is not a folder that can be reached.
std::string CanonicalFolder(const std::string& path);
