/*
 * Implements the scripted test user. Steps, parsed from scripts or added one at a time, sit in a
 * queue. processPendingEvents, trackPopupMenu and messageBox each consume steps from its front.
 * Shown icons, the last menu and every user action are kept for the test to inspect. A step is
 * taken only by the call that matches its kind, so a step of another kind at the front holds back
 * all those behind it until its own call comes.
 */
#include "platform/CScriptedUiBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Removes spaces, tabs and line ends at both ends; all-blank input gives an empty string.
std::string trimmed(const std::string& str) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0;
    std::size_t e = str.size();
    while (b < e && isBlank(str[b])) ++b;
    while (e > b && isBlank(str[e - 1])) --e;
    return str.substr(b, e - b);
}

// The first entry with the text, depth first; null when none has it.
const UiMenuEntry* findEntry(const std::vector<UiMenuEntry>& vecEntries, const std::string& strText) {
    for (const UiMenuEntry& entry : vecEntries) {
        if (entry.eKind == UiMenuEntry::Kind::String && entry.strText == strText) return &entry;
        // A popup's own text is never matched. Its submenu is searched before later siblings, so
        // an entry in an earlier popup wins over a later one with the same text.
        if (entry.eKind == UiMenuEntry::Kind::Popup) {
            if (const UiMenuEntry* pFound = findEntry(entry.vecSubmenu, strText)) return pFound;
        }
    }
    return nullptr;
}

}  // namespace

CScriptedUiBackend::~CScriptedUiBackend() {
    if (pLog) std::fclose(pLog);
}

bool CScriptedUiBackend::appendScript(const std::string& strScript, std::string* pstrError) {
    // Steps are parsed into this local queue and appended only when all of them parsed, so a bad
    // step leaves the queue as it was.
    std::deque<SStep> parsed;
    std::size_t pos = 0;
    // The <= reads a last step that has no ';' after it. For "a;", the pieces are "a" and then an
    // empty piece, which is skipped, and pos 3 ends the loop.
    while (pos <= strScript.size()) {
        std::size_t end = strScript.find(';', pos);
        if (end == std::string::npos) end = strScript.size();
        const std::string strStep = trimmed(strScript.substr(pos, end - pos));
        pos = end + 1;
        if (strStep.empty()) continue;
        SStep step = makeStep(SStep::Kind::Click);
        if (strStep == "rclick" || strStep == "mclick" || strStep == "lclick") {
            // The first letter picks the button.
            step.uMouseMessage = strStep[0] == 'r' ? WM_RBUTTONDOWN : strStep[0] == 'm' ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        } else if (strStep.rfind("menu:", 0) == 0) {
            step.eKind = SStep::Kind::Menu;
            // "menu:" with nothing after it gives empty text, which trackPopupMenu treats as a
            // dismissal.
            step.strText = trimmed(strStep.substr(5));
        } else if (strStep == "box:ok" || strStep == "box:cancel" || strStep == "box:yes" || strStep == "box:no") {
            step.eKind = SStep::Kind::Box;
            const std::string strAnswer = strStep.substr(4);
            step.nValue = strAnswer == "ok" ? IDOK : strAnswer == "cancel" ? IDCANCEL : strAnswer == "yes" ? IDYES : IDNO;
        } else if (strStep.rfind("wait:", 0) == 0) {
            step.eKind = SStep::Kind::Wait;
            const std::string strCount = strStep.substr(5);
            char* pEnd = nullptr;
            // errno is cleared so that only a range error from this strtol is seen. For example,
            // "wait:3x" stops at 'x', so *pEnd is not the end and the step is refused.
            errno = 0;
            const long n = std::strtol(strCount.c_str(), &pEnd, 10);
            if (strCount.empty() || *pEnd != '\0' || errno != 0 || n < 0 || n > 1000000) {
                if (pstrError) *pstrError = strStep;
                return false;
            }
            // The range check keeps n within int.
            step.nValue = static_cast<int>(n);
        } else {
            if (pstrError) *pstrError = strStep;
            return false;
        }
        parsed.push_back(std::move(step));
    }
    steps.insert(steps.end(), parsed.begin(), parsed.end());
    return true;
}

void CScriptedUiBackend::clickIcon(UINT uMouseMessage) {
    SStep step = makeStep(SStep::Kind::Click);
    step.uMouseMessage = uMouseMessage;
    steps.push_back(step);
}

void CScriptedUiBackend::chooseOnMenu(const std::string& strEntryText) {
    SStep step = makeStep(SStep::Kind::Menu);
    step.strText = strEntryText;
    steps.push_back(step);
}

void CScriptedUiBackend::answerBox(int nAnswer) {
    SStep step = makeStep(SStep::Kind::Box);
    step.nValue = nAnswer;
    steps.push_back(step);
}

