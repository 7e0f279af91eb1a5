#pragma once
// One node of a parsed JSON document: a name, a kind, the value's text or number and, for objects and
// arrays, the ordered child values held by value. The parser (CParser) fills a tree of these once; the
// readers of the configuration then only query it: look a member up by name, take a member with a
// default text, turn a scalar into text, or walk uKind and vecChildren directly.
//
// Lookups never fail: a missing member yields one shared absent value (JT_Null, empty name, no
// children), which is const and lives until the process exits, so a reference to it stays valid
// however long the caller keeps it. A reference to a real child stays valid while its parent is
// neither changed nor destroyed.
//
// The class is a template on the character type; only CValue<char> is built.

#include "json/STextRange.h"

#include <cstdint>
#include <string>
#include <vector>

namespace json {

// Kinds of a value (CValue::uKind).
enum : unsigned {
    JT_Object = 0,   // children are named members, in the order of the text, duplicates included
    JT_Array = 1,    // children are the elements, named by their index: "0", "1", ...
    JT_Null = 2,     // no value: a fresh value and the shared absent value; the literal null is JT_Literal
    JT_String = 3,   // vecText holds the decoded characters
    JT_Number = 4,   // iiValue and dValue; uNumKind tells which one is exact
    JT_Literal = 5,  // true, false or null, held as written in vecText
};

// How a number was written (CValue::uNumKind).
enum : unsigned {
    JN_Integer = 0,  // iiValue is exact, dValue is iiValue converted
    JN_Double = 1,   // dValue is exact, iiValue is dValue truncated toward zero (saturated)
};

// How a value was written (CValue::uQuote).
enum : unsigned {
    JQ_None = 0,    // objects, arrays, literals, JT_Null
    JQ_Bare = 1,    // numbers, bare identifiers taken as strings, the default of getMember
    JQ_Double = 2,  // a string in double quotes
    JQ_Single = 3,  // a string in single quotes
};

template <typename T>
class CValue {
  public:
    CValue();
    explicit CValue(const T* szName);
    // Copies the whole subtree, name included.
    CValue(const CValue& other);
    // Takes over the other's name, text and children; the other is left an empty JT_Null value.
    CValue(CValue&& other) noexcept;
    // Both forms act as assign(other, false): nothing changes when isReadOnly answers true.
    CValue& operator=(const CValue& other);
    CValue& operator=(CValue&& other) noexcept;
    virtual ~CValue();

    // The name becomes exactly the characters of the range (no terminating NUL is stored).
    virtual void setName(const STextRange& name);
    // Both forms go through the range form above.
    virtual void setName(const std::vector<T>& vecNameIn);
    virtual void setName(const T* szName);
    // A derived value class may answer true to make assign refuse to change it; this one never does.
    virtual bool isReadOnly() const;

    // Copies every field of other (children deeply), the name only when bKeepName is false. Does
    // nothing when isReadOnly answers true.
    void assign(const CValue& other, bool bKeepName);

    // true: JT_Object (JT_Array) with an empty text; the children are kept, the parser calls it on
    // fresh values. false: JT_Null with the children dropped.
    void setObject(bool bOn);
    void setArray(bool bOn);
    // The scalar setters drop the children and the other kind's data, then fill the value.
    void setString(const STextRange& text, unsigned uQuoteIn);
    void setString(const std::vector<T>& vecTextIn, unsigned uQuoteIn);
    // uQuote is left as it is.
    void setLiteral(const std::vector<T>& vecTextIn);
    void setInt64(const int64_t iiValueIn);
    // iiValue is the value truncated toward zero, saturated at the 64-bit limits (0 for NaN).
    void setDouble(const double dValueIn);

    // The first child whose name has exactly these bytes (case matters), whatever this value's kind,
    // or the shared absent value. A null name counts as the empty name.
    const CValue& operator[](const T* szName) const;
    const CValue& findMember(const STextRange& name) const;
    // A copy of the member (its name included) when the lookup finds one whose kind is not JT_Null;
    // otherwise a JT_String with an empty name, the default text (null counts as empty) and uQuote
    // JQ_Bare. A member holding the literal null is found: the result is that literal.
    CValue getMember(const T* szName, const T* szDefault) const;
    // Integers as plain decimal digits with a leading '-' when negative; doubles as the C format "%f"
    // writes them in the C locale, whatever locale the process runs in; every other kind: vecText up
    // to its first NUL character.
    std::string asString() const;
    // Characters before the NUL; 0 for a null pointer.
    static unsigned textLength(const T* szText);

    // A debugging aid, off unless switched on: while on, every construction and destruction changes
    // the live-value count and prints "CValue<T> %d\n" or "~CValue<T> %d\n" with it to standard output.
    static void setTrace(bool bOn);
    static int liveCount();

    std::vector<T> vecName;
    std::vector<T> vecText;
    int64_t iiValue;
    double dValue;
    std::vector<CValue> vecChildren;
    unsigned uKind;
    unsigned uNumKind;
    unsigned uQuote;

  private:
    void init();
    void clearScalar();
    // setObject and setArray for the given container kind.
    void setContainer(unsigned uContainerKind, bool bOn);
    static const CValue& absent();

    static bool s_bTrace;
    static int s_iLiveCount;
};

extern template class CValue<char>;

}  // namespace json
