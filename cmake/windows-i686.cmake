# Cross build for 32-bit Windows with mingw-w64 (posix thread model); see windows-x86_64.cmake.
set(ZEL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw.cmake)
