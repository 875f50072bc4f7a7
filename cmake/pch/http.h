// cpp-httplib, header-only and large; precompiled (see cmake/LumoraBuild.cmake).
#include <httplib.h>
