/*
 * Builds and maintains plain-text crash reports. FormatCrashReport turns a CrashReport into CRLF
 * lines covering the exception, the code bytes, threads, modules, processes and a log tail, and
 * StructuredMessage and ExceptionCodeName supply the wording for exception codes. AppendCapped
 * adds a report to earlier text and keeps it under a byte cap by dropping whole older reports.
 * SplitReports finds report boundaries by the header at a line start, and RemoveFiledReport
 * removes one report's text. DecideCrash maps crash circumstances to actions and an exit code, and
 * CrashOnce::First uses a mutex-guarded set so only the first crash of each kind is reported.
 */
#include "crash/crash_report.h"

#include <cstdio>

namespace tarnell {

namespace {

// Every report line ends with CRLF, blank ones included, so each header that follows a report sits
// right after a '\n'.
constexpr char kEol[] = "\r\n";

struct CodeName {
    uint32_t code;
    const char* name;
};

// ExceptionCodeName searches this list linearly; a code that is not listed gets no name.
constexpr CodeName kCodeNames[] = {
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN"},
    {0xC0000374u, "STATUS_HEAP_CORRUPTION"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0xE06D7363u, "C++ exception (Visual C++)"},
    {0x20474343u, "C++ exception (GCC)"},
};

// Always pads to eight upper-case hex digits; for example, 5 gives "0x00000005".
std::string Hex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

// No padding, for offsets and sizes; for example, 0x1234 stays "0x1234".
std::string HexShort(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
    return buffer;
}

// An empty module name prints "(no module)" and drops the offset.
std::string Where(const std::string& module, uint64_t offset) {
    return module.empty() ? std::string("(no module)") : module + "+" + HexShort(offset);
}

// The line parts before each report header: where whole reports begin.
std::vector<std::string> SplitReports(const std::string& text) {
    std::vector<std::string> parts;
    const std::string header = kCrashReportHeader;
    size_t start = 0;
    size_t search = 0;
    for (;;) {
        size_t found = text.find(header, search);
        // A match counts only at the start of the text or right after '\n', so a header quoted
        // mid-line does not split a report.
        while (found != std::string::npos && found != 0 && text[found - 1] != '\n')
            found = text.find(header, found + 1);
        if (found == std::string::npos) break;
        // Any text before the first header becomes its own part, which AppendCapped drops first
        // when trimming.
        if (found > start) parts.push_back(text.substr(start, found - start));
        start = found;
        // Searching on from past the header keeps the same header from being found again.
        search = found + header.size();
    }
    if (start < text.size()) parts.push_back(text.substr(start));
    return parts;
}

// One line a frame: "    #00 0x0000000140001234 tarnell.exe!0x1234 symbol".
template <typename Line>
void AddFrames(Line& line, const std::vector<CrashFrame>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const CrashFrame& f = frames[i];
        char index[16];
        // The index has at least two digits, zero-padded: frame 3 prints "#03", and frame 120
        // prints "#120".
        std::snprintf(index, sizeof index, "    #%02u ", static_cast<unsigned>(i));
        std::string frame = index + Hex64(f.address) + " ";
        // This follows the same rule as Where, but joins the module and offset with '!'.
        frame += f.module.empty() ? std::string("(no module)") : f.module + "!" + HexShort(f.offset);
        if (!f.symbol.empty()) frame += " " + f.symbol;
        line(frame);
    }
}

}  // namespace

// Always pads to sixteen digits, so addresses line up in columns.
std::string Hex64(uint64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%016llX", static_cast<unsigned long long>(value));
    return buffer;
}

std::string ExceptionCodeName(uint32_t code) {
    for (const CodeName& entry : kCodeNames)
        if (entry.code == code) return entry.name;
    return std::string();
}

