#pragma once
// A saver whose program comes as a folder: the sample folder the folder
// tests and the folder bench run, the folder the runtime writes it to, and
// the clean-up of what a crashed earlier run left there.
#include <string>
#include <vector>

#include "PackagedSaver.h"
#include "StoredZip.h"

// name in the temp folder, where the runtime writes a folder program.
std::string TempPath(const std::string& name);
bool FolderThere(const std::string& path);
// Removes the folder and all in it, read-only entries too; a link in it is
// never followed (one a test made is removed from the Unix side).
void RemoveFolder(const std::string& path);
// Writes the entries as files below root (names with '/', a folder's ending
// in '/'), as the runtime extracts them; false when one could not be written.
bool WriteFolder(const std::string& root, const std::vector<ZipEntry>& entries);

// The probe inside a folder: bin/probe.exe, a library-like module beside it
// and a data file the program may change; its log outside the folder, which
// goes at the end. Change the entries or the saver before Write.
struct FolderSaver {
    explicit FolderSaver(const char* tag, const std::string& name = "Blue Sea");
    ~FolderSaver();
    bool Write();

    TestDir dir;
    PackagedSaver saver;
    std::string folder;  // where the runtime writes it first: <temp>\<name>
    std::vector<ZipEntry> entries;
    std::string main;
};
