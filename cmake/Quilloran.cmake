# Shared build settings and helper functions for every folder.
#   qn_library(NAME SOURCES ... [LIBS ...])       static library, include root is the repo
#   qn_test(NAME SOURCES ... [LIBS ...] [NATIVE_ONLY] [WINDOWS_ONLY] [TIMEOUT s])
#   qn_bench(NAME SOURCES ... [LIBS ...])         Google Benchmark program (QN_BENCH builds)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(QN_ROOT "${CMAKE_SOURCE_DIR}")
set(QN_DEPS "${CMAKE_SOURCE_DIR}/.deps")
set(QN_VST3_SDK "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "VST3 SDK folder")
set(QN_STB_INCLUDE "/usr/include/stb")

if(WIN32)
  set(QN_WINDOWS ON)
else()
  set(QN_WINDOWS OFF)
endif()
# The plug-in module's flavour of the graphics, framework and plug-in class (QN_VST3_CONTROL,
# QN_FORMAT_VST3): with the module on Windows, natively only for the fuzz/ builds.
if(QN_WINDOWS OR QN_NATIVE_VST3)
  set(QN_VST3 ON)
else()
  set(QN_VST3 OFF)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fno-fast-math)
if(QN_WINDOWS)
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
if(QN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

include_directories("${CMAKE_SOURCE_DIR}")

# The version of project() for the code and the resource scripts (quilloran_version.h).
configure_file("${CMAKE_SOURCE_DIR}/cmake/quilloran_version.h.in" "${CMAKE_BINARY_DIR}/generated/quilloran_version.h")
include_directories("${CMAKE_BINARY_DIR}/generated")

# GoogleTest from Debian's source copy, built with the current compiler.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
enable_testing()

if(QN_BENCH)
  if(QN_WINDOWS)
    set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
    set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
    set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
    set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
    set(BENCHMARK_ENABLE_LIBPFM OFF CACHE BOOL "" FORCE)
    # Cross-compiling, the library can only compile its feature checks, not run them, and warns
    # that it guessed; mingw-w64 has both.
    set(HAVE_STD_REGEX 1)
    set(HAVE_STEADY_CLOCK 1)
    add_subdirectory("${QN_DEPS}/benchmark" "${CMAKE_BINARY_DIR}/_benchmark" EXCLUDE_FROM_ALL SYSTEM)
    # The library calls the narrow Win32 functions through their generic names.
    target_compile_options(benchmark PRIVATE -UUNICODE -U_UNICODE)
  else()
    find_package(benchmark REQUIRED)
  endif()
endif()

function(qn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

function(qn_test name)
  cmake_parse_arguments(A "NATIVE_ONLY;WINDOWS_ONLY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(A_NATIVE_ONLY AND QN_WINDOWS)
    return()
  endif()
  if(A_WINDOWS_ONLY AND NOT QN_WINDOWS)
    return()
  endif()
  add_executable(test_${name} ${A_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} gtest_main gmock)
  add_test(NAME ${name} COMMAND test_${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()

function(qn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QN_BENCH)
    return()
  endif()
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
