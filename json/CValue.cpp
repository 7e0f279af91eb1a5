/*
 * Implements CValue<char>. Every constructor runs init, which puts the scalar fields into the
 * fresh JT_Null state and, while tracing is on, counts the value. Copies go through assign; moves
 * take the source's vectors and reset it to an empty JT_Null. Setters clear the data of the other
 * kinds before filling their own. Lookups compare name bytes child by child and fall back to one
 * static absent value.
 */
#include "json/CValue.h"

#include "foundation/HfNumConv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace json {

// Each instantiation has its own trace flag and counter; tracing starts off.
template <typename T>
bool CValue<T>::s_bTrace = false;
template <typename T>
int CValue<T>::s_iLiveCount = 0;

template <typename T>
CValue<T>::CValue() {
    init();
}

template <typename T>
CValue<T>::CValue(const T* szName) {
    // A null szName leaves the name empty; the other members are set up by init afterwards.
    if (szName != nullptr) vecName.assign(szName, szName + textLength(szName));
    init();
}

template <typename T>
CValue<T>::CValue(const CValue& other) {
    // Inside a constructor, isReadOnly resolves to this class's version, which answers false, so
    // assign always copies here.
    init();
    assign(other, false);
}

template <typename T>
CValue<T>::CValue(CValue&& other) noexcept
    : vecName(std::move(other.vecName)),
      vecText(std::move(other.vecText)),
      vecChildren(std::move(other.vecChildren)) {
    // init is called after the vectors have been taken, so only the scalars are reset, and then
    // they are overwritten from other.
    init();
    iiValue = other.iiValue;
    dValue = other.dValue;
    uKind = other.uKind;
    uNumKind = other.uNumKind;
    uQuote = other.uQuote;
    // The standard leaves a moved-from vector valid but unspecified, so clearing makes the
    // source's emptiness certain.
    other.vecName.clear();
    other.vecText.clear();
    other.vecChildren.clear();
    other.clearScalar();
    other.uKind = JT_Null;
}

template <typename T>
CValue<T>& CValue<T>::operator=(const CValue& other) {
    if (this != &other) assign(other, false);
    return *this;
}

template <typename T>
CValue<T>& CValue<T>::operator=(CValue&& other) noexcept {
    // Like assign, a read-only target is left unchanged, and then the source is not emptied
    // either.
    if (this == &other || isReadOnly()) return *this;
    vecName = std::move(other.vecName);
    vecText = std::move(other.vecText);
    vecChildren = std::move(other.vecChildren);
    iiValue = other.iiValue;
    dValue = other.dValue;
    uKind = other.uKind;
    uNumKind = other.uNumKind;
    uQuote = other.uQuote;
    other.vecName.clear();
    other.vecText.clear();
    other.vecChildren.clear();
    other.clearScalar();
    other.uKind = JT_Null;
    return *this;
}

template <typename T>
CValue<T>::~CValue() {
    if (s_bTrace) std::printf("~CValue<T> %d\n", --s_iLiveCount);
}

template <typename T>
void CValue<T>::init() {
    iiValue = 0;
    dValue = 0;
    uKind = JT_Null;
    uNumKind = JN_Integer;
    uQuote = JQ_None;
    if (s_bTrace) std::printf("CValue<T> %d\n", ++s_iLiveCount);
}

template <typename T>
void CValue<T>::clearScalar() {
    iiValue = 0;
    dValue = 0;
    uNumKind = JN_Integer;
}

template <typename T>
void CValue<T>::setName(const STextRange& name) {
    // A zero length never reads pszText, so a null pointer with length 0, as an empty vector or a
    // null C string gives, only clears the name.
    if (name.uLength == 0) {
        vecName.clear();
        return;
    }
    vecName.assign(name.pszText, name.pszText + name.uLength);
}

template <typename T>
void CValue<T>::setName(const std::vector<T>& vecNameIn) {
    setName(STextRange(vecNameIn.data(), static_cast<unsigned>(vecNameIn.size())));
}

template <typename T>
void CValue<T>::setName(const T* szName) {
    setName(STextRange(szName, textLength(szName)));
}

template <typename T>
bool CValue<T>::isReadOnly() const {
    return false;
}

template <typename T>
void CValue<T>::assign(const CValue& other, bool bKeepName) {
    // assign makes a virtual call to isReadOnly, so a derived class's answer applies here.
    if (isReadOnly() || this == &other) return;
    if (!bKeepName) vecName = other.vecName;
    vecText = other.vecText;
    // Children are held by value, so this copies the whole subtree.
    vecChildren = other.vecChildren;
    uKind = other.uKind;
    uNumKind = other.uNumKind;
    uQuote = other.uQuote;
    iiValue = other.iiValue;
    dValue = other.dValue;
}

template <typename T>
void CValue<T>::setObject(bool bOn) {
    setContainer(JT_Object, bOn);
}

template <typename T>
void CValue<T>::setArray(bool bOn) {
    setContainer(JT_Array, bOn);
}

