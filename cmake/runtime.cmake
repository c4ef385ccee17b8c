# The runtime scrkit.scr comes from a build of its own inside this one, made
# by the win32 thread model compiler: with the posix one, whatever part of the
# C++ library takes a lock (the exception runtime, a guarded static) brings
# winpthreads and its thread, TLS and exception-handler imports into every
# saver, and the runtime needs no C++ threads (its C++ library has none: code
# that wants std::thread does not compile here). The libraries of this build, made by the posix
# compiler that GoogleTest needs, are the tests' copy: the same sources with
# the same language flags, at -O2 with debug information. The runtime is
# optimised for size across its libraries (link-time optimisation) and
# stripped; the end-to-end tests run that very file.
set(runtime_build ${CMAKE_BINARY_DIR}/runtime)
set(SCRKIT_RUNTIME_FILE ${CMAKE_BINARY_DIR}/bin/scrkit.scr)

# Configured here rather than at build time, so its compile commands exist
# for scripts/lint as soon as this build is configured.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${runtime_build} -G ${CMAKE_GENERATOR}
          -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
          -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
          -DSCRKIT_THREAD_MODEL=win32
          -DSCRKIT_RUNTIME_ONLY=ON
          -DCMAKE_BUILD_TYPE=MinSizeRel
          # -Oz: size before speed even where -Os would unroll or inline.
          "-DCMAKE_C_FLAGS_MINSIZEREL=-Oz -DNDEBUG"
          "-DCMAKE_CXX_FLAGS_MINSIZEREL=-Oz -DNDEBUG"
          -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
          -DSCRKIT_RUNTIME_OUTPUT_DIRECTORY=${CMAKE_BINARY_DIR}/bin
  RESULT_VARIABLE configure_result
  OUTPUT_VARIABLE configure_output
  ERROR_VARIABLE configure_output)
if(NOT configure_result EQUAL 0)
  message(FATAL_ERROR "Configuring the runtime's build in ${runtime_build} failed:\n${configure_output}")
endif()

# Always handed to the inner build, which knows what changed. A few jobs of
# its own: it runs beside this build's.
add_custom_target(scrkit_runtime ALL
  COMMAND ${CMAKE_COMMAND} --build ${runtime_build} --target scrkit_runtime --parallel 4
  BYPRODUCTS ${SCRKIT_RUNTIME_FILE}
  COMMENT "Building the runtime scrkit.scr (win32 thread model)"
  VERBATIM)

# The bench's runtime that notes the moments of its start (scripts/bench).
set(SCRKIT_TIMED_RUNTIME_FILE ${CMAKE_BINARY_DIR}/bin/scrkit-timed.scr)
add_custom_target(scrkit_runtime_timed
  COMMAND ${CMAKE_COMMAND} --build ${runtime_build} --target scrkit_runtime_timed --parallel 4
  BYPRODUCTS ${SCRKIT_TIMED_RUNTIME_FILE}
  COMMENT "Building the bench's runtime scrkit-timed.scr"
  VERBATIM)
# One build at a time in the inner build folder.
add_dependencies(scrkit_runtime_timed scrkit_runtime)
