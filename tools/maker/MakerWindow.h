#pragma once
// The maker window: scrkit.exe opened from Explorer without a file. One
// dialog in which an author sets every choice of pack, makes the saver with
// the same code as the command line, tries it, changes an existing one and
// installs it.

// Frees the console Windows made for the packer, shows the window until the
// user closes it, and returns the exit code.
int RunMakerWindow();
