#include "FolderSaver.h"

#include <windows.h>

std::string TempPath(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the name follows directly.
    return temp + name;
}

bool FolderThere(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test alone.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveFolder(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string child = path + "\\" + entry.cFileName;
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

bool WriteFolder(const std::string& root, const std::vector<ZipEntry>& entries) {
    // Fails when root already exists, so the caller removes an old one first.
    if (!CreateDirectoryA(root.c_str(), nullptr)) return false;
    for (const ZipEntry& e : entries) {
        std::string path = root + "\\" + e.name;
        for (char& c : path)
            if (c == '/') c = '\\';
        // Each entry's folders, made as they come (the runtime does so too).
        for (size_t at = root.size() + 1; (at = path.find('\\', at)) != std::string::npos; ++at)
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
        // A folder entry such as "bin/" was already made by the loop above.
        if (path.back() == '\\') continue;
        // CREATE_NEW makes a second entry of the same name fail.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD wrote = 0;
        bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, e.data.data(), static_cast<DWORD>(e.data.size()), &wrote, nullptr) &&
                  wrote == e.data.size();
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!ok) return false;
    }
    return true;
}

FolderSaver::FolderSaver(const char* tag, const std::string& name) : dir(tag), saver(dir, name) {
    folder = TempPath(name);
    RemoveFolder(folder);
    RemoveFolder(folder + "-2");
    saver.log = dir / "probe.log";  // outside the folder, which goes at the end
    saver.Set("User", "SS_User0", "&ProbeLog=" + saver.log);
    saver.trailer.settingsFlags = FolderProgram;
    entries = {{"bin/", ""},
               {"bin/probe.exe", ReadBytes(ProbeFile())},
               {"bin/helper.dll", std::string(5000, 'd')},
               {"bin/data/settings.txt", "speed=3\n"}};
    main = "bin/probe.exe";
}

FolderSaver::~FolderSaver() {
    // Windows does not delete the file of a running program, so the probes end before the folders
    // go.
    saver.EndProbes();
    RemoveFolder(folder);
    RemoveFolder(folder + "-2");
}

bool FolderSaver::Write() {
    saver.program = StoredZip(entries, main);
    return saver.Write();
}
