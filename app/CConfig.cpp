/*
 * Reads the "main" settings of a JSON file into CConfig and answers the configuration and printer
 * interfaces from them. readMainKeys parses the whole file into rootValue. A parse failure becomes
 * strError, with a short printable piece of the text at the fault. Otherwise each key is fetched
 * as text, with a fallback, and converted by numberFromText. The getters and the four print
 * methods only read the fields that the load filled, and every print path goes through print,
 * which filters by uVerbosityLevel.
 */
#include "app/CConfig.h"

#include "foundation/HfDataText.h"
#include "foundation/HfTArgs.h"
#include "json/ParseFile.h"
#include "json/SParseError.h"

#include <cstdio>
#include <cstring>

namespace {

// Bytes of the text at a parse error's position that the error text shows.
constexpr size_t kErrorContextBytes = 10;

// At most kErrorContextBytes of the piece at fault, never past the end of the parsed text.
std::string errorContext(const json::SParseError& error) {
    // If the position, the text or the remaining count is missing, the context is empty, so the
    // message ends in "()".
    if (!error.pszPos || !error.spText || error.iRemaining <= 0) return "";
    const char* pBegin = error.spText->data();
    const char* pEnd = pBegin + error.spText->size();
    // A position outside the parsed buffer does not point into the text, so it gives no context.
    if (error.pszPos < pBegin || error.pszPos > pEnd) return "";
    // Example: with 25 bytes remaining and the position 4 bytes before the end, uLen goes 25, then
    // 10, then 4; strnlen stops sooner at a NUL.
    size_t uLen = static_cast<size_t>(error.iRemaining);
    if (uLen > kErrorContextBytes) uLen = kErrorContextBytes;
    const size_t uAvail = static_cast<size_t>(pEnd - error.pszPos);
    if (uLen > uAvail) uLen = uAvail;
    uLen = strnlen(error.pszPos, uLen);
    // The raw bytes are made printable before they become part of strError.
    return hf_DataToPrintable(error.pszPos, static_cast<unsigned>(uLen), HF_PRINTABLE_ESCAPE_EOL);
}

// Formats a current setting as text so that it can serve as a key's fallback and read back
// unchanged, e.g. 2000 becomes "2000".
std::string decimalText(uint32_t uValue) {
    hef::HfTArgs text("%1");
    text.arg(uValue);
    return text.strText;
}

// The blanks that the C runtime's atol skips.
bool isLeadingBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

CConfig::CConfig() : rootValue("Rootv") {}

CConfig::~CConfig() = default;

uint32_t CConfig::numberFromText(const std::string& strText) {
    size_t i = 0;
    while (i < strText.size() && isLeadingBlank(strText[i])) ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
        bNegative = strText[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps by definition: the value is kept modulo 2^32 whatever its length.
    uint32_t uValue = 0;
    for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
        uValue = uValue * 10u + static_cast<uint32_t>(strText[i] - '0');
    }
    // Negation is unsigned, so "-1" gives 0 - 1 = 4294967295, while "-0" stays 0.
    return bNegative ? 0u - uValue : uValue;
}

bool CConfig::readMainKeys(const char* szPath) {
    std::string strMessage;
    json::SParseError error;
    // On failure no setting has been touched yet and bLoaded stays false.
    if (!json::parseFile(szPath, rootValue, &strMessage, &error)) {
        hef::HfTArgs text("Error while parsing config: '%1' (%2).");
        text.arg(strMessage.c_str());
        text.arg(errorContext(error).c_str());
        strError = text.strText;
        return false;
    }
    if (rootValue.uKind != json::JT_Object && rootValue.uKind != json::JT_Array) {
        strError = "Root value is not an object/array.";
        return false;
    }
    // Each key is looked up anew in "main"; a missing "main" is the shared absent value, whose
    // members are all missing.
    auto keyText = [this](const char* szKey, const std::string& strDefault) {
        // A missing key yields strDefault's text; a present value of another kind reads through
        // its text, so true, false and null come out as 0.
        return rootValue["main"].getMember(szKey, strDefault.c_str()).asString();
    };
    // The current value is the fallback, so an absent key keeps 2000.
    uIdleClientTimeout = numberFromText(keyText("uIdleClientTimeout", decimalText(uIdleClientTimeout)));
    // "<NF>" marks absence, so a literal "<NF>" value also keeps the default. Any present value
    // sets the flag to true, so 0 is an enabled limit of 0.
    const std::string strLimit = keyText("uRemoteSrvBfrLimit", "<NF>");
    if (strLimit != "<NF>") uRemoteSrvBfrLimit = {true, numberFromText(strLimit)};
    uPort = numberFromText(keyText("uPort", decimalText(uPort)));
    // These fallbacks are literals, so an absent key resets the field to 99 or false even if it
    // was changed before the call.
    uVerbosityLevel = numberFromText(keyText("uVerbosityLevel", "99"));
    // Any nonzero number switches the prefixes on; text without leading digits reads as 0, which
    // is off.
    bCategorizeVerbosity = numberFromText(keyText("bCategorizeVerbosity", "0")) != 0;
    // Set only after every key has been read.
    bLoaded = true;
    return bLoaded;
}

unsigned CConfig::getIdleClientTimeout() { return uIdleClientTimeout; }

std::pair<bool, unsigned> CConfig::getRemoteSrvBfrLimit() { return uRemoteSrvBfrLimit; }

// Reads the same field as getIdleClientTimeout, so the proxy and the HTTP server share one idle
// time-out.
unsigned CConfig::getIdleTimeout() { return uIdleClientTimeout; }

void CConfig::printConn(const char* szText, unsigned uLevel) { print("----- ", szText, uLevel); }

void CConfig::printSrv(const char* szText, unsigned uLevel) { print("+---- ", szText, uLevel); }

void CConfig::printHttpSrv(const char* szText, unsigned uLevel) { print("++--- ", szText, uLevel); }

void CConfig::printUrdr(const char* szText, unsigned uLevel) { print("+++-- ", szText, uLevel); }

void CConfig::print(const char* szPrefix, const char* szText, unsigned uLevel) {
    // The comparison is unsigned: a limit of 0 lets only level 0 through, and 4294967295 lets
    // every level through.
    if (uLevel > uVerbosityLevel) return;
    // szText is an argument, not the format, so a "%" prints as it stands; a null text prints only
    // the prefix.
    std::printf("%s%s", bCategorizeVerbosity ? szPrefix : "", szText ? szText : "");
}
