// Decoding of stored setting values: which records give a value, which give which of the two errors.
#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "config/config.h"

using namespace tarnell;

namespace {

// The bytes are kept as given, with no terminator added, so cases can build records of any size,
// including sizes that do not fit their type.
RawRegistryValue Raw(uint32_t type, std::vector<uint8_t> data) {
    return {type, std::move(data)};
}

// A text as the registry stores it: UTF-16LE with its terminating NUL.
RawRegistryValue Text(uint32_t type, const std::u16string& text) {
    // Each UTF-16 unit is stored low byte first, so u'a' (0x0061) becomes 0x61, 0x00. Two zero
    // bytes then end the text, which makes u"true" 10 bytes.
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return {type, std::move(bytes)};
}

// Errors are compared by name so that a failing CHECK prints a readable value. Any value outside
// the three cases prints "?".
const char* Name(ConfigReadError e) {
    switch (e) {
        case ConfigReadError::None:
            return "None";
        case ConfigReadError::FailedToGetData:
            return "FailedToGetData";
        case ConfigReadError::InvalidDataType:
            return "InvalidDataType";
    }
    return "?";
}

}  // namespace

// Both readers share one expected error per row. A fetch failure, or more than 4 bytes of any
// type, gives FailedToGetData. Otherwise, anything but exactly 4 bytes of DWORD type gives
// InvalidDataType.
TEST_CASE("integer and Boolean readers: value or error for each kind of record") {
    constexpr auto kOk = ConfigReadError::None;
    constexpr auto kFailed = ConfigReadError::FailedToGetData;
    constexpr auto kInvalid = ConfigReadError::InvalidDataType;
    struct Case {
        const char* what;
        std::optional<RawRegistryValue> raw;
        ConfigReadError error;
        int32_t integer;
        bool boolean;
    };
    // A Boolean is true for any nonzero DWORD. For example, {0,1,0,0} is 256: its low byte is 0,
    // but it is still true.
    const Case cases[] = {
        {"DWORD 0", Raw(kRegDword, {0, 0, 0, 0}), kOk, 0, false},
        {"DWORD 1", Raw(kRegDword, {1, 0, 0, 0}), kOk, 1, true},
        {"DWORD 7 is true", Raw(kRegDword, {7, 0, 0, 0}), kOk, 7, true},
        {"DWORD 256: only the low byte is 0, still true", Raw(kRegDword, {0, 1, 0, 0}), kOk, 256, true},
        {"little-endian", Raw(kRegDword, {0x78, 0x56, 0x34, 0x12}), kOk, 0x12345678, true},
        {"negative", Raw(kRegDword, {0xFE, 0xFF, 0xFF, 0xFF}), kOk, -2, true},
        {"INT32_MIN", Raw(kRegDword, {0, 0, 0, 0x80}), kOk, INT32_MIN, true},
        {"text longer than 4 bytes", Raw(kRegSz, {'t', 0, 'r', 0, 'u', 0, 'e', 0, 0, 0}), kFailed, 0, false},
        {"8-byte number", Raw(11 /* REG_QWORD */, {1, 0, 0, 0, 0, 0, 0, 0}), kFailed, 0, false},
        {"DWORD type with 5 bytes", Raw(kRegDword, {1, 0, 0, 0, 0}), kFailed, 0, false},
        {"text of exactly 4 bytes", Raw(kRegSz, {'1', 0, 0, 0}), kInvalid, 0, false},
        {"binary of 4 bytes", Raw(kRegBinary, {1, 0, 0, 0}), kInvalid, 0, false},
        {"empty text", Raw(kRegSz, {0, 0}), kInvalid, 0, false},
        {"DWORD type with 2 bytes", Raw(kRegDword, {1, 0}), kInvalid, 0, false},
        {"DWORD type with no bytes", Raw(kRegDword, {}), kInvalid, 0, false},
        {"data could not be fetched", std::nullopt, kFailed, 0, false},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        const Decoded<int32_t> integer = DecodeInteger(c.raw);
        CHECK(Name(integer.error) == std::string(Name(c.error)));
        // The value is compared only when no error is expected. Rows with an error hold 0 and
        // false without any check on them.
        if (c.error == kOk) CHECK(integer.value == c.integer);
        const Decoded<bool> boolean = DecodeBoolean(c.raw);
        CHECK(Name(boolean.error) == std::string(Name(c.error)));
        if (c.error == kOk) CHECK(boolean.value == c.boolean);
    }
}