// Switching on keeps the children and scalars. Switching off drops the children but leaves
// vecText.
template <typename T>
void CValue<T>::setContainer(unsigned uContainerKind, bool bOn) {
    if (bOn) {
        uKind = uContainerKind;
        vecText.clear();
    } else {
        uKind = JT_Null;
        vecChildren.clear();
    }
}

template <typename T>
void CValue<T>::setString(const STextRange& text, unsigned uQuoteIn) {
    vecChildren.clear();
    clearScalar();
    // Skips reading pszText for an empty range.
    if (text.uLength == 0)
        vecText.clear();
    else
        vecText.assign(text.pszText, text.pszText + text.uLength);
    uKind = JT_String;
    uQuote = uQuoteIn;
}

template <typename T>
void CValue<T>::setString(const std::vector<T>& vecTextIn, unsigned uQuoteIn) {
    vecChildren.clear();
    clearScalar();
    vecText = vecTextIn;
    uKind = JT_String;
    uQuote = uQuoteIn;
}

template <typename T>
void CValue<T>::setLiteral(const std::vector<T>& vecTextIn) {
    vecChildren.clear();
    clearScalar();
    vecText = vecTextIn;
    uKind = JT_Literal;
}

template <typename T>
void CValue<T>::setInt64(const int64_t iiValueIn) {
    vecChildren.clear();
    vecText.clear();
    uKind = JT_Number;
    uNumKind = JN_Integer;
    iiValue = iiValueIn;
    // Above 2^53 the double is the nearest representable value, not the exact integer.
    dValue = static_cast<double>(iiValueIn);
}

template <typename T>
void CValue<T>::setDouble(const double dValueIn) {
    vecChildren.clear();
    vecText.clear();
    uKind = JT_Number;
    uNumKind = JN_Double;
    dValue = dValueIn;
    // Converting a double outside the 64-bit range is undefined; 2^63 is exact as a double.
    constexpr double dTwo63 = 9223372036854775808.0;
    // For example, 1e19 gives INT64_MAX, -3.7 gives -3, and -2^63 falls into the INT64_MIN branch,
    // which is its exact value.
    if (std::isnan(dValueIn))
        iiValue = 0;
    else if (dValueIn >= dTwo63)
        iiValue = INT64_MAX;
    else if (dValueIn <= -dTwo63)
        iiValue = INT64_MIN;
    else
        iiValue = static_cast<int64_t>(dValueIn);
}

template <typename T>
const CValue<T>& CValue<T>::absent() {
    // Constructed on first use; the language makes that first initialization safe across threads.
    static const CValue s_absent;
    return s_absent;
}

template <typename T>
const CValue<T>& CValue<T>::operator[](const T* szName) const {
    return findMember(STextRange(szName, textLength(szName)));
}

template <typename T>
const CValue<T>& CValue<T>::findMember(const STextRange& name) const {
    for (const CValue& child : vecChildren) {
        // A length mismatch skips the child at once. The byte comparison is skipped for the empty
        // name, whose data pointer may be null. With duplicate names, the first in text order
        // wins.
        if (child.vecName.size() != name.uLength) continue;
        if (name.uLength == 0 || std::memcmp(child.vecName.data(), name.pszText, name.uLength) == 0)
            return child;
    }
    return absent();
}

template <typename T>
CValue<T> CValue<T>::getMember(const T* szName, const T* szDefault) const {
    const CValue& found = (*this)[szName];
    // Both the absent result and a member still in the JT_Null state fall through to the default.
    if (found.uKind != JT_Null) return found;
    CValue dflt;
    dflt.setString(STextRange(szDefault, textLength(szDefault)), JQ_Bare);
    return dflt;
}

template <typename T>
std::string CValue<T>::asString() const {
    if (uKind == JT_Number && uNumKind == JN_Integer) {
        char szDigits[32];
        hf_S64ToAscii(iiValue, szDigits, "", 10, 3);
        return szDigits;
    }
    if (uKind == JT_Number) {
        // Fixed notation with six decimals is what "%f" gives; to_chars never looks at the locale.
        // The widest finite double needs 309 integer digits.
        char szDigits[400];
        // A negative sign, 309 digits, the point and 6 decimals come to 317 characters, which fits
        // in 400.
        const std::to_chars_result res =
            std::to_chars(szDigits, szDigits + sizeof(szDigits), dValue, std::chars_format::fixed, 6);
        // to_chars writes no NUL, so the string is built from the range it reports.
        return std::string(szDigits, res.ptr);
    }
    std::string strText;
    for (T ch : vecText) {
        if (ch == 0) break;
        strText.push_back(static_cast<char>(ch));
    }
    return strText;
}

template <typename T>
unsigned CValue<T>::textLength(const T* szText) {
    unsigned uLength = 0;
    if (szText != nullptr)
        while (szText[uLength] != 0) ++uLength;
    return uLength;
}

template <typename T>
void CValue<T>::setTrace(bool bOn) {
    s_bTrace = bOn;
}

template <typename T>
int CValue<T>::liveCount() {
    return s_iLiveCount;
}

// This explicit instantiation backs the extern template declaration in the header.
template class CValue<char>;

}  // namespace json
