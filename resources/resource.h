#pragma once
// Resource identifiers of the runtime; shared by the resource script and the code.

#define IDI_SAVER 1        // preview icon
#define IDD_SETTINGS 1000  // settings dialog
#define IDD_NOTICE 1001    // notice shown while an Execute command runs
#define IDB_DEFAULT_PICTURE 1002

// Settings dialog controls (OK = 1 and Cancel = 2 are the system's).
#define IDC_MUTE_SOUND 101
#define IDC_SOUND_GROUP 102
#define IDC_SOUND_ALWAYS 103
#define IDC_SOUND_ONCE 104
#define IDC_SOUND_NEVER 105
#define IDC_PICTURE 100

// Notice dialog text.
#define IDC_NOTICE_TEXT 101
