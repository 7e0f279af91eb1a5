#pragma once
// The test hook of GetLogicalDriveStringsA. While a list is installed, the call reports it instead
// of the platform's own; clearLogicalDriveStrings goes back. Only tests call this.

#include <string_view>

namespace platform_test {

// The list as the call writes it: each drive text followed by a NUL (the final extra NUL is added
// by the call). The text is copied.
void setLogicalDriveStrings(std::string_view list);
void clearLogicalDriveStrings();

}  // namespace platform_test
