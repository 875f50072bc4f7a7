// The shared precompiled header of tests, fuzz targets and benchmarks without Qt,
// mostly of the simulator (see cmake/LumoraBuild.cmake).
#include "std.h"
#include "http.h"

#include <gtest/gtest.h>
