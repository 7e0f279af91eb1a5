#include "json/ParseFile.h"

#include "foundation/HfFile.h"
#include "foundation/HfFileFuncs.h"
#include "json/CParser.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace json {

bool parseFile(const char* szPath, CValue<char>& root, std::string* pstrError, SParseError* pError) {
    if (szPath == nullptr) return false;
    // Regular files only, as everywhere in the file layer: opening a FIFO would wait for a writer and a
    // device could be read without end.
    hef::HfFile file(szPath, hef::HfFile::OPEN_READ);
    if (file.getFILE() == nullptr) return false;
    const std::uint64_t uuSize = file.getSize64();
    // A text range counts its characters in an unsigned.
    if (uuSize == 0 || uuSize >= UINT_MAX || !hf_FSeek64(file.getFILE(), 0)) return false;

    auto spText = std::make_shared<std::string>(static_cast<size_t>(uuSize), '\0');
    if (std::fread(spText->data(), 1, spText->size(), file.getFILE()) != spText->size()) return false;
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
