/*
 * Widget helpers. One finds a child widget by object name, optionally searching the whole subtree.
 * Others copy a source widget's background colour onto read-only line edits through their palette
 * and onto read-only text edits through a style sheet, walking the child tree recursively. The
 * last removes and deletes all of a widget's actions.
 */
#include "desktop/WidgetHelpers.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPalette>
#include <QTextEdit>
#include <QWidget>

namespace {

QColor backgroundColour(const QWidget* pSource) {
    // Takes the brush of the source's background role in its current colour group, so the colour
    // can depend on whether the source is active.
    return pSource->palette().brush(QPalette::Current, pSource->backgroundRole()).color();
}

}  // namespace

QWidget* qthlpr_FindChildWidget(QObject* pParent, const QString& name, int nFlags) {
    if (pParent == nullptr) return nullptr;
    // The search is depth-first in child-list order: each child is tested before its subtree, and
    // the first match wins; children that are not widgets are not searched below.
    for (QObject* pChild : pParent->children()) {
        QWidget* pWidget = qobject_cast<QWidget*>(pChild);
        if (pWidget == nullptr) continue;
        if (pWidget->objectName() == name) return pWidget;
        if ((nFlags & 1) != 0) {
            if (QWidget* pFound = qthlpr_FindChildWidget(pWidget, name, nFlags)) return pFound;
        }
    }
    return nullptr;
}

void qthlpr_SetLineEditBackground(QLineEdit* pTarget, QWidget* pSource) {
    if (pTarget == nullptr || pSource == nullptr) return;
    QPalette palette = pTarget->palette();
    // Setting the brush for all groups keeps the colour when the field is inactive or disabled.
    palette.setBrush(QPalette::All, pTarget->backgroundRole(),
                     QBrush(backgroundColour(pSource), Qt::SolidPattern));
    pTarget->setPalette(palette);
}

void qthlpr_SetTextEditBackground(QTextEdit* pTarget, QWidget* pSource) {
    if (pTarget == nullptr || pSource == nullptr) return;
    const QColor colour = backgroundColour(pSource);
    // Text edits get a style sheet instead, which replaces any style sheet the widget had.
    pTarget->setStyleSheet(QString("QTextEdit { background-color: rgb(%1, %2, %3); }")
                               .arg(colour.red())
                               .arg(colour.green())
                               .arg(colour.blue()));
}

void qthlpr_ColourReadOnlyChildren(QWidget* pParent, QWidget* pSource) {
    if (pParent == nullptr || pSource == nullptr) return;
    // The walk runs over a copy of the child list, so whatever restyling a field does to the
    // object tree cannot disturb it.
    const QObjectList children = pParent->children();
    for (QObject* pChild : children) {
        QLineEdit* pLineEdit = qobject_cast<QLineEdit*>(pChild);
        if (pLineEdit != nullptr && pLineEdit->isReadOnly()) qthlpr_SetLineEditBackground(pLineEdit, pSource);
        QTextEdit* pTextEdit = qobject_cast<QTextEdit*>(pChild);
        if (pTextEdit != nullptr && pTextEdit->isReadOnly()) qthlpr_SetTextEditBackground(pTextEdit, pSource);
        QWidget* pWidget = qobject_cast<QWidget*>(pChild);
        // Every widget with children is walked, whether or not it was coloured itself.
        if (pWidget != nullptr && !pWidget->children().isEmpty())
            qthlpr_ColourReadOnlyChildren(pWidget, pSource);
    }
}

void qthlpr_DeleteActions(QWidget* pWidget) {
    if (pWidget == nullptr) return;
    const QList<QAction*> actions = pWidget->actions();
    for (QAction* pAction : actions) {
        // Each action is taken off the widget before it is deleted, whatever object owns it.
        pWidget->removeAction(pAction);
        delete pAction;
    }
}
