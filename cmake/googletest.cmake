# GoogleTest from the system's sources, built with the same compiler as the code.
set(SCRKIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${SCRKIT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# scrkit_test(NAME SOURCES... LIBS ...): one GoogleTest executable, run by ctest
# (under Wine for the Windows build, inside the shared Wine fixture).
function(scrkit_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # A safety net against a hang only: on a busy machine the end-to-end tests take minutes.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS "unit;${arg_LABELS}")
  if(WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# scrkit_generated_fixtures(TARGET SCRIPT DIR COMMENT OUTVAR): test pictures
# that SCRIPT (Python) writes into DIR at build time, made by TARGET. OUTVAR
# receives DIR as the test program sees it (through Wine's Z: drive when
# the tests run under Wine).
function(scrkit_generated_fixtures target script dir comment outvar)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${dir}/stamp
    COMMAND ${Python3_EXECUTABLE} ${script} ${dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/stamp
    DEPENDS ${script}
    COMMENT "${comment}")
  add_custom_target(${target} DEPENDS ${dir}/stamp)
  if(WIN32)
    set(${outvar} "Z:${dir}" PARENT_SCOPE)
  else()
    set(${outvar} "${dir}" PARENT_SCOPE)
  endif()
endfunction()
