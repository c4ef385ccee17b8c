# The picture decoders of the packer: libpng, libjpeg-turbo, giflib and zlib,
# as the target scrkit_picture_decoders.
#
# Linux: Debian's own static libraries (their -dev packages), so that a
# release packer linked with static libstdc++ and libgcc needs nothing of
# them at run time.
#
# Windows: the same libraries built here with the cross compiler from
# Debian's source packages (scripts/fetch-decoder-sources fetches and
# unpacks them with Debian's patches into the build folder), so that both
# packers decode every picture with the same code and refuse the same
# damage. (The system's Windows Imaging Component was the other way: but
# which damage it reports as an error, and whether its pixels match the
# Linux packer's, could be tested only under Wine, whose decoders are not
# Windows' own.)
add_library(scrkit_picture_decoders INTERFACE)

if(NOT WIN32)
  set(decoder_libraries)
  foreach(lib png16 jpeg gif z)
    find_library(scrkit_lib_${lib} NAMES lib${lib}.a)
    if(NOT scrkit_lib_${lib})
      message(FATAL_ERROR "lib${lib}.a is missing: run scripts/install-deps")
    endif()
    list(APPEND decoder_libraries ${scrkit_lib_${lib}})
  endforeach()
  find_path(scrkit_png_include png.h PATH_SUFFIXES libpng16)
  target_include_directories(scrkit_picture_decoders SYSTEM INTERFACE ${scrkit_png_include})
  target_link_libraries(scrkit_picture_decoders INTERFACE ${decoder_libraries} m)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/picture-decoders-windows.cmake)
