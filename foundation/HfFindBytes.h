#pragma once
// A byte string in a longer one: the search that the rewriting items' literals run over whole bodies,
// so it is made to cost little per byte and nothing much per call (a literal such as "foo" may occur
// thousands of times in a page, and each occurrence is one call).

#include <cstddef>

// The value of hf_FindBytes when the needle does not occur.
constexpr std::size_t kHfBytesNotFound = ~static_cast<std::size_t>(0);

// The offset of the first occurrence of the uNeedle bytes at pNeedle in the uHaystack bytes at pHaystack
// (NUL bytes are bytes like any other), or kHfBytesNotFound. An empty needle occurs at 0. Either
// pointer may be null when its length is 0.
std::size_t hf_FindBytes(const char* pHaystack, std::size_t uHaystack, const char* pNeedle,
                         std::size_t uNeedle);
