/*
 * Implements the desktop backend on Qt Widgets. The constructor installs a message handler and
 * then makes the QApplication. showNotifyIcon keeps one SIcon for each window and id pair, and
 * that icon's tray activations are turned into mouse messages posted to the window. Menus are
 * built recursively from the entries and run modally. Message boxes map the Windows-style type
 * bits onto QMessageBox icons and buttons, then map the clicked button back to an ID answer. The
 * icons live in SImpl and are cleared before the QApplication goes, and the destructor keeps that
 * order.
 */
#include "platform/CQtUiBackend.h"
#include "platform/ConsoleStreams.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>

#include <algorithm>
#include <vector>

namespace {

// Qt's messages (warnings and the like, from any thread) in the form Qt's default handler gives them
// on standard error, written after what standard output holds, as every writer of standard error here.
void writeQtMessage(QtMsgType eType, const QMessageLogContext& context, const QString& strMessage) {
    // Formatted as the default handler would, so a message pattern set for the process applies
    // here too.
    const QString strLine = qFormatLogMessage(eType, context, strMessage);
    if (strLine.isNull()) return;  // a message pattern (QT_MESSAGE_PATTERN) may leave a message out
    // Converted to the local 8-bit encoding for the char-based console writer; the added newline
    // completes the line.
    ConsoleErrorPrintf("%s\n", strLine.toLocal8Bit().constData());
}

// QApplication keeps references to these for its whole life.
int g_nArgc = 1;
// A writable array rather than a literal, because QApplication takes char** and a string literal
// is const.
char g_szArg0[] = "vorn-proxy";
// argv ends with a null pointer; g_nArgc counts only the program name before it.
char* g_apszArgv[] = {g_szArg0, nullptr};

// One shown icon, found by its window and id. Activations are posted to that window as
// uCallbackMessage. It is held by unique_ptr so its address stays fixed for the activated handler
// that captures it.
struct SIcon {
    HWND hWnd;
    UINT uId;
    UINT uCallbackMessage;
    std::unique_ptr<QSystemTrayIcon> pTray;
};

// PNG bytes are decoded. When the kind is not PNG, or decoding fails, a standard style icon is
// used instead: the computer icon for Application and the question icon for any other kind. For
// example, a Png image with broken bytes gives SP_MessageBoxQuestion.
QIcon makeIcon(const UiIconImage& image) {
    if (image.eKind == UiIconImage::Kind::Png) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.vecPng.data(), static_cast<uint>(image.vecPng.size()), "PNG")) return QIcon(pixmap);
    }
    const QStyle::StandardPixmap ePixmap =
        image.eKind == UiIconImage::Kind::Application ? QStyle::SP_ComputerIcon : QStyle::SP_MessageBoxQuestion;
    return QApplication::style()->standardIcon(ePixmap);
}

// Recursive: a popup becomes a submenu filled from its own entries. A string becomes an action
// carrying its command id as data, which trackPopupMenu reads back. Only a checked entry is made
// checkable, so an unchecked one shows no check mark.
void fillMenu(QMenu* pMenu, const std::vector<UiMenuEntry>& vecEntries) {
    for (const UiMenuEntry& entry : vecEntries) {
        switch (entry.eKind) {
            case UiMenuEntry::Kind::Separator:
                pMenu->addSeparator();
                break;
            case UiMenuEntry::Kind::Popup: {
                QMenu* pSub = pMenu->addMenu(QString::fromLocal8Bit(entry.strText.c_str()));
                pSub->setEnabled(entry.bEnabled);
                fillMenu(pSub, entry.vecSubmenu);
                break;
            }
            case UiMenuEntry::Kind::String: {
                QAction* pAction = pMenu->addAction(QString::fromLocal8Bit(entry.strText.c_str()));
                // trackPopupMenu reads this id back through data().toUInt().
                pAction->setData(entry.uCmdId);
                pAction->setEnabled(entry.bEnabled);
                if (entry.bChecked) {
                    pAction->setCheckable(true);
                    pAction->setChecked(true);
                }
                break;
            }
        }
    }
}

// Maps a tray activation to the mouse message the icon's window expects. Any other reason gives 0,
// which the activation handler does not post.
UINT mouseMessageOf(QSystemTrayIcon::ActivationReason eReason) {
    switch (eReason) {
        case QSystemTrayIcon::Context:
            return WM_RBUTTONDOWN;
        case QSystemTrayIcon::Trigger:
            return WM_LBUTTONDOWN;
        case QSystemTrayIcon::MiddleClick:
            return WM_MBUTTONDOWN;
        case QSystemTrayIcon::DoubleClick:
            return WM_LBUTTONDBLCLK;
        default:
            return 0;
    }
}

}  // namespace

struct CQtUiBackend::SImpl {
    std::unique_ptr<QApplication> pApp;
    std::vector<std::unique_ptr<SIcon>> icons;

    // Linear search; it gives end() when no icon has that window and id pair.
    std::vector<std::unique_ptr<SIcon>>::iterator find(HWND hWnd, UINT uId) {
        return std::find_if(icons.begin(), icons.end(),
                            [&](const std::unique_ptr<SIcon>& p) { return p->hWnd == hWnd && p->uId == uId; });
    }
};

