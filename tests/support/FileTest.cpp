// cFile against real files in the Wine prefix's temp folder.
#include <gtest/gtest.h>

#include <string>

#include "TestDir.h"
#include "cFile.h"

namespace {

// Exercises reading, writing, seeking and block copying on real files in a folder of the fixture,
// then the error record behind them. The tests check both what a call returns and the code it
// leaves in the object, and for system failures the system's own number as well. Pattern supplies
// content whose bytes shift slowly against a 256-byte cycle, so a lost, repeated or misplaced
// block would show when files are compared.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

class FileTest : public ::testing::Test {
protected:
    TestDir dir{"file"};
};

TEST_F(FileTest, ReadAtTheEndLeavesEofAndTheNextGoodReadClearsIt) {
    cFile file;
    ASSERT_EQ(FILEERR_NONE, file.OpenRead(dir.WriteFile("a.bin", "abc").c_str(), GENERIC_READ, FILE_SHARE_READ));
    char buffer[8];
    // A short read is still a success: 3 of the 8 bytes asked for arrive and the code stays
    // FILEERR_NONE. Only the next read, which gets nothing, leaves FILEERR_EOF.
    EXPECT_EQ(3u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(FILEERR_NONE, file.GetError());
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(FILEERR_EOF, file.GetError());
    EXPECT_EQ(0u, file.Seek(0, FILE_BEGIN));
    EXPECT_EQ(2u, file.Read(buffer, 2));
    EXPECT_EQ(FILEERR_NONE, file.GetError());
    // Close keeps the code that stands.
    file.Read(buffer, 0);
    // The zero-length read got no bytes and so left FILEERR_EOF, although one byte of the file
    // remains. Close returns that code and resets the handle.
    EXPECT_EQ(FILEERR_EOF, file.Close());
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.handle);
}

TEST_F(FileTest, SeekFromTheEndFindsTheTrailer) {
    cFile file;
    ASSERT_EQ(FILEERR_NONE,
              file.OpenRead(dir.WriteFile("b.bin", Pattern(10000)).c_str(), GENERIC_READ, FILE_SHARE_READ));
    // 10000 - 492 = 9508. Going back 20000 would land before the start, which the system refuses.
    EXPECT_EQ(9508u, file.Seek(-492, FILE_END));
    EXPECT_EQ(FILEERR_NONE, file.GetError());
    EXPECT_EQ(INVALID_SET_FILE_POINTER, file.Seek(-20000, FILE_END));
    EXPECT_EQ(FILEERR_SYSTEM, file.GetError());
    file.Close();
}

TEST_F(FileTest, OperationsOnAFileThatIsNotOpen) {
    cFile file;
    // Seek reports a closed file with its own code, while Read and Write report the system's
    // invalid-handle error.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, file.Seek(0, FILE_BEGIN));
    EXPECT_EQ(FILEERR_NOT_OPEN, file.GetError());
    char buffer[4];
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(FILEERR_SYSTEM, file.GetError());
    EXPECT_EQ(0u, file.Write("x", 1));
    EXPECT_TRUE(file.IsSystemError());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), file.GetSystemError());
}

TEST_F(FileTest, FailedOpensRecordTheSystemError) {
    cFile missing;
    EXPECT_EQ(FILEERR_SYSTEM, missing.OpenRead((dir / "none.bin").c_str(), GENERIC_READ, 0));
    // Windows tells the two cases apart: here the folder exists and the file does not, while below
    // the folder itself is missing.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), missing.GetSystemError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, missing.handle);

    cFile noFolder;
    EXPECT_EQ(FILEERR_SYSTEM, noFolder.OpenWrite((dir / "none\\x.bin").c_str(), FILE_ATTRIBUTE_NORMAL, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), noFolder.GetSystemError());

    // A file that another handle holds without sharing cannot be reopened.
    std::string held = dir.WriteFile("held.bin", "keep");
    // A share mode of 0 makes other opens fail until this handle is closed, which is also why it
    // is closed before the content is read back.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    cFile shared;
    EXPECT_EQ(FILEERR_SYSTEM, shared.OpenWrite(held.c_str(), FILE_ATTRIBUTE_NORMAL, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), shared.GetSystemError());
    CloseHandle(holder);
    // A successful OpenWrite would have emptied the file, so the old text shows that the failed
    // one left it alone.
    EXPECT_EQ("keep", ReadWholeFile(held));
}

TEST_F(FileTest, OpenWriteTruncatesAnExistingFile) {
    std::string path = dir.WriteFile("t.bin", "a much longer old content");
    cFile file;
    ASSERT_EQ(FILEERR_NONE, file.OpenWrite(path.c_str(), FILE_ATTRIBUTE_NORMAL, 0));
    EXPECT_EQ(3u, file.Write("new", 3));
    EXPECT_EQ(FILEERR_NONE, file.Close());
    EXPECT_EQ("new", ReadWholeFile(path));
}

struct CopyCase {
    const char* what;
    size_t sourceSize;  // bytes in the source file
    DWORD count;        // bytes asked for
    int code;           // expected result
    size_t copied;      // bytes that reach the destination
    DWORD block = kCopyBlock;
};