std::string StructuredMessage(uint32_t code, uint64_t address, const std::string& moduleAndOffset,
                              const std::vector<uint64_t>& info) {
    std::string what;
    switch (code) {
        // Only these codes get plain wording; every other code goes through the table in the
        // default case.
        case 0xC0000005u:
            what = "Access violation";
            break;
        case 0xC00000FDu:
            what = "Stack overflow";
            break;
        case 0xC0000094u:
            what = "Integer division by zero";
            break;
        case 0xC000001Du:
            what = "Illegal instruction";
            break;
        case 0xC0000096u:
            what = "Privileged instruction";
            break;
        default: {
            const std::string name = ExceptionCodeName(code);
            // For example, 0xC0000374 gives "Exception 0xC0000374 (STATUS_HEAP_CORRUPTION)", and
            // an unlisted code gives only the hex value.
            what = "Exception " + Hex32(code) + (name.empty() ? "" : " (" + name + ")");
        }
    }
    std::string text = what + " at address " + Hex64(address) + " in " + moduleAndOffset + ".";
    // For an access violation, info[0] picks the operation (1 is a write, 8 is an execution,
    // anything else is a read) and info[1] is the address touched; with fewer than two entries,
    // nothing is added.
    if (code == 0xC0000005u && info.size() >= 2) {
        const char* operation = info[0] == 1 ? "Write to" : info[0] == 8 ? "Execution of" : "Read of";
        text += std::string(" ") + operation + " address " + Hex64(info[1]) + ".";
    }
    return text;
}

std::string FormatCrashReport(const CrashReport& r) {
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += kEol;
    };
    line(kCrashReportHeader);
    line("Time: " + r.time);
    line("Program: Tarnell " + r.programVersion);
    line("Windows: " + r.windowsVersion);
    line("");
    line("Exception");
    // Structured exceptions show their numeric code; C++ exceptions show their type name instead.
    if (r.structured) {
        const std::string name = ExceptionCodeName(r.code);
        line("  Code: " + Hex32(r.code) + (name.empty() ? "" : " " + name));
    } else {
        line("  Type: " + r.type);
    }
    line("  Message: " + r.message);
    line("  Address: " + Hex64(r.address) + " " + Where(r.module, r.offset));
    line("  Thread: " + std::to_string(r.threadId));
    if (!r.minidump.empty()) line("  Minidump: " + r.minidump);
    line("");

    if (!r.thrownAt.empty()) {
        line("Thrown at");
        AddFrames(line, r.thrownAt);
        line("");
    }

    line("Code around " + Hex64(r.address));
    if (r.codeBytes.empty()) line("  (not readable)");
    // Prints 16 bytes per row, labelled with the address of the row's first byte. The byte at
    // r.address gets '>' instead of a space: with codeStart 0x1000 and address 0x1005, the sixth
    // byte of the first row is marked.
    for (size_t i = 0; i < r.codeBytes.size(); i += 16) {
        std::string row = "  " + Hex64(r.codeStart + i) + ":";
        for (size_t j = i; j < i + 16 && j < r.codeBytes.size(); ++j) {
            char byte[8];
            const bool at = r.codeStart + j == r.address;
            std::snprintf(byte, sizeof byte, at ? ">%02X" : " %02X", static_cast<unsigned>(r.codeBytes[j]));
            row += byte;
        }
        line(row);
    }
    line("");

    line("Threads (" + std::to_string(r.threads.size()) + ")");
    for (const CrashThread& t : r.threads) {
        line("  Thread " + std::to_string(t.id) + (t.faulting ? " (faulting)" : ""));
        if (!t.note.empty()) line("    " + t.note);
        std::string row;
        int inRow = 0;
        // Puts four registers on each row; a partial last row is flushed after the loop.
        for (const auto& [name, value] : t.registers) {
            char cell[48];
            std::snprintf(cell, sizeof cell, "%-6s= %s", name.c_str(), Hex64(value).c_str());
            row += (inRow ? "  " : "    ") + std::string(cell);
            if (++inRow == 4) {
                line(row);
                row.clear();
                inRow = 0;
            }
        }
        if (inRow) line(row);
        AddFrames(line, t.frames);
    }
    line("");

    line("Modules (" + std::to_string(r.modules.size()) + ")");
    for (const CrashModule& m : r.modules) {
        // A module without a version prints "-" so the columns stay in place.
        line("  " + Hex64(m.base) + " " + HexShort(m.size) + " " + (m.version.empty() ? "-" : m.version) +
             " " + m.path);
    }
    line("");

    line("Processes (" + std::to_string(r.processes.size()) + ")");
    for (const CrashProcess& p : r.processes) line("  " + std::to_string(p.id) + " " + p.name);
    if (!r.logTail.empty()) {
        line("");
        line("Log (last lines)");
        // The log's own lines, each indented, whatever line breaks they end with.
        size_t start = 0;
        while (start < r.logTail.size()) {
            size_t end = r.logTail.find('\n', start);
            if (end == std::string::npos) end = r.logTail.size();
            size_t stop = end;
            // Strips a trailing '\r', so LF and CRLF log lines both end with exactly one kEol.
            if (stop > start && r.logTail[stop - 1] == '\r') --stop;
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "  " + text.
            out += "  ";
            out.append(r.logTail, start, stop - start);
            out += kEol;
            // Skips the '\n'; for a last line with no newline, end equals the size, so the loop
            // stops.
            start = end + 1;
        }
    }
    // Every report ends with a blank line before the next header.
    line("");
    return out;
}

