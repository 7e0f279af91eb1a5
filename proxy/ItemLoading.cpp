#include "proxy/ItemLoading.h"

#include "foundation/HfStr.h"
#include "proxy/CConditionPsthr.h"
#include "proxy/CSrchReplPsthr.h"

#include <climits>
#include <cstdio>

namespace {

constexpr const char* kAbsent = "<NF>";

std::string keyText(const json::CValue<char>& item, const char* szKey, const char* szDefault) {
    return item.getMember(szKey, szDefault).asString();
}

bool containsNoCase(const std::string& strText, const char* szName) {
    return hf_StrFindN(strText.data(), static_cast<unsigned>(strText.size()), szName,
                       static_cast<unsigned>(std::char_traits<char>::length(szName)), true) != nullptr;
}

// The item of one list value as its type asks for it, or null after printing why it was left out.
std::unique_ptr<IItemPassthru> buildItemOfType(const json::CValue<char>& value, unsigned uNumber) {
    const std::string strType = keyText(value, "eType", "");
    if (strType.empty() || strType == "ET_SearchReplace") {
        const std::string strSearch = keyText(value, "szSearch", kAbsent);
        const std::string strReplace = keyText(value, "szReplace", kAbsent);
        if (strSearch.empty()) {
            std::printf("WARNING: empty search pattern specified (szSearch), item:%u.\n", uNumber);
            return nullptr;
        }
        if (strSearch == kAbsent) {
            std::printf("WARNING: no search pattern specified (szSearch), item:%u.\n", uNumber);
            return nullptr;
        }
        if (strReplace == kAbsent) {
            std::printf("WARNING: no replace pattern specified (szReplace), item:%u.\n", uNumber);
            return nullptr;
        }
        auto pItem = std::make_unique<CSrchReplPsthr>(strSearch, strReplace);
        if (!pItem->isValid()) {
            std::printf("WARNING: search-replace item couldn't be created, item:%u.\n", uNumber);
            return nullptr;
        }
        return pItem;
    }
    if (strType == "ET_Condition") {
        const std::string strSearch = keyText(value, "szSearch", kAbsent);
        if (strSearch == kAbsent) {
            std::printf("WARNING: no regex pattern specified (szSearch), item:%u.\n", uNumber);
            return nullptr;
        }
        return std::make_unique<CConditionPsthr>(strSearch);
    }
    // A known type that this program does not carry out: accepted without a word.
    if (strType == "ET_SrReplaceHTMLElement") return nullptr;
    std::printf("WARNING: unknown item type, item:%u, eType:'%s'.\n", uNumber, strType.c_str());
    return nullptr;
}

// The item of one list value, or null after printing why it was left out: also an item whose regular
// expression does not compile, which could never match.
std::unique_ptr<IItemPassthru> buildItem(const json::CValue<char>& value, unsigned uNumber) {
    std::unique_ptr<IItemPassthru> pItem = buildItemOfType(value, uNumber);
    if (!pItem) return nullptr;
    std::string strMessage;
    unsigned uOffset = 0;
    if (!Redn_CheckPattern(pItem->strPattern.c_str(), 0, &strMessage, &uOffset)) {
        std::printf(
            "WARNING: regular expression does not compile (szSearch), item:%u, at offset %u of '%s': %s.\n",
            uNumber, uOffset, pItem->strPattern.c_str(), strMessage.c_str());
        return nullptr;
    }
    return pItem;
}

}  // namespace

void parseItems(const json::CValue<char>& list, std::vector<std::unique_ptr<IItemPassthru>>* pvecItems) {
    unsigned uNumber = 0;
    for (const json::CValue<char>& value : list.vecChildren) {
        ++uNumber;
        std::unique_ptr<IItemPassthru> pItem = buildItem(value, uNumber);
        if (!pItem) continue;
        pItem->uFlags = parseSearchIn(keyText(value, "szSearchIn", ""));
        pItem->nLimit = parseReplaceLimit(keyText(value, "uReplaceLimit", kAbsent));
        // A member never has the kind of the shared absent value, so JT_Null means "no such member".
        const json::CValue<char>& children = value["items"];
        if (children.uKind != json::JT_Null) parseItems(children, &pItem->vecChildren);
        pvecItems->push_back(std::move(pItem));
    }
}

unsigned parseSearchIn(const std::string& strSearchIn) {
    if (strSearchIn.empty()) return ESF_Content;
    unsigned uFlags = 0;
    if (containsNoCase(strSearchIn, "ESF_Headers")) uFlags |= ESF_Headers;
    if (containsNoCase(strSearchIn, "ESF_Content")) uFlags |= ESF_Content;
    if (containsNoCase(strSearchIn, "ESF_OriginalURL")) uFlags |= ESF_OriginalURL;
    return uFlags;
}

int parseReplaceLimit(const std::string& strLimit) {
    if (strLimit == kAbsent || strLimit == "unlimited") return -1;
    size_t i = 0;
    while (i < strLimit.size() && (strLimit[i] == ' ' || (strLimit[i] >= '\t' && strLimit[i] <= '\r'))) ++i;
    if (i < strLimit.size() && (strLimit[i] == '+' || strLimit[i] == '-')) ++i;
    // The sign does not matter: the absolute value is taken, which for INT_MIN would not fit an int.
    long long llValue = 0;
    for (; i < strLimit.size() && strLimit[i] >= '0' && strLimit[i] <= '9'; ++i) {
        llValue = llValue * 10 + (strLimit[i] - '0');
        if (llValue > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(llValue);
}
