# Cross build for 64-bit Windows with mingw-w64 (posix thread model: std::thread and std::mutex
# need it). Use: cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake
# The build then takes the compiler's own Windows headers; platform/ is not built.
set(ZEL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw.cmake)
