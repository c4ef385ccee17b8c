// A saver's package read back: its trailer, where its parts lie, and why
// pack would not write the same file again from the parts unpack gives.
#include <algorithm>

#include "PackParts.h"
#include "Packer.h"
#include "Signature.h"
#include "Texts.h"

namespace {

// Why a text field of a trailer made elsewhere cannot be written to a
// settings file so that pack gives the same bytes again; empty when it can.
std::vector<std::string> FieldProblems(const char* field, size_t size, const char* name) {
    std::vector<std::string> problems;
    size_t length = FieldTextLength(field, size);
    std::string text(field, length);
    if (FindControlCharacter(text) != std::string::npos)
        problems.push_back(std::string(name) +
                           " holds control characters (shown escaped: \\xNN, and \\\\ for a backslash)");
    if (length == size)
        problems.push_back(std::string(name) + " fills its " + std::to_string(size) +
                           "-byte field without a terminating zero (at most " + std::to_string(size - 1) +
                           " characters are packed)");
    else if (std::any_of(field + length, field + size, [](char c) { return c != 0; }))
        problems.push_back(std::string(name) + " has bytes after its terminating zero, which are not packed again");
    return problems;
}

}  // namespace

PackageLayout LayoutOf(const PackageTrailer& t, uint64_t fileSize, uint64_t packageEnd) {
    PackageLayout layout;
    layout.fileSize = fileSize;
    layout.trailerOffset = packageEnd - kTrailerSize;
    const uint64_t end = layout.trailerOffset;
    layout.runtimeSize = end;
    if (t.programOffset) {
        if (t.programOffset > end)
            layout.problems.push_back("programOffset lies past the trailer");
        else
            layout.runtimeSize = std::min<uint64_t>(layout.runtimeSize, t.programOffset);
        if (t.programEnd < t.programOffset)
            layout.problems.push_back("programEnd lies before programOffset");
        else if (t.programEnd > end)
            layout.problems.push_back("programEnd lies past the trailer");
        else if (t.programEnd == t.programOffset)
            layout.problems.push_back("the program is empty");
    }
    if (t.pictureOffset) {
        if (t.pictureOffset >= end) {
            layout.problems.push_back("pictureOffset lies past the trailer");
        } else {
            layout.runtimeSize = std::min<uint64_t>(layout.runtimeSize, t.pictureOffset);
            uint64_t next = end;
            if (t.programOffset > t.pictureOffset) next = std::min<uint64_t>(next, t.programOffset);
            layout.pictureSize = next - t.pictureOffset;
        }
    }
    layout.damaged = !layout.problems.empty();
    return layout;
}

PackageInfo ReadPackage(const std::string& file) {
    uint64_t size = FileSize(file);
    PackageInfo info;
    info.end = LocatePackageEndOf(file);
    if (info.end.signing == FileSigning::Misplaced)
        throw PackError(ExitNoPackage, file + " has no package: " + MisplacedSignatureReason(info.end));
    if (!ReadTrailerAtEnd(file, info.end.end, info.trailer)) throw PackError(ExitNoPackage, file + " has no package");
    info.layout = LayoutOf(info.trailer, size, info.end.end);
    if (!info.trailer.programOffset) info.layout.problems.push_back("the package holds no program");
    for (auto problems : {FieldProblems(info.trailer.appName, kAppNameSize, "AppName"),
                          FieldProblems(info.trailer.executeCommand, kExecuteCommandSize, "Execute Command")})
        info.rebuildProblems.insert(info.rebuildProblems.end(), problems.begin(), problems.end());
    // Pack writes runtime, picture and program in this order without gaps.
    const PackageTrailer& t = info.trailer;
    const PackageLayout& l = info.layout;
    if ((t.settingsFlags & FolderProgram) && l.problems.empty() && t.programOffset) {
        try {
            info.folder = ReadFolderZip(file, t.programOffset, t.programEnd - t.programOffset);
        } catch (const PackError& e) {
            info.layout.problems.push_back(e.what());
            info.layout.damaged = true;
        }
    }
    uint64_t pictureAt = t.pictureOffset ? l.runtimeSize : 0, programAt = l.runtimeSize + l.pictureSize;
    if (l.problems.empty() && (t.pictureOffset != pictureAt || t.programOffset != programAt))
        info.rebuildProblems.push_back("its parts lie where pack does not put them (picture at " +
                                       std::to_string(t.pictureOffset) + ", program at " +
                                       std::to_string(t.programOffset) + "; packed again at " +
                                       std::to_string(pictureAt) + " and " + std::to_string(programAt) + ")");
    return info;
}
