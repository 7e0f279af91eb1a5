#pragma once
// Message text with numbered placeholders "%1", "%2", ... filled one argument per call, in order:
//
//     hef::HfTArgs msg("Proxy port number is: %1, %2");
//     msg.arg(uint64_t{75}).arg("");
//     puts(msg.strText.c_str());
//
// Each argument replaces every occurrence of its token ("%" and its number) in the format text as it
// stood before any argument was put in: the text of an argument is never searched by later arguments,
// so an argument holding "%20" or "%2F" (a URL) comes out as it is. The token is plain text, so "%1"
// also matches the start of "%10" to "%19" of the format. A token that does not occur uses up its
// argument; tokens without an argument stay as written; there is no escape for a literal "%1".

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace hef {

class HfTArgs {
  public:
    explicit HfTArgs(const char* szFormat);

    // A null text counts as the empty text (the placeholder is removed).
    void arg(const char* szText);
    // Plain decimal digits, "-" in front of a negative value.
    HfTArgs& arg(uint64_t uValue);
    HfTArgs& arg(int64_t nValue);
    // Other integer types (int, unsigned, DWORD, size_t...) go by their signedness to the two above,
    // so that a call with a plain int is not ambiguous. Characters and bools are not numbers here.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, int64_t> &&
             !std::same_as<T, uint64_t>) HfTArgs& arg(T value) {
        if constexpr (std::is_signed_v<T>) {
            return arg(static_cast<int64_t>(value));
        } else {
            return arg(static_cast<uint64_t>(value));
        }
    }

    // The format with the arguments given so far. Callers read it; a change made to it is lost with
    // the next arg.
    std::string strText;
    // Number of the next placeholder; 1 after construction.
    unsigned uNextArg = 1;

  private:
    // strText as consecutive segments; only segments of the format are searched for tokens.
    struct SSegment {
        std::string str;
        bool bFromFormat;
    };
    std::vector<SSegment> m_segments;
};

}  // namespace hef

// The value widened to double in the C format "%f" ("1.100000" for 1.1), to pass as a text argument.
std::string hf_FloatToStr(float fValue);
