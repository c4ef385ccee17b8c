#pragma once
// A signed runtime or saver as the packer meets it: where the package before
// its certificate table ends, and the runtime copied out without the
// signature, which a package appended or taken away would void anyway.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OutputFile.h"
#include "PackageEnd.h"

// LocatePackageEnd on the file at path, read as every input is (InputFile).
PackageEnd LocatePackageEndOf(const std::string& path);
// Why a file whose Security entry names a table that does not end it holds no package.
std::string MisplacedSignatureReason(const PackageEnd& end);
// Copies the first length bytes of path; of a signed file with the Security
// entry cleared (the copy says it carries no table) and the checksum of the
// copy.
void CopyUnsigned(OutputFile& out, const std::string& path, uint64_t length, const PackageEnd& end);
// The zero bytes pack puts between the program ending at programEnd and the
// trailer, so that the package ends on a multiple of 8: signing then adds
// no padding and its table follows the trailer directly.
uint64_t PaddingBeforeTrailer(uint64_t programEnd);
// unpack's runtime.scr: the runtime part of file, by CopyUnsigned; a signed
// file's warning says the signature stays behind.
void WriteUnsignedRuntime(const std::string& target, const std::string& file, uint64_t length, const PackageEnd& end,
                          std::vector<std::string>& warnings);
// The [Package] lines of inspect on the signature: Signed=0, or Signed=1
// with the table's offset, size and padding and a comment saying what it covers.
std::string SignatureIniLines(const PackageEnd& end);
// The same for inspect --json: null when unsigned.
nlohmann::ordered_json SignatureJson(const PackageEnd& end);
