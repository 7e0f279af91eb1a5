/*
 * Builds the start-up version line and collapses double blanks in the compiler's build date.
 */
#include "app/VersionLine.h"

#include "foundation/HfCStrPiece.h"

std::string makeVersionLine(const char* szVersion, const char* szBuildDate) {
    const std::string strDate =
        hef::HfCStrPiece(szBuildDate).replace("  ", " ", hef::SReplaceOpts(-1, false));
    return std::string("Version: ") + szVersion + " (" + strDate + ")\n\n";
}
