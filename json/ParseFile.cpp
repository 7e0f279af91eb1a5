#include "json/ParseFile.h"

#include "json/CParser.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

namespace json {

bool parseFile(const char* szPath, CValue<char>& root, std::string* pstrError, SParseError* pError) {
    if (szPath == nullptr) return false;
    std::ifstream file(szPath, std::ios::binary);
    if (!file) return false;
    file.seekg(0, std::ios::end);
    const std::streamoff iSize = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    // A text range counts its characters in an unsigned.
    if (iSize <= 0 || iSize >= static_cast<std::streamoff>(UINT_MAX)) return false;
    file.seekg(0, std::ios::beg);

    auto spText = std::make_shared<std::string>(static_cast<size_t>(iSize), '\0');
    if (!file.read(spText->data(), iSize) || file.gcount() != iSize) return false;
    const size_t uLength = std::strlen(spText->c_str());

    CParser<char> parser(0xFFFFFFFFu);
    if (parser.parse(STextRange(spText->data(), static_cast<unsigned>(uLength)), root)) return true;
    const SParseError& error = *parser.getError();
    if (pstrError != nullptr) *pstrError = error.strMessage;
    if (pError != nullptr) {
        *pError = error;
        pError->spText = std::move(spText);
    }
    return false;
}

}  // namespace json
