#pragma once
// The numbers a benchmark takes on its command line: each by its place, with its default when it
// is not given and a least value it is raised to.

#include <algorithm>
#include <cstdlib>

namespace bench_arguments {

// argv[index] as a whole number, at least least; fallback when the command line stops before it.
inline int number(int argc, char** argv, int index, int fallback, int least = 1) {
    return argc > index ? std::max(least, std::atoi(argv[index])) : fallback;
}

} // namespace bench_arguments
