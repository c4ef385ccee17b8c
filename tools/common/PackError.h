#pragma once
// How every part of the packer reports a failure: an exit code for the shell
// and a one-line message for the user.
#include <stdexcept>
#include <string>

enum ExitCode : int {
    ExitOk = 0,
    ExitUsage = 1,      // the command line itself is wrong
    ExitInvalid = 2,    // an input file or setting is not acceptable
    ExitIo = 3,         // a file could not be read or written
    ExitNoPackage = 4,  // inspect or unpack of a file without a package
};

class PackError : public std::runtime_error {
public:
    PackError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode(exitCode) {}
    int exitCode;
};
