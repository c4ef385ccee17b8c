#pragma once
// The maker window's dialog, laid out from the table of pack's choices: what
// goes in on the left, how the saver behaves on the right, the picture's
// preview, the messages and installing below them, the buttons at the foot.
#include <cstddef>

#include "DialogTemplate.h"
#include "PackChoices.h"

constexpr wchar_t kMakerTitle[] = L"scrkit: make a screen saver";

DialogTemplate MakerLayout();
// A choice's place in the table, which gives its controls' ids (MakerIds.h).
size_t ChoiceIndex(const PackChoice& choice);
