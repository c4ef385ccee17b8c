// The decoders of stb_image that the packer uses, and no others: every
// format compiled in is code that hostile files can reach.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
// Nothing wider or taller than the packer accepts is decoded at all.
#define STBI_MAX_DIMENSIONS 32768
#include <stb/stb_image.h>
