#include "base/file_version_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/runtime_functions_win32.h"

namespace tarnell {

namespace {

struct VersionApi {
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    SizeFn size = nullptr;
    InfoFn info = nullptr;
    QueryFn query = nullptr;

    VersionApi()
        : size(RuntimeFunction<SizeFn>(RuntimeFn::GetFileVersionInfoSizeW)),
          info(RuntimeFunction<InfoFn>(RuntimeFn::GetFileVersionInfoW)),
          query(RuntimeFunction<QueryFn>(RuntimeFn::VerQueryValueW)) {}
};

// Each %d takes the next part, %% gives one %, and everything else is copied; a fifth %d or a
// trailing lone % is kept as written. Example: "%d.%d build %d" with {1, 2, 3, 4} gives "1.2 build
// 3".
std::u16string FormatVersion(const std::u16string& format, const unsigned (&parts)[4]) {
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'd' && next < 4) {
                for (char c : std::to_string(parts[next++])) out.push_back(static_cast<char16_t>(c));
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out.push_back(u'%');
                ++i;
                continue;
            }
        }
        out.push_back(format[i]);
    }
    return out;
}

}  // namespace

bool ReadFileVersion(const std::wstring& path, unsigned (&parts)[4]) {
    const VersionApi api;
    if (!api.size || !api.info || !api.query || path.empty()) return false;
    DWORD ignored = 0;
    // Zero means the file has no version resource or could not be read.
    const DWORD bytes = api.size(path.c_str(), &ignored);
    if (bytes == 0) return false;
    std::vector<char> block(bytes);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root query "\\" points into the block at its VS_FIXEDFILEINFO; a short answer is refused
    // before any field is read.
    if (!api.info(path.c_str(), 0, bytes, block.data()) ||
        !api.query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
        return false;
    // The high words carry the first and third parts, the low words the second and fourth; a
    // dwFileVersionMS of 0x00020005 gives 2 and 5.
    parts[0] = HIWORD(fixed->dwFileVersionMS);
    parts[1] = LOWORD(fixed->dwFileVersionMS);
    parts[2] = HIWORD(fixed->dwFileVersionLS);
    parts[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

std::u16string GetFileVersionText(const std::u16string& format) {
    unsigned parts[4] = {};
    if (!ReadFileVersion(OwnModulePath(), parts)) return u"0.0.0.0";
    return FormatVersion(format, parts);
}

std::wstring OwnModulePath() {
    // A result equal to the buffer size means the path was cut, so the buffer doubles (260, 520,
    // 1040...) until it fits; past 32768 characters it gives up with an empty path.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
}

}  // namespace tarnell
