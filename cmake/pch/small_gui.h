// The shared precompiled header of tests and benchmarks with windows
// (see cmake/LumoraBuild.cmake). Qt Test stays out: its macros name each test's
// own folder, which would make the header differ per test.
#include "std.h"
#include "qt_widgets.h"

#include <gtest/gtest.h>
