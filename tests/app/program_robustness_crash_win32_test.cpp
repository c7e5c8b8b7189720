// Crash reporting driven from outside: faults caused in the running program, the box, the report and
// the end of the process.
#include "program_robustness_win32.h"

using namespace tarnell;
using namespace tarnell::e2e;

namespace {

enum class Fault { AccessViolation, CppException, StackOverflow };

// The exported test hook's address inside the running program (e2e builds only): the program's image
// base there plus the hook's offset in the file's export table.
uintptr_t RemoteTestHook(const Program& program, const char* name = "TarnellTestThrow") {
    // The file is mapped with its sections at their virtual addresses, so each RVA in the export
    // directory can be added to the base as it is, without a file-offset lookup.
    HMODULE image =
        LoadLibraryExW(PathFromEnv("TARNELL_PROGRAM").c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    REQUIRE(image);
    // The loader tags the handle of a module loaded as an image resource by setting its low bits,
    // so they are cleared to get the mapping's real base.
    const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(image) & ~uintptr_t(3));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    REQUIRE(dir.VirtualAddress != 0);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    DWORD rva = 0;
    // AddressOfNames and AddressOfNameOrdinals run in parallel: the i-th name's entry in the
    // ordinal array indexes the function array. For example, ordinals[2] == 5 makes functions[5]
    // the hook's RVA. There is no break, so the last match wins.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0)
            rva = functions[ordinals[i]];
    }
    FreeLibrary(image);
    // An RVA of 0 means the name was not found, which happens when the program was not built with
    // the hook.
    REQUIRE(rva != 0);

    // The snapshot lists the running process's modules, and the first one gives the base where the
    // program's image is loaded, which can differ from run to run.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, program.pi.dwProcessId);
    REQUIRE(snapshot != INVALID_HANDLE_VALUE);
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    REQUIRE(Module32FirstW(snapshot, &module));  // the first module is the program itself
    CloseHandle(snapshot);
    // This assumes the running program is the same file as TARNELL_PROGRAM. For example, base
    // 0x7FF600000000 plus RVA 0x1A20 gives start address 0x7FF600001A20.
    return reinterpret_cast<uintptr_t>(module.modBaseAddr) + rva;
}

// Starts a thread in the program that faults: at an unmapped address, in the test hook that throws, or
// in five bytes of code that call themselves until the stack runs out. The same start address each time.
class FaultInjector {
  public:
    // Each kind of fault picks the start address once. Fire can then start any number of threads
    // at that same address.
    FaultInjector(const Program& program, Fault fault) : process_(program.pi.hProcess) {
        switch (fault) {
            case Fault::AccessViolation:
                // The address 0x10 lies in the lowest page, which is never mapped, so the thread
                // faults on its first instruction; the box then names it as 0x0000000000000010, 16
                // hex digits.
                start_ = 0x10;
                break;
            case Fault::CppException:
                start_ = RemoteTestHook(program);
                break;
            case Fault::StackOverflow: {
                void* code =
                    VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
                REQUIRE(code);
                const BYTE callSelf[] = {0xE8, 0xFB, 0xFF, 0xFF, 0xFF};  // call rel32 -5
                REQUIRE(WriteProcessMemory(process_, code, callSelf, sizeof callSelf, nullptr));
                start_ = reinterpret_cast<uintptr_t>(code);
                break;
            }
        }
    }
    // The thread handle is closed at once. The thread keeps running in the program, and the test
    // watches the program's windows and exit instead of the thread.
    void Fire() {
        HANDLE thread = CreateRemoteThread(
            process_, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start_), nullptr, 0, nullptr);
        REQUIRE(thread);
        CloseHandle(thread);
    }

  private:
    // The handle belongs to the Program and is only used here, never closed.
    HANDLE process_;
    uintptr_t start_ = 0;
};

// SHGetKnownFolderPath allocates the returned string, so it is copied into the result before
// CoTaskMemFree releases it.
std::wstring ReportFile() {
    PWSTR base = nullptr;
    REQUIRE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)));
    std::wstring path = std::wstring(base) + L"\\Tarnell\\bugreport.txt";
    CoTaskMemFree(base);
    return path;
}

int ReportsIn(const std::string& text) {
    int count = 0;
    // Each line that exactly matches the header adds a bool converted to 0 or 1. A file holding
    // two reports gives 2.
    for (const std::string& line : Lines(text)) count += line == "=== Tarnell crash report ===";
    return count;
}

