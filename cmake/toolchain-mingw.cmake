# What both mingw-w64 cross builds share; the including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and triple.
set(CMAKE_SYSTEM_NAME Windows)

# SCRKIT_THREAD_MODEL picks the compiler. posix (the default) gives the C++
# library its std::mutex, which GoogleTest needs, built on winpthreads; win32
# has no C++ threads and no winpthreads, and builds the runtime
# (cmake/runtime.cmake).
if(NOT SCRKIT_THREAD_MODEL)
  set(SCRKIT_THREAD_MODEL posix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SCRKIT_THREAD_MODEL)

find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-${SCRKIT_THREAD_MODEL} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-${SCRKIT_THREAD_MODEL} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Everything static: the .scr must run from any folder with no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
