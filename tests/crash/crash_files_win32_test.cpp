// Where a report is filed when %LOCALAPPDATA%\Tarnell holds what a user's own process planted there, or
// when %LOCALAPPDATA% itself cannot be used: nothing foreign is written through, and the report is always
// somewhere a reader finds it (bugreport.txt, a second bugreport-*.txt beside it, or the program's own
// folder under %ProgramData%). The report endpoint is a closed loopback port, so every report stays filed.
// The symbolic links are planted from outside by plant_links.sh (Wine's CreateSymbolicLinkW makes none).
#include <doctest/doctest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/file_win32.h"
#include "../support/wait_win32.h"
#include "crash/crash_internal_win32.h"
#include "crash/crash_win32.h"

using namespace tarnell;
using test::ReadWholeFile;

namespace {

// Each case gets its own subfolder of this root, while the foreign file and the foreign folder's
// bugreport.txt are shared by all cases and compared byte for byte after every one of them, so any
// case that wrote through a planted link shows up at once.
const std::wstring kRoot = L"C:\\tarnell-files-test";
const std::wstring kForeign = kRoot + L"\\foreign\\secret.bin";
const std::wstring kForeignFolderFile = kRoot + L"\\foreign\\folder\\bugreport.txt";

// 300,000 bytes no report looks like.
std::string ForeignBytes() {
    std::string bytes(300000, '\0');
    // Each byte is a capital letter from 'A' to 'W', so the text has no colon, no line break and
    // no "Message:" line; a 64-byte slice of it, searched for later, shows whether any of it was
    // copied into a report.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('A' + (i * 7919) % 23);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes, DWORD attributes = 0) {
    // Clearing the attributes first lets CREATE_ALWAYS replace a file that an earlier run left
    // read-only, which would otherwise fail with access denied.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure, so the REQUIREs that call this helper stop on a partly
    // written file.
    const bool ok =
        WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    // The extra attributes are set only after the handle is closed, so a read-only file is still
    // written in full first.
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
    return ok;
}

enum class Place {
    UserFile,     // %LOCALAPPDATA%\Tarnell\bugreport.txt
    UserSecond,   // %LOCALAPPDATA%\Tarnell\bugreport-<unique>.txt
    MachineFile,  // %ProgramData%\Tarnell\bugreport.txt
};

const char* PlaceName(Place p) {
    switch (p) {
        case Place::UserFile:
            return "bugreport.txt";
        case Place::UserSecond:
            return "a second file beside bugreport.txt";
        case Place::MachineFile:
            return "%ProgramData%\\Tarnell\\bugreport.txt";
    }
    return "?";
}

// The files of a folder whose names match `pattern`.
std::vector<std::wstring> FilesLike(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // A folder that does not exist gives INVALID_HANDLE_VALUE and an empty list, which is what the
    // cases without a usable Tarnell folder rely on.
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        // Directories are skipped, "." and ".." included, so the count of 1 for the foreign folder
        // means only its bugreport.txt is there.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

bool Holds(const std::wstring& path, const std::string& message) {
    // The message must fill its whole line with CRLF on both sides, so "case 1" is not found
    // inside a report of "case 10" or "case 11".
    return ReadWholeFile(path).find("\r\n  Message: " + message + "\r\n") != std::string::npos;
}

// Where the report with `message` was filed, if anywhere.
std::vector<Place> PlacesOf(const std::wstring& local, const std::wstring& machine,
                            const std::string& message) {
    // One entry is added per file that holds the message, so a report filed twice, or into two
    // second files, gives two entries and fails the single-place check below.
    std::vector<Place> places;
    const std::wstring user = local + L"\\Tarnell";
    if (Holds(user + L"\\bugreport.txt", message)) places.push_back(Place::UserFile);
    for (const std::wstring& name : FilesLike(user, L"bugreport-*.txt"))
        if (Holds(user + L"\\" + name, message)) places.push_back(Place::UserSecond);
    if (Holds(machine + L"\\Tarnell\\bugreport.txt", message)) places.push_back(Place::MachineFile);
    return places;
}

// The exception is thrown and caught so that current_exception is non-null; callers then poll for
// the file rather than reading it as soon as this returns.
void Report(const std::string& message) {
    try {
        throw std::runtime_error(message);
    } catch (...) {
        ReportHandledException(std::current_exception());
    }
}

}  // namespace

TEST_CASE("A report is filed where it is found, and never through anything planted in the folder") {
    // No error box function and headless mode: nothing is shown, and the closed loopback port
    // makes every report stay in a file.
    InstallCrashReporting({u"http://127.0.0.1:9/except.php", u"http://127.0.0.1:9/error", nullptr, 2000});
    SetCrashHeadless(true);
    // Without the links made from outside, the link cases would find plain folders and pass
    // without testing anything.
    REQUIRE_MESSAGE(GetFileAttributesW((kRoot + L"\\foreign").c_str()) != INVALID_FILE_ATTRIBUTES,
                    "plant_links.sh has not run");
    const std::string foreign = ForeignBytes();
    // Both foreign files are rewritten on every run, so the comparisons after each case start from
    // known content.
    REQUIRE(WriteFileBytes(kForeign, foreign));
    const std::string foreignReport = "=== Tarnell crash report ===\r\nsomeone else's file\r\n";
    REQUIRE(WriteFileBytes(kForeignFolderFile, foreignReport));
    const std::string oldReport = "=== Tarnell crash report ===\r\nan older report\r\n";

    // Declared outside the cases because the "held open" plant captures it by reference; it stays
    // open until that case's report is found, then is closed below.
    HANDLE held = INVALID_HANDLE_VALUE;  // the "held open" case's handle, while its report is filed
    struct Case {
        const char* name;
        std::wstring folder;                                     // under kRoot
        std::function<void(const std::wstring& tarnell)> plant;  // on top of what plant_links.sh made
        Place expected;
        const char* local = nullptr;  // %LOCALAPPDATA% as given, when not <case>\Local
    };
    // The path grows past 260 characters: 3 for "C:\", 240 letters, 6 for "\Local", 8 for
    // "\Tarnell" and 14 for "\bugreport.txt" make 271.
    const std::wstring longBase = L"C:\\" + std::wstring(240, L'l');
    const Case cases[] = {
        {"a plain folder with an older report", L"plain",
         [&](const std::wstring& t) { REQUIRE(WriteFileBytes(t + L"\\bugreport.txt", oldReport)); },
         Place::UserFile},
        {"bugreport.txt a symbolic link to a foreign file", L"symlink", nullptr, Place::UserFile},
        {"the same and a folder named bugreport.txt.new", L"symlink-new",
         [](const std::wstring& t) {
             // The folder is made beside the symbolic link planted at bugreport.txt; the case
             // still expects the report in bugreport.txt itself.
             REQUIRE(CreateDirectoryW((t + L"\\bugreport.txt.new").c_str(), nullptr));
         },
         Place::UserFile},
        {"bugreport.txt a hard link to a foreign file", L"hardlink",
         [&](const std::wstring& t) {
             // A hard link shares its data with the foreign file, so any write through it would
             // change the bytes compared after the case.
             REQUIRE(CreateHardLinkW((t + L"\\bugreport.txt").c_str(), kForeign.c_str(), nullptr));
         },
         Place::UserFile},
        {"a folder named bugreport.txt", L"folder-named",
         [](const std::wstring& t) { REQUIRE(CreateDirectoryW((t + L"\\bugreport.txt").c_str(), nullptr)); },
         Place::UserSecond},
        {"bugreport.txt held open without sharing", L"locked",
         [&](const std::wstring& t) {
             REQUIRE(WriteFileBytes(t + L"\\bugreport.txt", oldReport));
             // Share mode 0 makes any other open of the file fail until the handle is closed after
             // this case's checks.
             held = CreateFileW((t + L"\\bugreport.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
             REQUIRE(held != INVALID_HANDLE_VALUE);
         },
         Place::UserSecond},
        {"bugreport.txt read-only", L"read-only",
         [&](const std::wstring& t) {
             REQUIRE(WriteFileBytes(t + L"\\bugreport.txt", oldReport, FILE_ATTRIBUTE_READONLY));
         },
         Place::UserSecond},
        {"the Tarnell folder a link to a foreign folder", L"folder-link", nullptr, Place::MachineFile},
        {"%LOCALAPPDATA% too long", L"too-long", nullptr, Place::MachineFile, "long"},
        {"%LOCALAPPDATA% under a missing parent", L"missing", nullptr, Place::MachineFile, "missing"},
        {"%LOCALAPPDATA% on a share", L"share", nullptr, Place::MachineFile, "share"},
    };
    // Each case's message carries its own number, so a report left by an earlier case is never
    // counted for a later one.
    int number = 0;
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        const std::wstring root = kRoot + L"\\" + c.folder;
        std::wstring local = root + L"\\Local";
        const std::string given = c.local ? c.local : "";
        if (given == "long") local = longBase + L"\\Local";
        if (given == "missing") local = root + L"\\no such parent\\Local";
        if (given == "share") local = L"\\\\127.0.0.1\\tarnell-share\\Local";
        const std::wstring machine = root + L"\\ProgramData";
        // Results are ignored so a second run, finding the folders already there, goes on.
        CreateDirectoryW(root.c_str(), nullptr);
        CreateDirectoryW(machine.c_str(), nullptr);
        // For "long", "missing" and "share" nothing is created: that %LOCALAPPDATA% is meant to be
        // unusable.
        if (given.empty()) {
            CreateDirectoryW(local.c_str(), nullptr);
            CreateDirectoryW((local + L"\\Tarnell").c_str(), nullptr);
        }
        // Cases without a plant use only what plant_links.sh left in their folder.
        if (c.plant) c.plant(local + L"\\Tarnell");
        // Set before the report so it goes to this case's folders and not to the real ones.
        crash::SetReportFolders(local.c_str(), machine.c_str());

        const std::string message = "filed past what was planted, case " + std::to_string(++number);
        const DWORD started = GetTickCount();
        Report(message);
        std::vector<Place> places;
        const bool filed =
            test::WaitUntil([&] { return !(places = PlacesOf(local, machine, message)).empty(); }, 30000);
        MESSAGE(name << ": filed after " << GetTickCount() - started << " ms");
        CHECK(filed);
        std::string seen;
        for (const Place p : places) seen += std::string(seen.empty() ? "" : ", ") + PlaceName(p);
        CHECK_MESSAGE(places == std::vector<Place>{c.expected},
                      "expected in " << std::string(PlaceName(c.expected)) << ", found in: " << seen);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        }
        // Nothing foreign was written or read into the report.
        CHECK(ReadWholeFile(kForeign) == foreign);
        CHECK(ReadWholeFile(kForeignFolderFile) == foreignReport);
        CHECK(FilesLike(kRoot + L"\\foreign\\folder", L"*").size() == 1);
        for (const Place p : places) {
            // Only bugreport.txt in the user folder is where a link points at foreign data, so
            // only it is searched for foreign text.
            if (p != Place::UserFile) continue;
            const std::string text = ReadWholeFile(local + L"\\Tarnell\\bugreport.txt");
            CHECK(text.find(foreign.substr(1000, 64)) == std::string::npos);
            CHECK(text.find("someone else's file") == std::string::npos);
        }
        // What a read-only or held file held is still there.
        if (c.expected == Place::UserSecond && c.folder != L"folder-named")
            CHECK(ReadWholeFile(local + L"\\Tarnell\\bugreport.txt") == oldReport);
        if (c.folder == L"plain")
            CHECK(ReadWholeFile(local + L"\\Tarnell\\bugreport.txt").rfind(oldReport, 0) == 0);
        // The read-only attribute is cleared so the file left behind can be changed again.
        SetFileAttributesW((local + L"\\Tarnell\\bugreport.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    SetCrashHeadless(false);
}