// A negative count is not refused here; processPendingEvents drops such a step at once, like a
// zero one.
void CScriptedUiBackend::waitDeliveries(int nCount) {
    SStep step = makeStep(SStep::Kind::Wait);
    step.nValue = nCount;
    steps.push_back(step);
}

bool CScriptedUiBackend::setLogFile(const std::string& strPath) {
    // Any earlier log is closed first. When the open fails, pLog stays null and only vecCalls
    // keeps the record.
    if (pLog) std::fclose(pLog);
    pLog = std::fopen(strPath.c_str(), "a");
    return pLog != nullptr;
}

void CScriptedUiBackend::recordCall(const std::string& strCall) {
    vecCalls.push_back(strCall);
    if (pLog) {
        std::fprintf(pLog, "%s\n", strCall.c_str());
        // Flushed after every line so the file holds each call made so far.
        std::fflush(pLog);
    }
}

// A wait step at the front uses up this delivery by counting down. Once it is at zero, it is
// dropped and the next step is looked at in the same delivery. For example, with wait:2 before a
// click, deliveries 1 and 2 count 2 to 1 to 0, and delivery 3 drops the wait and posts the click.
void CScriptedUiBackend::processPendingEvents() {
    while (!steps.empty() && steps.front().eKind == SStep::Kind::Wait) {
        if (steps.front().nValue > 0) {
            --steps.front().nValue;
            return;
        }
        steps.pop_front();
    }
    // A click stays queued, not dropped, while no icon is shown.
    if (steps.empty() || steps.front().eKind != SStep::Kind::Click || vecIcons.empty()) return;
    const SShownIcon icon = vecIcons.front();
    const UINT uMouse = steps.front().uMouseMessage;
    steps.pop_front();
    recordCall("user clicks icon mouse=" + std::to_string(uMouse));
    PostMessageA(icon.hWnd, icon.uCallbackMessage, icon.uId, static_cast<LPARAM>(uMouse));
}

// A known pair is replaced in place, so the first shown icon, which gets the clicks, stays first.
// New icons go at the end. The result is always true.
bool CScriptedUiBackend::showNotifyIcon(HWND hWnd, UINT uId, UINT uCallbackMessage, const UiIconImage& image,
                                        const std::string& strTip) {
    auto it = std::find_if(vecIcons.begin(), vecIcons.end(),
                           [&](const SShownIcon& i) { return i.hWnd == hWnd && i.uId == uId; });
    if (it == vecIcons.end()) {
        vecIcons.push_back(SShownIcon{hWnd, uId, uCallbackMessage, image, strTip});
    } else {
        *it = SShownIcon{hWnd, uId, uCallbackMessage, image, strTip};
    }
    return true;
}

bool CScriptedUiBackend::removeNotifyIcon(HWND hWnd, UINT uId) {
    auto it = std::find_if(vecIcons.begin(), vecIcons.end(),
                           [&](const SShownIcon& i) { return i.hWnd == hWnd && i.uId == uId; });
    if (it == vecIcons.end()) return false;
    vecIcons.erase(it);
    return true;
}

bool CScriptedUiBackend::trackPopupMenu(const std::vector<UiMenuEntry>& vecEntries, int, int, UINT* puChosen) {
    // The menu is counted and copied before any step is looked at, so a dismissed menu is recorded
    // too. A chosen id of 0 means dismissed.
    ++nMenusOpened;
    vecLastMenu = vecEntries;
    *puChosen = 0;
    if (steps.empty() || steps.front().eKind != SStep::Kind::Menu) {
        recordCall("user dismisses menu");
        return true;
    }
    const std::string strText = steps.front().strText;
    steps.pop_front();
    // An empty text, a missing entry or a disabled entry leave the id at 0, and the record then
    // says "not available".
    const UiMenuEntry* pEntry = strText.empty() ? nullptr : findEntry(vecEntries, strText);
    if (pEntry && pEntry->bEnabled) *puChosen = pEntry->uCmdId;
    recordCall("user chooses menu entry=" + strText + (*puChosen ? "" : " (not available)"));
    return true;
}

// Ignores text, caption and type. A box step at the front gives its answer unchecked against the
// box's buttons; otherwise the answer is IDCANCEL.
int CScriptedUiBackend::messageBox(const std::string&, const std::string&, UINT) {
    int nAnswer = IDCANCEL;
    if (!steps.empty() && steps.front().eKind == SStep::Kind::Box) {
        nAnswer = steps.front().nValue;
        steps.pop_front();
    }
    recordCall("user answers box=" + std::to_string(nAnswer));
    return nAnswer;
}

// Gives the point set by setCursor, which is (0, 0) until then.
bool CScriptedUiBackend::cursorPos(POINT* pPoint) {
    *pPoint = ptCursor;
    return true;
}
