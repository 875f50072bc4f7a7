# Build plumbing shared by every target: precompiled headers and the base of the
# small programs (tests, fuzz targets, benchmarks).
#
# Nobody calls these per target: the root CMakeLists.txt calls
# lumora_finish_targets() after every folder is added, and it gives
#  - each library of several sources its own precompiled header, chosen by what it
#    links (Qt Widgets, Qt Core, or neither; JSON and httplib where linked);
#  - every executable under tests/, fuzz/ and bench/ the base below and one of three
#    shared precompiled headers (GUI, Qt Core, or plain C++, by what it links).
# A new test, fuzz target or benchmark needs nothing more than its add_executable.

option(LUMORA_PCH "Precompile the heavy headers (Qt, JSON, httplib, GoogleTest)" ON)
set(LUMORA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# The flags and headers every small program compiles with. One set for all of them
# is what lets them reuse shared precompiled headers: GCC only takes a precompiled
# header made with the same macros.
add_library(lumora_small_base INTERFACE)
target_link_libraries(lumora_small_base INTERFACE
  Qt6::Core Qt6::Network Qt6::Gui Qt6::Widgets Qt6::Multimedia
  nlohmann_json::nlohmann_json PkgConfig::HTTPLIB GTest::gtest Threads::Threads)
target_compile_definitions(lumora_small_base INTERFACE SI_CONVERT_ICU QT_NO_KEYWORDS)
# The headers are named <pch/...> through this folder, never by their full path: then a
# precompiled header is made from the same text in every checkout, and the compiler
# cache hands every checkout the same one (and so the same cached objects).
target_include_directories(lumora_small_base INTERFACE ${CMAKE_CURRENT_LIST_DIR})

# A test program's own source is glue around the libraries, yet it is half of what a
# build compiles: with GCC it takes a third less time at -O1 than at -O2 (measured on
# the largest test). Not lower: a function inlined from a header is linked from the
# test's copy when the test compiles one too, and -O0 copies made the libraries' JSON
# writer overflow a worker's stack under AddressSanitizer. The sanitizer builds are at
# -O1 already.
set(_lumora_test_opt -O1)
if(LUMORA_SANITIZE)
  set(_lumora_test_opt "")
endif()
set(LUMORA_TEST_OPT "${_lumora_test_opt}" CACHE STRING
    "Optimisation of the test programs' own sources (empty: the build's own)")

# Without debug information a build takes about a third less; CI needs only the line
# tables of the sanitizer builds.
option(LUMORA_DEBUG_INFO "Debug information as the build type says (OFF: -g0)" ON)
if(NOT LUMORA_DEBUG_INFO)
  add_compile_options(-g0)
endif()

# The donor of a shared header: a program of nothing, built with the base and the flags
# of the programs that share it (GCC and clang take a precompiled header only from the
# same optimisation). Made on first use. A precompiled header costs each source that
# loads it time in proportion to its size (GCC), so each kind of program gets only what
# it includes.
function(_lumora_pch_donor kind flavor out)
  set(donor lumora_pch_${flavor}${kind})
  if(NOT TARGET ${donor})
    add_executable(${donor} ${LUMORA_PCH_DIR}/donor.cpp)
    target_link_libraries(${donor} PRIVATE lumora_small_base)
    target_precompile_headers(${donor} PRIVATE <pch/small_${kind}.h>)
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
    if(flavor STREQUAL "test_")
      target_compile_options(${donor} PRIVATE ${LUMORA_TEST_OPT})
    endif()
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# Adds to `out` every target that `target` links, directly or through others.
function(_lumora_link_closure target out)
  set(seen ${${out}})
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    get_target_property(imported ${t} IMPORTED)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(p ${props})
      get_target_property(libs ${t} ${p})
      if(libs)
        foreach(l ${libs})
          # $<LINK_ONLY:x> names a target too; other expressions are skipped.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
          if(NOT l MATCHES "[$<>]")
            list(APPEND queue ${l})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The precompiled header of a library, by what it links.
function(lumora_library_pch target)
  set(closure "")
  _lumora_link_closure(${target} closure)
  set(headers <pch/std.h>)
  if(Qt6::Widgets IN_LIST closure)
    list(APPEND headers <pch/qt_widgets.h>)
  elseif(Qt6::Core IN_LIST closure)
    list(APPEND headers <pch/qt_core.h>)
  endif()
  if(nlohmann_json::nlohmann_json IN_LIST closure)
    list(APPEND headers <pch/json.h>)
  endif()
  if(PkgConfig::HTTPLIB IN_LIST closure)
    list(APPEND headers <pch/http.h>)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Every target defined in `dir` and the folders below it.
function(_lumora_targets_in dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _lumora_targets_in(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(lumora_finish_targets)
  _lumora_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    set(small OFF)
    set(flavor "")
    if(type STREQUAL "EXECUTABLE" AND rel MATCHES "^(tests|fuzz|bench)(/|$)")
      set(small ON)
      if(rel MATCHES "^tests(/|$)" AND LUMORA_TEST_OPT)
        set(flavor "test_")
        target_compile_options(${t} PRIVATE ${LUMORA_TEST_OPT})
      endif()
      # the kind of program, by what it links of its own
      set(closure "")
      _lumora_link_closure(${t} closure)
      if(Qt6::Widgets IN_LIST closure)
        set(kind gui)
      elseif(Qt6::Core IN_LIST closure)
        set(kind core)
      else()
        set(kind plain)
      endif()
      target_link_libraries(${t} PRIVATE lumora_small_base)
    endif()
    if(NOT LUMORA_PCH OR t MATCHES "^lumora_pch_")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    if(small)
      _lumora_pch_donor(${kind} "${flavor}" donor)
      set_target_properties(${t} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${donor})
      # Moc's file of a small program is mostly empty: loading a header into it costs more
      # than it saves.
      get_target_property(bin ${t} BINARY_DIR)
      set_source_files_properties(${bin}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
      # A header of its own pays off from a few sources on.
      get_target_property(sources ${t} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH sources n)
      if(n GREATER_EQUAL 4)
        lumora_library_pch(${t})
      endif()
    endif()
  endforeach()
endfunction()
