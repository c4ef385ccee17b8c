# Cross build for 64-bit Windows with mingw-w64: only the 64-bit programs
# the tests host and start (cmake/programs64.cmake); they run under Wine in
# a 64-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