TEST_F(FileTest, CopyToMovesWholeBlocksAndStopsAtTheFirstShortRead) {
    // With the default block of 8192, 20000 bytes are 8192 + 8192 + 3616. A source of 19900 gives
    // only 3516 for the last part, so 16384 bytes arrive. With blocks of 65536, three full ones
    // make 196608 and the short fourth is dropped. A count of zero is expected to fail with
    // FILEERR_MEMORY.
    const CopyCase cases[] = {
        {"20000 bytes in three blocks", 20000, 20000, FILEERR_NONE, 20000},
        {"less than one block", 100, 100, FILEERR_NONE, 100},
        {"part of the file", 20000, 8193, FILEERR_NONE, 8193},
        {"source 100 bytes short: full blocks only", 19900, 20000, FILEERR_EOF, 16384},
        {"source ends exactly on a block", 16384, 20000, FILEERR_EOF, 16384},
        {"zero bytes", 100, 0, FILEERR_MEMORY, 0},
        {"64 KiB blocks asked for, source short: full blocks only", 200000, 200100, FILEERR_EOF, 196608, 65536},
        {"64 KiB blocks asked for, whole copy", 200000, 200000, FILEERR_NONE, 200000, 65536},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = Pattern(c.sourceSize);
        cFile source, destination;
        ASSERT_EQ(FILEERR_NONE, source.OpenRead(dir.WriteFile("src.bin", bytes).c_str(), GENERIC_READ, 0));
        ASSERT_EQ(FILEERR_NONE, destination.OpenWrite((dir / "dst.bin").c_str(), FILE_ATTRIBUTE_NORMAL, 0));
        EXPECT_EQ(c.code, source.CopyTo(destination, c.count, c.block));
        // The result is also left in the source object, not only returned.
        EXPECT_EQ(c.code, source.GetError());
        source.Close();
        destination.Close();
        EXPECT_EQ(bytes.substr(0, c.copied), ReadWholeFile(dir / "dst.bin"));
    }
}

TEST_F(FileTest, CopyToAFileThatRefusesWritesTakesItsError) {
    cFile source, destination;
    ASSERT_EQ(FILEERR_NONE, source.OpenRead(dir.WriteFile("src.bin", Pattern(5000)).c_str(), GENERIC_READ, 0));
    // Opened for reading only: every write fails.
    ASSERT_EQ(FILEERR_NONE, destination.OpenRead(dir.WriteFile("dst.bin", "").c_str(), GENERIC_READ, 0));
    EXPECT_EQ(FILEERR_SYSTEM, source.CopyTo(destination, 5000));
    // The source takes over the destination's system error, so a caller need look only at the
    // source. The next check rules out that both are merely zero.
    EXPECT_EQ(destination.GetSystemError(), source.GetSystemError());
    EXPECT_NE(0u, source.GetSystemError());
    source.Close();
    destination.Close();
}

TEST(Error, SetErrorTakesTheSystemErrorOnlyForSystemFailures) {
    cError error;
    // A recognisable number, set directly before SetError, which picks up the thread's last error.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FILEERR_SYSTEM, error.SetError(FILEERR_SYSTEM));
    EXPECT_EQ(0xdeadbeefu, error.GetSystemError());
    EXPECT_TRUE(error.IsSystemError());

    cError copy;
    EXPECT_EQ(FILEERR_SYSTEM, copy.CopyError(error));
    EXPECT_EQ(0xdeadbeefu, copy.GetSystemError());

    // Set again so that the zero below shows the number was ignored and the stored one cleared,
    // not that there was no last error.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(FILEERR_EOF, error.SetError(FILEERR_EOF));
    EXPECT_EQ(0u, error.GetSystemError());
    EXPECT_FALSE(error.IsSystemError());
}

struct TextCase {
    int code;
    DWORD systemError;
    // False also when a fallback text was written; that text names the code in decimal, not the
    // system's number.
    bool found;
    const char* text;  // null: any non-empty system text
};

TEST(Error, ErrorTextByCode) {
    const TextCase cases[] = {
        {FILEERR_NONE, 0, false, ""},
        {FILEERR_EOF, 0, false, "<unknown error: 17>"},
        {FILEERR_NOT_OPEN, 0, false, "<unknown error: 19>"},
        {FILEERR_MEMORY, 0, false, "<unknown error: 23>"},
        {FILEERR_SYSTEM, ERROR_FILE_NOT_FOUND, true, nullptr},
        {FILEERR_SYSTEM, 0x2badf00d, false, "<unknown error: 99>"},  // the system has no text for it
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.code);
        // Filled beforehand, so the empty text expected for FILEERR_NONE proves that the buffer
        // was written.
        char buffer[512] = "junk";
        EXPECT_EQ(c.found, ErrorText(c.code, buffer, c.systemError, sizeof buffer));
        if (c.text)
            EXPECT_STREQ(c.text, buffer);
        else
            EXPECT_GT(strlen(buffer), 5u);
        // The width mask keeps a system text on one line.
        EXPECT_EQ(nullptr, strchr(buffer, '\n'));
    }
    cError error;
    error.code = FILEERR_EOF;
    char buffer[512];
    EXPECT_FALSE(error.GetErrorText(buffer, sizeof buffer));
    EXPECT_STREQ("<unknown error: 17>", buffer);
}

TEST(Error, ErrorTextStaysInsideASmallBuffer) {
    char buffer[12];
    memset(buffer, 'G', sizeof buffer);
    // The size passed is 8, not 12: seven characters and the terminator fill indexes 0 to 7, and
    // the filler at index 8 must survive.
    ErrorText(FILEERR_EOF, buffer, 0, 8);
    EXPECT_STREQ("<unknow", buffer);
    EXPECT_EQ('G', buffer[8]);
}

TEST(Error, SystemMessage) {
    char buffer[512];
    DWORD length = SystemMessage(ERROR_ACCESS_DENIED, buffer, sizeof buffer);
    EXPECT_GT(length, 0u);
    // The returned length leaves out the terminator; a number without a system text gives 0.
    EXPECT_EQ(length, strlen(buffer));
    EXPECT_EQ(0u, SystemMessage(0x2badf00d, buffer, sizeof buffer));
}

}  // namespace