// Text stops at the first NUL unit, and a trailing odd byte is dropped: {'a',0,'b'} gives u"a".
// Empty data and a failed fetch both give empty text without an error, unlike the number readers,
// which report FailedToGetData for a failed fetch.
TEST_CASE("string reader: cut at the first NUL, expandable text unexpanded, other types rejected") {
    struct Case {
        const char* what;
        std::optional<RawRegistryValue> raw;
        ConfigReadError error;
        std::u16string text;
    };
    // Only REG_SZ and REG_EXPAND_SZ are accepted with data. A multi-string is rejected even though
    // its first string could be read.
    const Case cases[] = {
        {"plain", Text(kRegSz, u"Tarnell"), ConfigReadError::None, u"Tarnell"},
        {"non-ASCII", Text(kRegSz, u"타르넬"), ConfigReadError::None, u"타르넬"},
        {"expandable stays unexpanded", Text(kRegExpandSz, u"%TEMP%\\x"), ConfigReadError::None,
         u"%TEMP%\\x"},
        {"cut at the first NUL", Raw(kRegSz, {'a', 0, 0, 0, 'b', 0, 0, 0}), ConfigReadError::None, u"a"},
        {"no terminating NUL", Raw(kRegSz, {'a', 0, 'b', 0}), ConfigReadError::None, u"ab"},
        {"odd byte count", Raw(kRegSz, {'a', 0, 'b'}), ConfigReadError::None, u"a"},
        {"only a NUL", Text(kRegSz, u""), ConfigReadError::None, u""},
        {"no bytes at all, any type", Raw(kRegDword, {}), ConfigReadError::None, u""},
        {"data could not be fetched", std::nullopt, ConfigReadError::None, u""},
        {"a number", Raw(kRegDword, {1, 0, 0, 0}), ConfigReadError::InvalidDataType, u""},
        {"binary", Raw(kRegBinary, {'a', 0, 0, 0}), ConfigReadError::InvalidDataType, u""},
        {"multi-string", Raw(7 /* REG_MULTI_SZ */, {'a', 0, 0, 0, 0, 0}), ConfigReadError::InvalidDataType,
         u""},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        CAPTURE(what);
        const Decoded<std::u16string> decoded = DecodeString(c.raw);
        CHECK(Name(decoded.error) == std::string(Name(c.error)));
        // Both sides are converted to UTF-8 std::string before comparing, so a failing check can
        // print them.
        CHECK(Utf16ToUtf8(decoded.value) == Utf16ToUtf8(c.text));
    }
}

// The value's name is placed between single quotes in a fixed sentence for each error. None gives
// an empty message rather than a sentence.
TEST_CASE("read errors carry the value's name in the exact message") {
    CHECK(ConfigReadErrorMessage(ConfigReadError::FailedToGetData, u"tcpnodelay") ==
          u"Failed to get data for 'tcpnodelay'");
    CHECK(ConfigReadErrorMessage(ConfigReadError::InvalidDataType, u"status") ==
          u"Invalid data type for 'status'");
    CHECK(ConfigReadErrorMessage(ConfigReadError::None, u"status").empty());
}

// The value is written in two's complement, low byte first: 0x01020304 becomes {4,3,2,1}.
TEST_CASE("writes encode a DWORD as 4 little-endian bytes") {
    CHECK(EncodeInteger(1) == std::vector<uint8_t>{1, 0, 0, 0});
    CHECK(EncodeInteger(-2) == std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF});
    CHECK(EncodeInteger(0x01020304) == std::vector<uint8_t>{4, 3, 2, 1});
    // What a write stores, a read gives back.
    for (int32_t v : {0, 1, 5, 256, -1, INT32_MAX, INT32_MIN}) {
        CAPTURE(v);
        // The round trip covers both ends of the range and the sign bit, so EncodeInteger and
        // DecodeInteger must agree on byte order and sign.
        CHECK(DecodeInteger(RawRegistryValue{kRegDword, EncodeInteger(v)}).value == v);
    }
}
