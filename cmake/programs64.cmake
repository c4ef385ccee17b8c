# The 64-bit programs of the tests and the demo come from a build of their
# own inside this one, made by the x86-64 compiler: the test probe and the
# sample (hosted as nearly every program is today), and the 64-bit shell
# that starts a saver from System32 as Explorer and the Screen Saver dialog
# of 64-bit Windows do. The runtime itself stays 32-bit.
set(programs64_build ${CMAKE_BINARY_DIR}/x64)
set(SCRKIT_PROBE64_FILE ${programs64_build}/bin/probe.exe)
set(SCRKIT_SHELL64_FILE ${programs64_build}/bin/shell64.exe)
set(SCRKIT_SAMPLE64_FILE ${programs64_build}/bin/waves.exe)
set(SCRKIT_SAMPLE64_FOLDER ${programs64_build}/samples/waves-folder)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${programs64_build} -G ${CMAKE_GENERATOR}
          -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
          -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-mingw.cmake
          -DSCRKIT_PROGRAMS64_ONLY=ON
          -DCMAKE_BUILD_TYPE=RelWithDebInfo
  RESULT_VARIABLE configure_result
  OUTPUT_VARIABLE configure_output
  ERROR_VARIABLE configure_output)
if(NOT configure_result EQUAL 0)
  message(FATAL_ERROR "Configuring the 64-bit programs' build in ${programs64_build} failed:\n${configure_output}")
endif()

add_custom_target(scrkit_programs64 ALL
  COMMAND ${CMAKE_COMMAND} --build ${programs64_build} --parallel 2
  BYPRODUCTS ${SCRKIT_PROBE64_FILE} ${SCRKIT_SHELL64_FILE} ${SCRKIT_SAMPLE64_FILE}
  COMMENT "Building the 64-bit programs (x86-64)"
  VERBATIM)
