# The runtime's linker script, made at configure time: the default script of
# the linker the compiler runs (ld --verbose) with the edits of
# app/runtime-layout.patch. Sets SCRKIT_RUNTIME_LAYOUT to the script.
set(layout_patch ${PROJECT_SOURCE_DIR}/app/runtime-layout.patch)
set(layout_dir ${CMAKE_BINARY_DIR}/generated/layout)
set(SCRKIT_RUNTIME_LAYOUT ${layout_dir}/runtime.ld CACHE INTERNAL "The runtime's linker script")

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
                OUTPUT_VARIABLE layout_linker OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${layout_linker}")
  find_program(layout_linker_path NAMES ${layout_linker} REQUIRED)
  set(layout_linker ${layout_linker_path})
endif()
execute_process(COMMAND ${layout_linker} --verbose
                OUTPUT_VARIABLE layout_verbose RESULT_VARIABLE layout_result)
# The script stands between two rules of '=' signs.
string(REGEX MATCH "\n=+\n(.*)\n=+\n" layout_match "${layout_verbose}")
if(NOT layout_result EQUAL 0 OR NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${layout_linker} --verbose gave no default linker script")
endif()
file(MAKE_DIRECTORY ${layout_dir})
file(WRITE ${layout_dir}/runtime.ld.default "${CMAKE_MATCH_1}\n")
file(REMOVE ${SCRKIT_RUNTIME_LAYOUT})

find_program(SCRKIT_PATCH patch REQUIRED)
# No fuzz: where the default script changed around an edit, the edits are to
# be made again by hand, not guessed.
execute_process(COMMAND ${SCRKIT_PATCH} --fuzz=0 --batch --no-backup-if-mismatch --reject-file=-
                        --output=${SCRKIT_RUNTIME_LAYOUT} --input=${layout_patch} ${layout_dir}/runtime.ld.default
                RESULT_VARIABLE layout_result OUTPUT_VARIABLE layout_output ERROR_VARIABLE layout_output)
if(NOT layout_result EQUAL 0)
  file(REMOVE ${SCRKIT_RUNTIME_LAYOUT})
  message(FATAL_ERROR "app/runtime-layout.patch no longer applies to the default linker script of "
                      "${layout_linker} (${layout_dir}/runtime.ld.default): make its edits again.\n${layout_output}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layout_patch} ${layout_linker})
