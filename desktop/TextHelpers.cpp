/*
 * Text helpers built on Qt strings. Match counting runs a copy of the pattern repeatedly from the
 * end of each match. Template filling builds indexed tags and replaces them with parts of a path
 * or with numbers. URL coding wraps QUrl's percent functions. The wide conversion and the trims
 * step over whole characters through charLengthAt and charLengthBefore, and the trims test each
 * character as a substring of the set.
 */
#include "desktop/TextHelpers.h"

#include <QByteArray>
#include <QFileInfo>
#include <QRegExp>
#include <QStringList>
#include <QUrl>

namespace {

// Builds a tag from a name and an index: tag("C", 12) gives "<C12>".
QString tag(const char* pszName, unsigned uIndex) {
    return QString("<%1%2>").arg(QLatin1String(pszName)).arg(uIndex);
}

// The name part of the alternative path when that is not empty, else of the path when the part is
// not empty, else the fallback.
QString choosePart(bool bAlt, const QString& pathPart, const QString& altPart, const char* pszFallback) {
    if (bAlt) return altPart.isEmpty() ? QString(QLatin1String(pszFallback)) : altPart;
    return pathPart.isEmpty() ? QString(QLatin1String(pszFallback)) : pathPart;
}

// Length in UTF-16 units of the character starting at unit i (2 for a surrogate pair).
qsizetype charLengthAt(const QString& text, qsizetype i) {
    // A high surrogate in the last unit, or one not followed by a low surrogate, counts as a
    // single unit.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) return 2;
    return 1;
}

// Length of the character ending just before unit i.
qsizetype charLengthBefore(const QString& text, qsizetype i) {
    // Needs i >= 1; a low surrogate at index 0, or one without a high surrogate before it, counts
    // alone.
    if (text.at(i - 1).isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate()) return 2;
    return 1;
}

// A pair must occur whole in the set, so a set holding only a different pair with the same first
// half does not match it.
bool inSet(const QString& characters, QStringView character) {
    return characters.contains(character, Qt::CaseSensitive);
}

}  // namespace

int qthlpr_CountRegExpMatches(const QRegExp& pattern, const QString& text,
                              std::vector<std::vector<QString>>* pCaptures) {
    // The search works on a copy, so the caller's pattern keeps no match state.
    QRegExp rx(pattern);
    int nCount = 0;
    int nPos = 0;
    // The <= lets an empty match at the very end be found: "x*" in "ab" matches at 0, 1 and 2.
    while (nPos <= text.size()) {
        const int nAt = rx.indexIn(text, nPos);
        if (nAt < 0) break;
        if (pCaptures != nullptr) {
            const QStringList captured = rx.capturedTexts();
            pCaptures->emplace_back(captured.begin(), captured.end());
        }
        ++nCount;
        const int nLength = rx.matchedLength();
        // An empty match moves on by one, so the loop always makes progress; a 3-unit match at 4
        // resumes at 7.
        nPos = nAt + (nLength > 0 ? nLength : 1);
    }
    return nCount;
}

QString qthlpr_FillFileNameTemplate(const QString& strTemplate, unsigned uIndex, const QString& path,
                                    const QString& altPath, unsigned uTimestamp, unsigned uCounter) {
    // Even a plain path goes through QUrl, so "?" and "#" cut it off and "%20" becomes a blank
    // before QFileInfo splits the name.
    const QFileInfo pathInfo(QUrl(path).path(QUrl::FullyDecoded));
    const QFileInfo altInfo(altPath);
    // Whether altPath is empty, not whether its parts are, decides which source all three name
    // tags use.
    const bool bAlt = !altPath.isEmpty();
    QString result = strTemplate;
    // "<FN2>" cannot match inside "<FNE2>" or "<FN20>", because ">" must follow the index
    // directly.
    result.replace(tag("FN", uIndex), choosePart(bAlt, pathInfo.baseName(), altInfo.baseName(), "unknown"),
                   Qt::CaseInsensitive);
    result.replace(tag("FNE", uIndex), choosePart(bAlt, pathInfo.fileName(), altInfo.fileName(), "unknown"),
                   Qt::CaseInsensitive);
    result.replace(tag("EXT", uIndex), choosePart(bAlt, pathInfo.suffix(), altInfo.suffix(), "unk"),
                   Qt::CaseInsensitive);
    result.replace(tag("TS", uIndex), QString::number(uTimestamp), Qt::CaseInsensitive);
    // Field width 2 padded with '0': 7 gives "07", while 123 stays "123".
    result.replace(tag("C", uIndex), QString("%1").arg(uCounter, 2, 10, QLatin1Char('0')),
                   Qt::CaseInsensitive);
    return result;
}

// QUrl encodes the UTF-8 bytes and yields only ASCII, so reading the result as Latin-1 is exact.
QString qthlpr_UrlEncode(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString qthlpr_UrlDecode(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

void qthlpr_QStringToWString(const QString& text, std::wstring& out) {
    out.clear();
    // One slot per UTF-16 unit is an upper bound, because each surrogate pair shrinks to a single
    // wchar_t.
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype nLength = charLengthAt(text, i);
        const char32_t c =
            nLength == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (c != 0) out += static_cast<wchar_t>(c);
        i += nLength;
    }
}

std::wstring qthlpr_QStringToWString(const QString& text) {
    std::wstring out;
    qthlpr_QStringToWString(text, out);
    return out;
}

QString qthlpr_TrimRight(const QString& text, const QString& characters) {
    qsizetype nEnd = text.size();
    // Steps back one whole character at a time and stops at the first one that is not in the set.
    while (nEnd > 0) {
        const qsizetype nLength = charLengthBefore(text, nEnd);
        if (!inSet(characters, QStringView(text).mid(nEnd - nLength, nLength))) break;
        nEnd -= nLength;
    }
    return text.left(nEnd);
}

QString qthlpr_TrimLeft(const QString& text, const QString& characters) {
    qsizetype nStart = 0;
    while (nStart < text.size()) {
        const qsizetype nLength = charLengthAt(text, nStart);
        if (!inSet(characters, QStringView(text).mid(nStart, nLength))) break;
        nStart += nLength;
    }
    return text.mid(nStart);
}

QString qthlpr_Trim(const QString& text, const QString& characters) {
    return qthlpr_TrimRight(qthlpr_TrimLeft(text, characters), characters);
}
