// An empty C++ program that uses its runtime, so that the linker keeps the
// shared C++ library: what starting any C++ program costs, before its own
// libraries and work (scripts/bench puts it beside /bin/true and translate).
#include <string>

int
main(int argc, char** argv)
{
	const std::string name = argc > 0 ? argv[0] : "";
	return name.empty() ? 1 : 0;
}
