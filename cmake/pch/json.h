// nlohmann JSON, the heaviest single header; precompiled (see cmake/LumoraBuild.cmake).
#include <nlohmann/json.hpp>