// The reports the loopback fixture received, in order.
std::vector<std::string> ReceivedReports() {
    // Reports are read as 1.txt, 2.txt, and so on, stopping at the first missing number. This
    // assumes the fixture numbers them from 1 with no gaps.
    const std::wstring dir = PathFromEnv("TARNELL_LOOPBACK_DIR") + L"\\reports\\";
    std::vector<std::string> reports;
    for (int n = 1;; ++n) {
        const std::wstring path = dir + std::to_wstring(n) + L".txt";
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        reports.push_back(ReadWholeFile(path));
    }
    return reports;
}

// An empty mode removes the mode file. Any other mode is written into it as the whole file.
void SetReportMode(const std::string& mode) {
    const std::wstring path = PathFromEnv("TARNELL_LOOPBACK_DIR") + L"\\report_mode";
    if (mode.empty()) {
        DeleteFileW(path.c_str());
    } else {
        REQUIRE(WriteWholeFile(path, mode));
    }
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_CASE("program: crash faults from outside show the Close box, report once, open the error page and end") {
    struct Case {
        const char* name;
        Fault fault;
        const char* boxText;     // in the box
        const char* reportLine;  // in the report's exception section
    };
    // boxText is matched as a substring. The stack-overflow text stops before the address because
    // the code block's address changes on each run.
    const Case cases[] = {
        {"access violation", Fault::AccessViolation, "Access violation at address 0x0000000000000010",
         "  Code: 0xC0000005 EXCEPTION_ACCESS_VIOLATION"},
        {"C++ exception on a thread", Fault::CppException, "Test exception thrown on a thread of its own",
         "  Type: std::runtime_error"},
        {"stack overflow", Fault::StackOverflow, "Stack overflow at address",
         "  Code: 0xC00000FD EXCEPTION_STACK_OVERFLOW"},
    };
    Loopback loopback;
    loopback.SetServiceAnswer("{}");
    RecordingShell shell;
    const std::string errorPage = std::string(std::getenv("TARNELL_LOOPBACK_URL")) + "/error";
    for (const Case& c : cases) {
        // With the endpoint up, the report must arrive at the loopback and not be filed. With
        // "drop", it must be filed and not arrive.
        for (const bool endpointUp : {true, false}) {
            CAPTURE(std::string(c.name));
            CAPTURE(endpointUp);
            SetReportMode(endpointUp ? "" : "drop");
            shell.Clear();
            // The count is taken before this run, so exactly one new report can be told apart from
            // the earlier cases' reports.
            const size_t reportsBefore = ReceivedReports().size();
            DeleteFileW(ReportFile().c_str());  // a file near its cap would not grow by a whole report
            // The file was just deleted, so it starts with no reports.
            const int filedBefore = 0;

            Program program;
            REQUIRE(program.WaitForWindow());
            FaultInjector injector(program, c.fault);
            injector.Fire();
            HWND box = nullptr;
            const bool shown = WaitUntil(
                [&] {
                    const std::vector<HWND> boxes = VisibleBoxes(program.pi.dwProcessId);
                    box = boxes.empty() ? nullptr : boxes.front();
                    return box != nullptr;
                },
                30000);
            // Whether the program is still running tells a missing box apart from a process that
            // died before showing one.
            const std::string state =
                program.Running() ? "no box; the program is still running" : "no box; the program is gone";
            CHECK_MESSAGE(shown, state);
            if (!shown) continue;
            CHECK(TextOf(box) == "Tarnell");
            const BoxContent content = ReadBox(box);
            CHECK(content.buttons == std::vector<std::wstring>{L"Close"});
            const std::string texts = Utf16ToUtf8(FromWide(content.texts));
            CHECK_MESSAGE(Contains(texts, c.boxText), texts);

            // The same fault again while the box is up: no second box, no second report.
            injector.Fire();
            Sleep(3000);
            CHECK(VisibleBoxes(program.pi.dwProcessId).size() == 1);
            CHECK(program.Running());

            // The command is posted rather than sent, so the test thread never blocks on the
            // program's message loop.
            PostMessageW(box, WM_COMMAND, IDCLOSE, 0);
            CHECK(program.WaitForExit(30000));
            CHECK_FALSE(CrashHandlerRunning());
            // The result is not checked here. If nothing is opened, the check just below reports
            // it with the text "nothing".
            WaitUntil([&] { return !shell.Targets().empty(); }, 10000);  // the shell starts the recorder
            const std::vector<std::string> opened = shell.Targets();
            CHECK_MESSAGE((opened == std::vector<std::string>{errorPage}),
                          (opened.empty() ? std::string("nothing") : opened[0]));

            const std::vector<std::string> received = ReceivedReports();
            const std::string filed = ReadWholeFile(ReportFile());
            if (endpointUp) {
                REQUIRE(received.size() == reportsBefore + 1);
                CHECK(ReportsIn(filed) == filedBefore);
                const std::string& report = received.back();
                // rfind with position 0 is a starts-with test: the report must begin with the
                // header line.
                CHECK(report.rfind("=== Tarnell crash report ===\r\n", 0) == 0);
                CHECK(Contains(report, std::string(c.reportLine) + "\r\n"));
                CHECK(Contains(report, "Program: Tarnell " TARNELL_VERSION_TEXT));
                CHECK(Contains(report, " (faulting)\r\n"));
                CHECK(Contains(report, "Threads ("));
                CHECK(Contains(report, "\\tarnell.exe\r\n"));  // the program among the modules
                CHECK(Contains(report, "Processes ("));
                // The test's own executable must appear in the report's process list, which shows
                // that other processes are listed and not only the program.
                CHECK(Contains(report, " app_program_robustness_win32_test.exe\r\n"));  // another process
                CHECK(Contains(report, "\\Tarnell\\tarnell.dmp\r\n"));
            } else {
                CHECK(received.size() == reportsBefore);
                CHECK(ReportsIn(filed) == filedBefore + 1);
                CHECK(Contains(filed, std::string(c.reportLine) + "\r\n"));
                CHECK(filed.size() <= 100000);
            }
        }
    }
    // The mode is reset so that later tests start with the endpoint accepting reports.
    SetReportMode("");
}

namespace {

void StartRemoteThread(const Program& program, uintptr_t start) {
    HANDLE thread = CreateRemoteThread(program.pi.hProcess, nullptr, 0,
                                       reinterpret_cast<LPTHREAD_START_ROUTINE>(start), nullptr, 0, nullptr);
    REQUIRE(thread);
    CloseHandle(thread);
}

bool HasVisibleWindow(DWORD pid) {
    // The callback returns FALSE once it finds a match, which stops EnumWindows at the first
    // visible window owned by the pid.
    std::pair<DWORD, bool> search{pid, false};
    EnumWindows(
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<std::pair<DWORD, bool>*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->first && IsWindowVisible(hwnd)) s->second = true;
            return !s->second;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// A handled error on the UI thread (the test build's hook), its box answered "Close".
void HandledErrorClosed(const Program& program) {
    // This hook's error is handled, so the program must go on running after its box is closed.
    StartRemoteThread(program, RemoteTestHook(program, "TarnellTestThrowOnUiThread"));
    HWND box = WaitForBox(program.pi.dwProcessId, 30000);
    REQUIRE(box);
    PostMessageW(box, WM_COMMAND, IDCLOSE, 0);
    // REQUIRE stops the test unless every box of the program is gone within 10 s.
    REQUIRE(WaitUntil([&] { return VisibleBoxes(program.pi.dwProcessId).empty(); }, 10000));
}

// Sets an environment variable for the programs this test starts, and takes it away again.
struct ScopedEnvironment {
    const wchar_t* name;
    // A child process takes a copy of this process's environment when it is created, so the guard
    // must exist before the Program starts. Passing nullptr in the destructor deletes the
    // variable.
    ScopedEnvironment(const wchar_t* n, const wchar_t* value) : name(n) { SetEnvironmentVariableW(n, value); }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name, nullptr); }
};

}  // namespace

