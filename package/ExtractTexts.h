#pragma once
// What the extraction says when it fails, one copy for the single program
// (zkPak.cpp) and the folder program (zkPakFolder.cpp).
namespace extract {
extern const char kDamaged[];
extern const char kNotWritable[];
extern const char kChanged[];
}  // namespace extract
