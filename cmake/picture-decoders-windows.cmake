# The picture decoders for the Windows packer, cross-built from Debian's
# source packages: only the reading half of each library is compiled.
set(decoder_sources ${CMAKE_BINARY_DIR}/decoder-sources)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-decoder-sources ${decoder_sources}
                RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "the decoders' Debian sources could not be fetched (scripts/fetch-decoder-sources)")
endif()
set(zlib_dir ${decoder_sources}/zlib)
set(png_dir ${decoder_sources}/libpng1.6)
set(jpeg_dir ${decoder_sources}/libjpeg-turbo)
set(gif_dir ${decoder_sources}/giflib)
set(decoder_config ${CMAKE_BINARY_DIR}/decoder-config)
file(MAKE_DIRECTORY ${decoder_config})

# Their code is not ours: no warnings of ours, optimised as their own builds are.
function(scrkit_decoder_library name dir)
  list(TRANSFORM ARGN PREPEND ${dir}/)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w -O2)
  target_include_directories(${name} SYSTEM PUBLIC ${dir} ${decoder_config})
endfunction()

scrkit_decoder_library(scrkit_zlib ${zlib_dir} adler32.c crc32.c inffast.c inflate.c inftrees.c zutil.c)

file(COPY_FILE ${png_dir}/scripts/pnglibconf.h.prebuilt ${decoder_config}/pnglibconf.h ONLY_IF_DIFFERENT)
scrkit_decoder_library(scrkit_png ${png_dir} png.c pngerror.c pngget.c pngmem.c pngread.c pngrio.c pngrtran.c
                       pngrutil.c pngset.c pngtrans.c)
target_link_libraries(scrkit_png PUBLIC scrkit_zlib)

# libjpeg-turbo's configuration headers, as its own build writes them for
# an 8-bit library of the libjpeg 6.2 interface without SIMD code.
file(WRITE ${decoder_config}/jconfig.h.new
     "#define JPEG_LIB_VERSION 62\n#define LIBJPEG_TURBO_VERSION 2.1.5\n"
     "#define LIBJPEG_TURBO_VERSION_NUMBER 2001005\n#define C_ARITH_CODING_SUPPORTED 1\n"
     "#define D_ARITH_CODING_SUPPORTED 1\n#define MEM_SRCDST_SUPPORTED 1\n#define BITS_IN_JSAMPLE 8\n")
file(WRITE ${decoder_config}/jconfigint.h.new
     "#define BUILD \"debian\"\n#undef inline\n#define INLINE __inline__ __attribute__((always_inline))\n"
     "#define THREAD_LOCAL __thread\n#define PACKAGE_NAME \"libjpeg-turbo\"\n#define VERSION \"2.1.5\"\n"
     "#define SIZEOF_SIZE_T 4\n#define HAVE_BUILTIN_CTZL\n#define FALLTHROUGH __attribute__((fallthrough));\n")
configure_file(${jpeg_dir}/jversion.h.in ${decoder_config}/jversion.h @ONLY)
foreach(header jconfig.h jconfigint.h)
  file(COPY_FILE ${decoder_config}/${header}.new ${decoder_config}/${header} ONLY_IF_DIFFERENT)
endforeach()
scrkit_decoder_library(scrkit_jpeg ${jpeg_dir} jaricom.c jcomapi.c jdapimin.c jdapistd.c jdarith.c jdatasrc.c jdcoefct.c
                       jdcolor.c jddctmgr.c jdhuff.c jdicc.c jdinput.c jdmainct.c jdmarker.c jdmaster.c jdmerge.c
                       jdphuff.c jdpostct.c jdsample.c jdtrans.c jerror.c jidctflt.c jidctfst.c jidctint.c jidctred.c
                       jmemmgr.c jmemnobs.c jquant1.c jquant2.c jsimd_none.c jutils.c)

scrkit_decoder_library(scrkit_gif ${gif_dir} dgif_lib.c gif_err.c gifalloc.c openbsd-reallocarray.c)

target_link_libraries(scrkit_picture_decoders INTERFACE scrkit_png scrkit_jpeg scrkit_gif)