TEST_CASE(
    "program: crash ends: every fatal error ends the process, within a bound, and never waits for nobody") {
    Loopback loopback;
    loopback.SetServiceAnswer("{}");
    RecordingShell shell;
    SetReportMode("");

    SUBCASE("a handled error, then the same error as a fatal one: a box again, and Close ends the process") {
        Program program;
        REQUIRE(program.WaitForWindow());
        HandledErrorClosed(program);
        CHECK(program.Running());  // a handled error: the program goes on

        StartRemoteThread(program, RemoteTestHook(program));
        HWND fatal = WaitForBox(program.pi.dwProcessId, 30000);
        CHECK_MESSAGE(fatal,
                      (program.Running() ? "no box; the program hangs" : "no box; the program is gone"));
        if (fatal) {
            PostMessageW(fatal, WM_COMMAND, IDCLOSE, 0);
            CHECK(program.WaitForExit(30000));
        }
    }
    SUBCASE(
        "Close while the endpoint holds the report: the window and the guard go at once, the report is "
        "already filed, and the process ends within the bound") {
        // In "hang" mode the endpoint takes the report but never answers, so the program's send
        // stays open.
        SetReportMode("hang");
        DeleteFileW(ReportFile().c_str());
        const size_t logStart = loopback.Size();
        Program program;
        REQUIRE(program.WaitForWindow());
        StartRemoteThread(program, RemoteTestHook(program));
        HWND box = WaitForBox(program.pi.dwProcessId, 30000);
        REQUIRE(box);
        // The endpoint took the report and does not answer; it is in the file all the same.
        REQUIRE(WaitUntil([&] { return loopback.Count(logStart, "/except.php held") == 1; }, 30000));
        CHECK(ReportsIn(ReadWholeFile(ReportFile())) == 1);

        PostMessageW(box, WM_COMMAND, IDCLOSE, 0);
        // Elapsed times are DWORD differences, which stay correct if GetTickCount wraps around
        // between the readings.
        const DWORD closed = GetTickCount();
        const bool hidden =
            WaitUntil([&] { return !program.Running() || !IsWindowVisible(program.form); }, 5000);
        const DWORD hiddenAfter = GetTickCount() - closed;
        const bool released = WaitUntil(
            [&] {
                // The handle is closed straight away, so the test itself never keeps the named
                // mutex alive. The opening only fails once the program holds no handle to it.
                HANDLE guard = OpenMutexW(SYNCHRONIZE, FALSE, L"TarnellMutex");
                if (guard) CloseHandle(guard);
                return guard == nullptr;
            },
            5000);
        const DWORD releasedAfter = GetTickCount() - closed;
        // The wait is longer than the bound, so an overrun is measured and shown instead of just
        // timing out.
        const bool ended = program.WaitForExit(60000);
        const DWORD endedAfter = GetTickCount() - closed;
        MESSAGE("after Close: window gone " << hiddenAfter << " ms, guard released " << releasedAfter
                                            << " ms, process ended " << endedAfter << " ms");
        CHECK(hidden);
        CHECK(released);
        CHECK(ended);
        CHECK(endedAfter < 15000);  // the bound is 10 s
        const std::string filed = ReadWholeFile(ReportFile());
        CHECK(ReportsIn(filed) == 1);  // not sent: it stays in the file
        CHECK(Contains(filed, "  Message: Test exception thrown on a thread of its own\r\n"));
        SetReportMode("");
    }
    SUBCASE(
        "a handled error's report in flight when the window is closed: filed, and the exit waits a bound") {
        SetReportMode("hang");
        DeleteFileW(ReportFile().c_str());
        Program program;
        REQUIRE(program.WaitForWindow());
        HandledErrorClosed(program);
        // The window is closed while the handled error's report is still held by the endpoint.
        PostMessageW(program.form, WM_CLOSE, 0, 0);
        const DWORD closed = GetTickCount();
        CHECK(program.WaitForExit(60000));
        MESSAGE("the process ended " << GetTickCount() - closed << " ms after the window was closed");
        const std::string filed = ReadWholeFile(ReportFile());
        CHECK(ReportsIn(filed) == 1);
        CHECK(Contains(filed, "  Message: Test exception thrown on a thread of its own\r\n"));
        // Where it was thrown, not only where the hand-over caught it.
        CHECK(Contains(filed, "\r\nThrown at\r\n"));
        SetReportMode("");
    }
    SUBCASE("the crash thread stuck: the faulting thread ends the process itself with a short report") {
        DeleteFileW(ReportFile().c_str());
        // The environment variable is set before the program starts, so the program inherits it.
        ScopedEnvironment stall(L"TARNELL_TEST_CRASH_THREAD_STALLS", L"1");
        Program program;
        REQUIRE(program.WaitForWindow());
        const DWORD fired = GetTickCount();
        // This uses the same unmapped start address as Fault::AccessViolation.
        StartRemoteThread(program, 0x10);
        DWORD code = 0;
        REQUIRE(program.WaitForExit(60000, &code));
        MESSAGE("ended " << GetTickCount() - fired << " ms after the fault");
        // The exit code is the same value the first test expects in the report line named
        // EXCEPTION_ACCESS_VIOLATION.
        CHECK(code == 0xC0000005);
        const std::string filed = ReadWholeFile(ReportFile());
        CHECK_MESSAGE(Contains(filed, "short report"), filed);
        CHECK(Contains(filed, "Exception: code 0xC0000005 at "));
    }
    SUBCASE("a fatal error in a command: no window at all, the report out, and the command's error code") {
        SetReportMode("drop");
        DeleteFileW(ReportFile().c_str());
        ScopedEnvironment fault(L"TARNELL_TEST_COMMAND_FAULT", L"1");
        const std::wstring path = PathFromEnv("TARNELL_PROGRAM");
        // CreateProcessW may write into its command-line buffer, so it gets the mutable data of a
        // non-const string.
        std::wstring commandLine = L"\"" + path + L"\" --revert";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        REQUIRE(CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
        bool windowSeen = false;
        const DWORD started = GetTickCount();
        // The process is polled every 20 ms for up to 60 s, and any visible window it owns during
        // that time is recorded.
        while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT && GetTickCount() - started < 60000)
            windowSeen = windowSeen || HasVisibleWindow(pi.dwProcessId);
        DWORD code = 0;
        // A zero-timeout wait tells whether the loop ended because the process exited or because
        // time ran out.
        const bool ended = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        GetExitCodeProcess(pi.hProcess, &code);
        // A process that is still running is ended so that it does not outlive the test.
        if (!ended) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        MESSAGE("the command ended after " << GetTickCount() - started << " ms");
        CHECK(ended);
        CHECK_FALSE(windowSeen);
        CHECK(code == 6);
        CHECK(ReportsIn(ReadWholeFile(ReportFile())) == 1);
        CHECK(shell.Targets().empty());  // no error page either
        SetReportMode("");
    }
}

