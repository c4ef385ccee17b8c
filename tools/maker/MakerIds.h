#pragma once
// The maker window's control ids, for the window and for whatever drives it
// (its tests): the buttons and fields of their own, and those of each
// choice of pack, found through the choice's place in the table.
#include <cstddef>

namespace maker {

constexpr int kOpen = 100;      // open a saver to see and change its choices
constexpr int kMake = 101;      // write the saver
constexpr int kTest = 102;      // run it full screen (/s)
constexpr int kSettings = 103;  // its settings dialog (/c)
constexpr int kInstall = 104;
constexpr int kStop = 105;      // stop a pack under way
constexpr int kMessages = 110;  // what the last action said, in the command line's words
constexpr int kProgress = 111;
constexpr int kPreview = 112;         // the picture as the settings dialog shows it
constexpr int kPreviewCaption = 113;  // its size, or why there is none
constexpr int kPreviewBox = 114;
constexpr int kTimeout = 115;  // install: idle seconds
constexpr int kSecure = 116;   // install: ask for the password
constexpr int kTimeoutLabel = 117;
constexpr int kMessagesLabel = 118;

// Choice i of the table: its label, its control, its file button and (for
// the program) its folder button.
constexpr int kFirstChoice = 200;
constexpr int ChoiceLabel(size_t index) { return kFirstChoice + 4 * static_cast<int>(index); }
constexpr int ChoiceControl(size_t index) { return ChoiceLabel(index) + 1; }
constexpr int ChoiceBrowse(size_t index) { return ChoiceLabel(index) + 2; }
constexpr int ChoiceFolder(size_t index) { return ChoiceLabel(index) + 3; }

}  // namespace maker
