#pragma once
// What the extraction says when it fails, and how it takes its holds, one
// copy for the single program (zkPak.cpp) and the folder program
// (zkPakFolder.cpp).
namespace extract {
// A virus scanner opens a new file for a moment after it is written: a
// hold that meets a sharing violation is tried again.
constexpr int kHoldTries = 20;
constexpr unsigned long kHoldRetryMs = 25;

extern const char kDamaged[];
extern const char kNotWritable[];
extern const char kChanged[];
}  // namespace extract
