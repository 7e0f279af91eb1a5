#pragma once
// Widget helpers: finding a child widget by name, giving read-only text fields the background
// colour of another widget, and removing and deleting a widget's actions. For the GUI thread only;
// nothing here locks. A null widget argument makes a call do nothing (or find nothing).

#include <QString>

class QLineEdit;
class QObject;
class QTextEdit;
class QWidget;

// The first widget below pParent whose object name equals name (case-sensitive). With flags bit 0
// clear only the direct children are examined; with it set the search goes depth first through the
// widgets (each child's own name before its subtree, the subtree before the next sibling). Objects
// that are not widgets are neither returned nor searched. Null when there is none.
QWidget* qthlpr_FindChildWidget(QObject* pParent, const QString& name, int nFlags);

// The background colour of a widget is the colour that its palette holds for its background role in
// the colour group it currently uses (active, inactive or disabled).

// Gives the target, in every colour group, a solid background brush of the source's background
// colour (through the target's palette).
void qthlpr_SetLineEditBackground(QLineEdit* pTarget, QWidget* pSource);

// Replaces the target's style sheet with one that sets its background to the source's background
// colour.
void qthlpr_SetTextEditBackground(QTextEdit* pTarget, QWidget* pSource);

// Colours every read-only line edit and text edit below the parent (all levels) with the source's
// background colour; editable fields and the parent itself are left alone.
void qthlpr_ColourReadOnlyChildren(QWidget* pParent, QWidget* pSource);

// Removes every action from the widget and deletes it, so an action shared with other widgets is
// gone from those too.
void qthlpr_DeleteActions(QWidget* pWidget);