std::string CappedReport(const std::string& report, size_t cap) {
    // A report that fits is returned untouched.
    if (report.size() <= cap) return report;
    const std::string cut = std::string("[report cut at ") + std::to_string(cap) + " bytes]\r\n";
    // When the cap cannot even hold the cut marker, the result is empty.
    if (cap <= cut.size()) return std::string();
    // Cuts after the last line break that leaves room for the marker, so no line is split. For
    // example, with a cap of 100 and a 30-byte marker, the search starts at index 69; if no break
    // is found, only the marker is kept.
    size_t end = report.rfind('\n', cap - cut.size() - 1);
    end = end == std::string::npos ? 0 : end + 1;
    std::string kept = report.substr(0, end);
    kept += cut;
    return kept;
}

bool RemoveFiledReport(std::string& contents, const std::string& filed) {
    if (filed.empty()) return false;
    // Only a match at a line start counts; the first such match is erased. Searching again from
    // at+1 skips matches that fall in the middle of a line.
    for (size_t at = contents.find(filed); at != std::string::npos; at = contents.find(filed, at + 1)) {
        if (at == 0 || contents[at - 1] == '\n') {
            contents.erase(at, filed.size());
            return true;
        }
    }
    return false;
}

CrashDecision DecideCrash(const CrashCircumstances& c) {
    CrashDecision d;
    // Boundary errors never end the process and never write a dump.
    if (c.origin == CrashOrigin::Boundary) {
        // The program goes on; once it is ending, a late boundary error adds nothing.
        if (c.processEnding) return d;
        // Repeats of the same kind get neither a report nor a box.
        d.report = c.firstOfItsKind;
        d.box = c.firstOfItsKind && !c.headless;
        return d;
    }
    // Every other origin ends the process, and only the first error of its kind is reported and
    // dumped.
    d.endsProcess = true;
    d.report = c.firstOfItsKind;
    d.dump = c.firstOfItsKind;
    if (c.processEnding) return d;  // the first fatal error's box, or headless end, ends it
    d.box = !c.headless;
    d.errorPage = !c.headless;
    // Headless runs always use kCrashExitCode; otherwise a structured exception exits with its own
    // code and a C++ error exits with kCppFatalExitCode.
    d.exitCode = c.headless                            ? kCrashExitCode
                 : c.origin == CrashOrigin::Structured ? c.code
                                                       : kCppFatalExitCode;
    return d;
}

std::string AppendCapped(const std::string& existing, const std::string& report, size_t cap) {
    // A report larger than the cap replaces all earlier text and is cut down itself.
    if (report.size() > cap) return CappedReport(report, cap);
    std::vector<std::string> parts = SplitReports(existing);
    size_t total = report.size();
    for (const std::string& part : parts) total += part.size();
    size_t drop = 0;
    while (total > cap && drop < parts.size()) total -= parts[drop++].size();
    std::string out;
    out.reserve(total);
    for (size_t i = drop; i < parts.size(); ++i) out += parts[i];
    out += report;
    return out;
}

bool CrashOnce::First(bool structured, uint32_t code, uint64_t address, const std::string& type,
                      const std::string& message) {
    // The "S" and "C" prefixes keep the two key spaces apart. Structured crashes are keyed by code
    // and address; C++ crashes are keyed by type and message, joined by '\n'.
    std::string key = structured ? "S" : "C";
    if (structured) {
        key += Hex32(code);
        key += Hex64(address);
    } else {
        key += type;
        key += '\n';
        key += message;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // insert reports true only when the key was new, so later calls with the same key return
    // false.
    return seen_.insert(key).second;
}

}  // namespace tarnell
