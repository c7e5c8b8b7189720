// TConfig against the registry (under Wine: the build tree's private prefix). Every case works below
// HKEY_CURRENT_USER\Software\TarnellConfigTest, removed before and after.
#include <doctest/doctest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/config_win32.h"

using namespace tarnell;

namespace {

// Every case's path starts with "TarnellConfigTest\\" under Software, so everything a case creates
// lies below this key and is removed with it.
const wchar_t* const kRoot = L"Software\\TarnellConfigTest";

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Paths are relative to HKEY_CURRENT_USER\Software. The test expects TConfig to use the same
// place, as the key check after construction shows.
std::wstring KeyPath(const std::u16string& path) {
    return L"Software\\" + ToWide(path);
}

// The key is opened for reading only, so the check never creates the key it looks for.
bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The key is created if missing, and the bytes are written exactly as given. This plants records
// of types and sizes that TConfig itself never writes.
void SetRaw(const std::u16string& path, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) == ERROR_SUCCESS);
    CHECK(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetDword(const std::u16string& path, const wchar_t* name, DWORD value) {
    // The bytes are stored low byte first, as a REG_DWORD holds them. For example, 256 becomes
    // {0,1,0,0}.
    SetRaw(path, name, REG_DWORD, {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
}

void SetText(const std::u16string& path, const wchar_t* name, DWORD type, const std::wstring& text) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    // The size includes the terminating NUL, so L"true" is 5 wchar_t, or 10 bytes with Windows'
    // 2-byte wchar_t.
    SetRaw(path, name, type, std::vector<BYTE>(p, p + (text.size() + 1) * sizeof(wchar_t)));
}

// The first query asks only for the size, and the second fetches the data. A missing key, a
// missing value or a failed query all give an empty optional.
std::optional<RawValue> GetRaw(const std::u16string& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    RawValue raw;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        raw.data.resize(size);
        rc = RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    return raw;
}

// These are the expected stored bytes. For example, Dword(0xFFFFFFFE) is how -2 appears on disk.
std::vector<BYTE> Dword(DWORD v) {
    return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// Sets a key's DACL from SDDL text: "D:P" (empty, protected) denies every access.
LONG SetDacl(const std::u16string& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The call allocates the descriptor, and LocalFree releases it below. A text that cannot be
    // parsed returns -1, which is not ERROR_SUCCESS, so the caller's REQUIRE fails.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return -1;
    HKEY key = nullptr;
    // WRITE_DAC is the only access asked for, as that is what RegSetKeySecurity needs to replace
    // the DACL.
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(path).c_str(), 0, WRITE_DAC, &key);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(key);
    }
    LocalFree(sd);
    return rc;
}

// The same call TConfig makes, to show that a key really cannot be opened.
LONG TryCreate(const std::u16string& path) {
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr);
    // The key is closed on success so that the check leaves no handle open on the key.
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

// Deleting the tree on construction removes anything a failed earlier run left behind. Deleting it
// on destruction leaves nothing for the next case. A missing tree is not an error here.
struct CleanRoot {
    CleanRoot() { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
    ~CleanRoot() { RegDeleteTreeW(HKEY_CURRENT_USER, kRoot); }
};

// This returns the text of the ERegistryException that the read throws, or "no error" if it throws
// nothing. Any other exception passes through to doctest.
template <typename F>
std::string ErrorOf(F read) {
    try {
        read();
    } catch (const ERegistryException& e) {
        // what() must be the UTF-8 form of Message(), so either one can be shown to the user.
        CHECK(std::string(e.what()) == Utf16ToUtf8(e.Message()));
        return e.what();
    }
    return "no error";
}

}  // namespace

// Constructing TConfig alone creates the key. Absent values read as the caller's default, and each
// write returns the value it was given.
TEST_CASE("first use creates the key, reads give defaults, writes store DWORDs") {
    CleanRoot clean;
    const std::u16string path = u"TarnellConfigTest\\First";
    REQUIRE_FALSE(KeyExists(path));
    {
        TConfig config(path);
        CHECK(KeyExists(path));
        CHECK(config.ReadBoolean(u"tcpnodelay", true) == true);
        CHECK(config.ReadBoolean(u"tcpnodelay", false) == false);
        CHECK(config.ReadInteger(u"status", 0) == 0);
        CHECK(config.ReadInteger(u"status", -7) == -7);

        CHECK(config.WriteBoolean(u"tcpnodelay", true) == true);
        CHECK(config.WriteBoolean(u"tcpackfrequency", false) == false);
        CHECK(config.WriteInteger(u"status", -2) == -2);
    }
    const auto on = GetRaw(path, L"tcpnodelay");
    REQUIRE(on);
    CHECK(on->type == REG_DWORD);
    // A Boolean is stored as a REG_DWORD: 1 for true and 0 for false.
    CHECK(on->data == Dword(1));
    CHECK(GetRaw(path, L"tcpackfrequency")->data == Dword(0));
    CHECK(GetRaw(path, L"status")->data == Dword(0xFFFFFFFE));

    // A new instance reads what the first stored.
    TConfig again(path);
    CHECK(again.ReadBoolean(u"tcpnodelay", false) == true);
    CHECK(again.ReadBoolean(u"tcpackfrequency", true) == false);
    CHECK(again.ReadInteger(u"status", 0) == -2);
}

TEST_CASE("stored numbers: 7 reads true and is written back as 1; 256 and 5 read as stored") {
    CleanRoot clean;
    const std::u16string path = u"TarnellConfigTest\\Numbers";
    SetDword(path, L"tcpnodelay", 7);
    SetDword(path, L"status", 256);
    {
        TConfig config(path);
        const bool on = config.ReadBoolean(u"tcpnodelay", false);
        CHECK(on);
        // Writing back the true read from 7 stores it as 1, so only 0 and 1 ever come out of a
        // Boolean write.
        config.WriteBoolean(u"tcpnodelay", on);
        CHECK(config.ReadInteger(u"status", 0) == 256);
    }
    CHECK(GetRaw(path, L"tcpnodelay")->data == Dword(1));
    SetDword(path, L"status", 5);
    CHECK(TConfig(path).ReadInteger(u"status", 0) == 5);
    SetDword(path, L"status", 0xFFFFFFFF);
    // 0xFFFFFFFF is read as a signed 32-bit value, giving -1.
    CHECK(TConfig(path).ReadInteger(u"status", 0) == -1);
}

TEST_CASE("a value of the wrong type or size raises the registry error with its name") {
    CleanRoot clean;
    const std::u16string path = u"TarnellConfigTest\\Types";
    // Following the decode rules, the 10-byte text and the 8-byte QWORD give FailedToGetData. The
    // 4-byte text and the 4-byte binary give InvalidDataType.
    SetText(path, L"tcpnodelay", REG_SZ, L"true");    // 10 bytes: more than a number holds
    SetText(path, L"tcpackfrequency", REG_SZ, L"1");  // 4 bytes, but text
    SetRaw(path, L"tcpdelacktick", REG_BINARY, {1, 0, 0, 0});
    SetRaw(path, L"networkthrottleindex", 11 /* REG_QWORD */, {1, 0, 0, 0, 0, 0, 0, 0});
    SetDword(path, L"status", 1);

    TConfig config(path);
    // ReadInteger and ReadBoolean raise the same message for the same record.
    CHECK(ErrorOf([&] { config.ReadBoolean(u"tcpnodelay", true); }) == "Failed to get data for 'tcpnodelay'");
    CHECK(ErrorOf([&] { config.ReadInteger(u"tcpnodelay", 0); }) == "Failed to get data for 'tcpnodelay'");
    CHECK(ErrorOf([&] { config.ReadBoolean(u"tcpackfrequency", true); }) ==
          "Invalid data type for 'tcpackfrequency'");
    CHECK(ErrorOf([&] { config.ReadBoolean(u"tcpdelacktick", true); }) ==
          "Invalid data type for 'tcpdelacktick'");
    CHECK(ErrorOf([&] { config.ReadBoolean(u"networkthrottleindex", true); }) ==
          "Failed to get data for 'networkthrottleindex'");

    // The error leaves nothing behind: the next read works.
    CHECK(config.ReadInteger(u"status", 0) == 1);
    // Writing over the wrong type replaces it.
    config.WriteBoolean(u"tcpnodelay", false);
    // The write replaced the text with a DWORD 0, so the read gives false rather than the default.
    CHECK(config.ReadBoolean(u"tcpnodelay", true) == false);
}

TEST_CASE("a key that cannot be opened: defaults, and writes that fail silently") {
    CleanRoot clean;

    SUBCASE("access denied by the key's security descriptor") {
        const std::u16string path = u"TarnellConfigTest\\Locked";
        SetDword(path, L"tcpnodelay", 0);
        SetDword(path, L"status", 1);
        // "D:P" leaves an empty protected DACL. TryCreate proves that TConfig's own call is
        // refused before TConfig is used.
        REQUIRE(SetDacl(path, L"D:P") == ERROR_SUCCESS);
        REQUIRE(TryCreate(path) == ERROR_ACCESS_DENIED);
        {
            TConfig config(path);
            CHECK(config.ReadBoolean(u"tcpnodelay", true) == true);
            CHECK(config.ReadInteger(u"status", 0) == 0);
            // Writes still return the given value even though nothing is stored.
            CHECK(config.WriteBoolean(u"tcpnodelay", true) == true);
            CHECK(config.WriteInteger(u"status", 5) == 5);
        }
        // "D:P(A;;KA;;;WD)" allows full key access to Everyone, so the values can be read again.
        // They still hold 0 and 1, which shows the writes were dropped.
        REQUIRE(SetDacl(path, L"D:P(A;;KA;;;WD)") == ERROR_SUCCESS);
        CHECK(GetRaw(path, L"tcpnodelay")->data == Dword(0));
        CHECK(GetRaw(path, L"status")->data == Dword(1));
    }

    SUBCASE("a lasting key below a volatile one") {
        HKEY parent = nullptr;
        // The registry refuses to create a non-volatile key below a volatile one. TConfig's create
        // for the child therefore fails, as the check below confirms.
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TarnellConfigTest\\Volatile", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent,
                                nullptr) == ERROR_SUCCESS);
        RegCloseKey(parent);
        const std::u16string path = u"TarnellConfigTest\\Volatile\\Child";
        REQUIRE(TryCreate(path) != ERROR_SUCCESS);
        {
            TConfig config(path);
            CHECK(config.ReadBoolean(u"tcpnodelay", true) == true);
            CHECK(config.ReadInteger(u"status", 3) == 3);
            CHECK(config.WriteInteger(u"status", 1) == 1);
        }
        // No child key was made, so the write to "status" went nowhere.
        CHECK_FALSE(KeyExists(path));
    }
}
