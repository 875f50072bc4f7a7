// The shared precompiled header of tests, fuzz targets and benchmarks on Qt Core
// (see cmake/LumoraBuild.cmake).
#include "std.h"
#include "qt_core.h"

#include <gtest/gtest.h>
