/*
 * Turns paths into their on-disk spelling, tests whether files exist, renames files, lists drives
 * and finds the parent process. Both path functions first split the path on either separator. They
 * then build a probe path component by component with "\" and look each probe up through the
 * platform find call. The found name goes into the result, and one failed look-up empties the
 * whole result. The drive list parses the NUL-separated strings that the platform returns, and the
 * parent id comes from walking a process snapshot.
 */
#include "desktop/PathHelpers.h"
#include "desktop/TextHelpers.h"
#include "platform/FileFind.h"
#include "platform/Toolhelp.h"

#include <QRegExp>
#include <QStringList>

#include <cstring>

namespace {

// bRooted records a leading separator, because the split drops it; components holds the texts
// between separators.
struct SplitPath {
    bool bRooted = false;
    QStringList components;  // never empty texts
};

SplitPath splitPath(const QString& path) {
    SplitPath split;
    split.bRooted = path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'));
    // SkipEmptyParts drops the empty texts left by doubled, leading or trailing separators, so
    // "\\a//b\" gives "a" and "b".
    split.components = QRegExp("\\/|\\\\").splitString(path, Qt::SkipEmptyParts);
    return split;
}

// Looks the probe path up and hands back the entry's long and short names; false when not found.
bool lookUp(const QString& probe, QString& longName, QString& shortName) {
    WIN32_FIND_DATAW data{};
    const HANDLE h = FindFirstFileW(probe.toStdWString().c_str(), &data);
    // Only the first match is needed, so the search handle is closed at once; the short name can
    // come back empty, and each caller handles that.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    FindClose(h);
    longName = QString::fromWCharArray(data.cFileName);
    shortName = QString::fromWCharArray(data.cAlternateFileName);
    return true;
}

}  // namespace

std::string qthlpr_DiskPathShort(const QString& path) {
    const SplitPath split = splitPath(path);
    if (split.components.isEmpty()) return std::string();
    // The probe holds the whole path up to the current component, so each look-up finds that
    // component under the parents already walked: rooted "/a/b" probes "\a" and then "\a\b".
    QString probe = split.bRooted ? QStringLiteral("\\") : QString();
    std::string result = split.bRooted ? "\\" : "";
    for (qsizetype i = 0; i < split.components.size(); ++i) {
        const QString& component = split.components[i];
        if (i > 0) probe += QLatin1Char('\\');
        probe += component;
        std::string name;
        // Components taken as written are never looked up and so need not exist; after the first
        // component this covers "." and "..".
        const bool bAsWritten =
            i == 0 ? component.startsWith(QLatin1Char('~')) || component.contains(QLatin1Char(':'))
                   : component.startsWith(QLatin1Char('.'));
        if (bAsWritten) {
            name = component.toStdString();
        } else {
            QString longName, shortName;
            if (!lookUp(probe, longName, shortName)) return std::string();
            // The short name is preferred, and an entry without one falls back to its long name.
            name = (shortName.isEmpty() ? longName : shortName).toStdString();
            if (name.empty()) return std::string();
        }
        // Separators go only between components, so a rooted result begins with the single "\" set
        // above and never ends with one.
        if (i > 0) result += '\\';
        result += name;
    }
    return result;
}

QString qthlpr_DiskPath(const QString& path) {
    const SplitPath split = splitPath(path);
    if (split.components.isEmpty()) return QString();
    QString probe = split.bRooted ? QStringLiteral("\\") : QString();
    // Probes always use "\" while the result uses "/": "\\a\\b" probes "\a" and "\a\b" and returns
    // "/" followed by the names found.
    QString result = split.bRooted ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i < split.components.size(); ++i) {
        const QString& component = split.components[i];
        if (i > 0) probe += QLatin1Char('\\');
        probe += component;
        QString name;
        if (i == 0 && component.contains(QLatin1Char(':'))) {
            name = component;
        } else {
            QString shortName;
            // The long name is written straight into name; the short name is used only when the
            // long one is empty.
            if (!lookUp(probe, name, shortName)) return QString();
            if (name.isEmpty()) name = shortName;
            if (name.isEmpty()) return QString();
        }
        result += name;
        // No separator follows the last component, so a trailing separator in the input does not
        // reach the result.
        if (i + 1 < split.components.size()) result += QLatin1Char('/');
    }
    return result;
}

bool qthlpr_FileExists(const char* pszPath) {
    if (pszPath == nullptr) return false;
    WIN32_FIND_DATAA data{};
    // Any match counts, so a wildcard such as "*.txt" gives true when at least one entry fits, and
    // a directory counts as well.
    const HANDLE h = FindFirstFileA(pszPath, &data);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    FindClose(h);
    return true;
}

bool qthlpr_RenameFile(const QString& from, const QString& to) {
    // The paths go through the wide-string helper, which gives one wchar_t per code point and
    // drops NUL characters.
    const std::wstring wideFrom = qthlpr_QStringToWString(from);
    const std::wstring wideTo = qthlpr_QStringToWString(to);
    return MoveFileW(wideFrom.c_str(), wideTo.c_str()) != FALSE;
}

std::vector<std::string> qthlpr_GetLogicalDrives(unsigned uFlags) {
    std::vector<std::string> drives;
    char buffer[256] = {};
    const DWORD uLength = GetLogicalDriveStringsA(sizeof buffer, buffer);
    // 0 is a failure; a length beyond the buffer means nothing was written.
    if (uLength == 0 || uLength >= sizeof buffer) return drives;
    // The list is a run of NUL-terminated entries ending in an empty one; the loop stops at that
    // empty entry or at the reported length, so "A:\", "C:\" and a final NUL give two entries.
    for (std::size_t uAt = 0; uAt < uLength && buffer[uAt] != '\0';) {
        const std::size_t uEntry = strnlen(buffer + uAt, uLength - uAt);
        const QString entry =
            QString::fromUtf8(buffer + uAt, static_cast<qsizetype>(uEntry)).toLower().left(2);
        uAt += uEntry + 1;
        // The floppy test runs on the lowered text, so "A:" and "a:" are both left out.
        if ((uFlags & 1) != 0 && (entry == QLatin1String("a:") || entry == QLatin1String("b:"))) continue;
        // Entries whose second character is not ":", such as a "/" root or a volume name, are
        // skipped.
        if (entry.size() == 2 && entry.at(1) == QLatin1Char(':'))
            drives.push_back(entry.toUtf8().toStdString());
    }
    return drives;
}

DWORD qthlpr_GetParentProcessId() {
    const HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD uSelf = GetCurrentProcessId();
    DWORD uParent = 0;
    PROCESSENTRY32 entry{};
    // dwSize has to be set before the first walk call can fill the entry.
    entry.dwSize = sizeof entry;
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore; bMore = Process32Next(hSnapshot, &entry)) {
        // The walk stops at this process's own entry; when that entry never turns up, the result
        // stays 0.
        if (entry.th32ProcessID == uSelf) {
            uParent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(hSnapshot);
    return uParent;
}