TEST_CASE(
    "program: a fatal error with links planted in the report folder and the endpoint redirecting to another "
    "host: nothing foreign is written, the report stays filed and goes nowhere else") {
    Loopback loopback;
    loopback.SetServiceAnswer("{}");
    RecordingShell shell;
    SetReportMode("redirect");
    const std::wstring report = ReportFile();
    // The folder is everything before the last backslash of the report file's path.
    const std::wstring folder = report.substr(0, report.rfind(L'\\'));
    // The result is ignored, so a folder that already exists is accepted as it is.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring dump = folder + L"\\tarnell.dmp";
    // Two files of someone else's, each with a second name in the folder where the program writes.
    const std::wstring foreignDir = PathFromEnv("TARNELL_LOOPBACK_DIR") + L"\\foreign";
    CreateDirectoryW(foreignDir.c_str(), nullptr);
    const std::wstring foreignDump = foreignDir + L"\\dump-target.bin",
                       foreignReport = foreignDir + L"\\report-target.txt";
    // The foreign dump holds 2,600,000 bytes of 'D', so any rewrite through the link would show up
    // in the comparison.
    const std::string dumpBytes(2600000, 'D'), reportBytes = "someone else's notes\r\n";
    // CreateHardLinkW fails when the new name already exists, so both names are deleted first.
    for (const std::wstring& path : {dump, report}) DeleteFileW(path.c_str());
    REQUIRE(WriteWholeFile(foreignDump, dumpBytes));
    REQUIRE(WriteWholeFile(foreignReport, reportBytes));
    // Each program-owned name becomes a second name for a foreign file. Writing through the name
    // in place would change the foreign file.
    REQUIRE(CreateHardLinkW(dump.c_str(), foreignDump.c_str(), nullptr));
    REQUIRE(CreateHardLinkW(report.c_str(), foreignReport.c_str(), nullptr));
    const size_t reportsBefore = ReceivedReports().size();
    const size_t logStart = loopback.Size();

    Program program;
    REQUIRE(program.WaitForWindow());
    FaultInjector(program, Fault::AccessViolation).Fire();
    HWND box = WaitForBox(program.pi.dwProcessId, 30000);
    REQUIRE(box);
    // This waits until the loopback has logged the redirect it answered, so the redirect has been
    // tried before Close.
    REQUIRE(WaitUntil([&] { return loopback.Count(logStart, "/except.php redirected") == 1; }, 30000));
    PostMessageW(box, WM_COMMAND, IDCLOSE, 0);
    CHECK(program.WaitForExit(30000));

    // Both foreign files must still hold exactly their planted bytes.
    CHECK(ReadWholeFile(foreignDump) == dumpBytes);
    CHECK(ReadWholeFile(foreignReport) == reportBytes);
    const std::string filed = ReadWholeFile(report);
    CHECK(ReportsIn(filed) == 1);
    CHECK_FALSE(Contains(filed, "someone else's notes"));
    // The name holds the program's own minidump now, or, when the process ended before the dump was
    // done, still the link: never the foreign file rewritten.
    const std::string written = ReadWholeFile(dump);
    MESSAGE("tarnell.dmp: " << std::string(written == dumpBytes ? "still the planted link" : "a minidump"));
    // Every minidump begins with the signature "MDMP".
    if (written != dumpBytes) CHECK(written.rfind("MDMP", 0) == 0);
    CHECK(ReceivedReports().size() == reportsBefore);     // not saved where the redirect pointed
    // A count of 1 means the program did not follow the redirect with a second post.
    CHECK(loopback.Count(logStart, "/except.php") == 1);  // the redirected post, nothing after it
    SetReportMode("");
}
