#pragma once
// Reads a whole file and parses it with every option bit of CParser set.

#include "json/CValue.h"
#include "json/SParseError.h"

#include <string>

namespace json {

// Parses the file at szPath into root (a fresh value). The text is the file's bytes up to its first
// NUL byte. On a parse failure the error text (when pstrError is not null) receives the message and
// the error record (when pError is not null) the whole error; that record then also holds the file's
// text, so its position stays readable for as long as the record lives. Only a regular file is read:
// a path that names a FIFO, a device or a directory gives false at once, like a file that cannot be
// opened, is empty, is larger than 4 GiB or cannot be read in full; neither output is touched then.
bool parseFile(const char* szPath, CValue<char>& root, std::string* pstrError, SParseError* pError);

}  // namespace json
