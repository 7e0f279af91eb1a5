#include "app/VersionLine.h"

std::string makeVersionLine(const char* szVersion, const char* szBuildDate) {
    std::string strDate(szBuildDate);
    for (std::string::size_type pos = strDate.find("  "); pos != std::string::npos; pos = strDate.find("  ", pos)) {
        strDate.replace(pos, 2, " ");
        ++pos;
    }
    return std::string("Version: ") + szVersion + " (" + strDate + ")\n\n";
}
