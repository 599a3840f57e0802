# The JVM-free suites of pure code, cross-built with the same sources and assertions as on
# Linux; scripts/windows runs them under Wine (CMAKE_CROSSCOMPILING_EMULATOR). Included from
# windows/CMakeLists.txt after native/.
#
# GoogleTest is built from Debian's sources for this compiler.
set(ZEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZEL_GTEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(_tests ${CMAKE_SOURCE_DIR}/tests)

# zel_windows_test(name LIBS lib... SOURCES a.cpp ...): sources relative to tests/.
function(zel_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM T_SOURCES PREPEND ${_tests}/)
  add_executable(${name} ${T_SOURCES} ${_tests}/support/main.cpp)
  target_include_directories(${name} PRIVATE ${_tests})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT 300)
endfunction()

zel_windows_test(windows_movie_tags_tests LIBS zel_core SOURCES
  native/kinds/movie/tags/id3v2_test.cpp
  native/kinds/movie/tags/mp4_test.cpp
  native/kinds/movie/tags/ogg_test.cpp
  native/kinds/movie/tags/matroska_test.cpp
  native/kinds/movie/tags/asf_test.cpp
  native/kinds/movie/tags/text_utf_test.cpp
  native/kinds/movie/tags/file_source_test.cpp
  support/temp_dir.cpp)
zel_windows_test(windows_graph_tests LIBS zel_core wmcodecdspuuid SOURCES
  native/graph/media_type_codes/media_type_codes_test.cpp
  native/graph/media_kinds_test.cpp
  native/graph/debug_test.cpp
  support/temp_dir.cpp)
zel_windows_test(windows_strsafe_tests SOURCES platform/kernel/strsafe_test.cpp)
# Text conversions where WCHAR is a UTF-16 unit: the helpers the natives take Java text with.
zel_windows_test(windows_text_units_tests LIBS platform SOURCES platform/kernel/text_units_test.cpp)

# The launcher as a Windows program: its cases that need no Java, and the program it starts.
add_executable(record_args ${_tests}/launcher/record_args.cpp)
zel_windows_test(windows_launcher_tests SOURCES launcher/windows_launcher_test.cpp support/temp_dir.cpp)
add_dependencies(windows_launcher_tests launcher record_args)
# A message box must not wait for a click: no display, so Wine answers it at once.
set_tests_properties(windows_launcher_tests PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")

# The filter base classes' media types and allocators: dsbase alone, no graph.
zel_windows_test(windows_filters_base_tests LIBS dsbase platform SOURCES
  native/filters/base/media_type_test.cpp
  native/filters/base/allocator_test.cpp)
