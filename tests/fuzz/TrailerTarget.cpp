// A package's trailer is read from the end of any file that runs as the
// saver; its texts and key codes reach the settings and the hosted program's
// parameter text. The bytes after the trailer stand for what the user's
// settings file supplies: the sound choice, the run count and user values.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "KeyNames.h"
#include "Parameters.h"
#include "Trailer.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t Take32() {
        uint32_t value = 0;
        for (int i = 0; i < 4 && pos < size; ++i) value |= static_cast<uint32_t>(data[pos++]) << (8 * i);
        return value;
    }
    // Up to the next line break, as a settings-file value is.
    std::string TakeLine() {
        std::string line;
        while (pos < size && data[pos] != '\n') line.push_back(static_cast<char>(data[pos++]));
        if (pos < size) ++pos;
        return line;
    }
};

// Into a buffer of exactly outSize characters, so that a write past it is caught.
void CheckCopy(const char* field, size_t fieldSize, size_t outSize) {
    const size_t length = FieldTextLength(field, fieldSize);
    FUZZ_CHECK(length <= fieldSize);
    std::unique_ptr<char[]> out(new char[outSize]);
    std::memset(out.get(), 'x', outSize);
    const bool fits = CopyFieldText(out.get(), outSize, field, fieldSize);
    FUZZ_CHECK(fits == (length < outSize));
    const size_t copied = fits ? length : outSize - 1;
    FUZZ_CHECK(out[copied] == '\0');
    FUZZ_CHECK(std::memcmp(out.get(), field, copied) == 0);
}

void CheckKey(int code) {
    if (const char* name = KeyNameOf(code)) {
        FUZZ_CHECK(KnownKeyCode(name) == code);
        FUZZ_CHECK(KeyCodeFromText(name) == code);
    }
}

void CheckKeyText(const std::string& text) {
    const int code = KeyCodeFromText(text.c_str());
    if (text.empty() || text[0] == '\0') {
        FUZZ_CHECK(code == 0);
        return;
    }
    if (int known = KnownKeyCode(text.c_str())) {
        FUZZ_CHECK(code == known);
        FUZZ_CHECK(KeyNameOf(known) != nullptr);
    } else {
        FUZZ_CHECK(code >= 1 && code <= 255);
    }
}

// The user values follow the fixed part each whole or not at all, in key
// order; none longer than a value may be is there, and when all of them fit
// together, all of them are there.
void CheckUserValues(const std::string& rest, size_t headLength, const char* const* values) {
    std::vector<std::string> allowed;
    size_t total = headLength;
    for (int i = 0; i < kUserValueCount; ++i) {
        const char* value = values[i];
        if (!value || !*value || std::strlen(value) > kUserValueMax) continue;
        allowed.push_back(value);
        total += allowed.back().size();
    }
    bool matched = false;
    for (unsigned subset = 0; subset < (1u << allowed.size()) && !matched; ++subset) {
        std::string joined;
        for (size_t i = 0; i < allowed.size(); ++i)
            if (subset & (1u << i)) joined += allowed[i];
        matched = joined == rest;
    }
    FUZZ_CHECK(matched);
    if (total < kCommandTextSize) {
        std::string joined;
        for (const std::string& value : allowed) joined += value;
        FUZZ_CHECK(joined == rest);
    }
}

}  // namespace

void FuzzTrailer(const uint8_t* data, size_t size) {
    uint8_t bytes[kTrailerSize] = {};
    std::memcpy(bytes, data, size < kTrailerSize ? size : kTrailerSize);
    PackageTrailer t;
    const bool magic = DecodeTrailer(bytes, t);
    FUZZ_CHECK(magic == (std::memcmp(bytes, kTrailerMagic, sizeof kTrailerMagic) == 0));
    FUZZ_CHECK(magic == HasTrailerMagic(t));
    uint8_t again[kTrailerSize];
    EncodeTrailer(t, again);
    FUZZ_CHECK(std::memcmp(bytes, again, kTrailerSize) == 0);

    // The runtime copies the texts into buffers of the field's size and of
    // other sizes; none may be overrun, whether or not a field is terminated.
    for (size_t outSize : {size_t{1}, size_t{2}, size_t{32}, kAppNameSize, kAppNameSize + 1, kExecuteCommandSize,
                           kExecuteCommandSize + 1}) {
        CheckCopy(t.appName, kAppNameSize, outSize);
        CheckCopy(t.executeCommand, kExecuteCommandSize, outSize);
    }
    char none = 'x';
    FUZZ_CHECK(!CopyFieldText(&none, 0, t.appName, kAppNameSize) && none == 'x');
    for (int code : t.keys) CheckKey(code);
    CheckKey(t.executeKey);

    Bytes rest{data, size, size < kTrailerSize ? size : kTrailerSize};
    const uint32_t control = rest.Take32();
    const bool fullScreen = control & 1;
    int sound = static_cast<int>(rest.Take32());
    // The run count starts at 1 and grows by one per start of the program.
    int runCount = 1 + static_cast<int>(rest.Take32() % (1u << 24));

    std::string values[kUserValueCount];
    const char* userValues[kUserValueCount] = {};
    for (int i = 0; i < kUserValueCount && rest.pos < rest.size; ++i) {
        values[i] = rest.TakeLine();
        // As the settings-file reader hands them over: terminated, cut to one
        // character more than a value may have.
        values[i] = values[i].substr(0, std::strlen(values[i].c_str())).substr(0, kUserValueMax + 1);
        CheckKeyText(values[i]);
        if (!(control & (2u << i))) userValues[i] = values[i].c_str();
    }

    const int soundBefore = sound, runBefore = runCount;
    char text[kCommandTextSize];
    BuildParameterText(text, fullScreen, sound, runCount, userValues);
    FUZZ_CHECK(std::strlen(text) < kCommandTextSize);
    const std::string head = std::string(fullScreen ? "SS_Mode=S" : "SS_Mode=P") +
                             "&SS_Sound=" + std::to_string(fullScreen ? soundBefore : 2) +
                             "&SS_RunCount=" + std::to_string(runBefore);
    const std::string all = text;
    FUZZ_CHECK(all.compare(0, head.size(), head) == 0);
    CheckUserValues(all.substr(head.size()), head.size(), userValues);
    FUZZ_CHECK(runCount == runBefore + 1);
    FUZZ_CHECK(sound == (soundBefore == SoundOnce ? SoundNever : soundBefore));
}