CQtUiBackend::CQtUiBackend() : pImpl(std::make_unique<SImpl>()) {
    // Before the QApplication, whose making may already have something to say.
    qInstallMessageHandler(writeQtMessage);
    pImpl->pApp = std::make_unique<QApplication>(g_nArgc, g_apszArgv);
    // The program has no main window; closing a box must not end anything.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The tray icons go first, while the QApplication they were made under still exists.
CQtUiBackend::~CQtUiBackend() {
    pImpl->icons.clear();
    pImpl->pApp.reset();
}

bool CQtUiBackend::trayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Does not wait: it handles only the events already queued.
void CQtUiBackend::processPendingEvents() { QCoreApplication::processEvents(); }

bool CQtUiBackend::showNotifyIcon(HWND hWnd, UINT uId, UINT uCallbackMessage, const UiIconImage& image,
                                  const std::string& strTip) {
    // An unknown pair gets a new SIcon and tray icon. A known pair only takes the new callback
    // message. In both cases the image and tip are replaced and the icon is shown.
    auto it = pImpl->find(hWnd, uId);
    SIcon* pIcon = nullptr;
    if (it == pImpl->icons.end()) {
        pImpl->icons.push_back(std::make_unique<SIcon>(SIcon{hWnd, uId, uCallbackMessage, nullptr}));
        pIcon = pImpl->icons.back().get();
        pIcon->pTray = std::make_unique<QSystemTrayIcon>();
        // The lambda has no context object, so the connection ends with the tray icon when the
        // entry is erased, and the captured SIcon pointer is never used after that.
        QObject::connect(pIcon->pTray.get(), &QSystemTrayIcon::activated,
                         [pIcon](QSystemTrayIcon::ActivationReason eReason) {
                             const UINT uMouse = mouseMessageOf(eReason);
                             // A 0 callback message posts nothing. The icon id goes in wParam and
                             // the mouse message in lParam.
                             if (uMouse && pIcon->uCallbackMessage)
                                 PostMessageA(pIcon->hWnd, pIcon->uCallbackMessage, pIcon->uId, static_cast<LPARAM>(uMouse));
                         });
    } else {
        pIcon = it->get();
        // hWnd and uId are the key and stay as they are.
        pIcon->uCallbackMessage = uCallbackMessage;
    }
    pIcon->pTray->setIcon(makeIcon(image));
    pIcon->pTray->setToolTip(QString::fromLocal8Bit(strTip.c_str()));
    pIcon->pTray->show();
    QCoreApplication::processEvents();
    // Reports success even when the display has no notification area; trayAvailable is the way to
    // ask.
    return true;
}

bool CQtUiBackend::removeNotifyIcon(HWND hWnd, UINT uId) {
    auto it = pImpl->find(hWnd, uId);
    // An icon never shown, or already removed, gives false.
    if (it == pImpl->icons.end()) return false;
    (*it)->pTray->hide();
    pImpl->icons.erase(it);
    QCoreApplication::processEvents();
    return true;
}

// exec blocks until the user chooses or dismisses. A dismissal gives a null action and so a chosen
// id of 0, and an action without data also reads as 0. The result is true either way, and x and y
// are global screen coordinates.
bool CQtUiBackend::trackPopupMenu(const std::vector<UiMenuEntry>& vecEntries, int x, int y, UINT* puChosen) {
    QMenu menu;
    fillMenu(&menu, vecEntries);
    QAction* pChosen = menu.exec(QPoint(x, y));
    *puChosen = pChosen ? pChosen->data().toUInt() : 0;
    return true;
}

int CQtUiBackend::messageBox(const std::string& strText, const std::string& strCaption, UINT uType) {
    QMessageBox box;
    box.setWindowTitle(QString::fromLocal8Bit(strCaption.c_str()));
    box.setText(QString::fromLocal8Bit(strText.c_str()));
    // The high nibble of uType picks the icon and the low nibble picks the buttons. An unknown
    // value gives no icon or a lone OK, respectively.
    switch (uType & 0xF0u) {
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case 0x10u:
            box.setIcon(QMessageBox::Critical);
            break;
        case 0x30u:
            box.setIcon(QMessageBox::Warning);
            break;
        case 0x40u:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    switch (uType & 0x0Fu) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    box.exec();
    // clickedButton is null when the box was closed without a button. That case and Cancel both
    // fall to the default below. For example, a box of an unknown button kind shows only OK:
    // clicking it gives IDOK, and closing it gives IDCANCEL.
    QAbstractButton* pClicked = box.clickedButton();
    switch (pClicked ? box.standardButton(pClicked) : QMessageBox::NoButton) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return (uType & 0x0Fu) == MB_OK ? IDOK : IDCANCEL;
    }
}

// Reports Qt's global cursor position; it never fails.
bool CQtUiBackend::cursorPos(POINT* pPoint) {
    const QPoint pt = QCursor::pos();
    *pPoint = POINT{pt.x(), pt.y()};
    return true;
}
