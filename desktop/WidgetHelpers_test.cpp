/*
 * Tests the widget helpers on real widgets on the offscreen platform. They cover the name search
 * over a tree that mixes widgets and plain objects, the colouring of read-only line edits
 * (palette) and text edits (style sheet) from a source widget, and the deletion of actions shared
 * between widgets. The fixture calls testsupport::offscreenApp before each test, ahead of any
 * widget. Each test builds its widgets under stack objects, so the parents delete their children
 * when the test ends.
 */
#include "desktop/WidgetHelpers.h"
#include "testsupport/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

// Read by the leak checker of sanitizer builds only: the font configuration library keeps a cache
// that it never frees, which text widgets fill on the offscreen platform.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class WidgetHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::offscreenApp(); }
};

// Makes a widget with the given object name, owned by pParent; every call here passes a parent, so
// the parent frees it.
QWidget* widget(QWidget* pParent, const char* pszName) {
    QWidget* p = new QWidget(pParent);
    p->setObjectName(pszName);
    return p;
}

TEST_F(WidgetHelpersTest, FindChildWidgetSearchesChildrenThenDepthFirst) {
    // The tree, in creation order, which is the child order the search sees: root holds the plain
    // object "target", widget "first" (with plain object "late" and widget "target" below it), and
    // widget "target" (with widget "late" below it).
    QWidget root;
    QObject* pPlain = new QObject(&root);  // a child by that name that is not a widget
    pPlain->setObjectName("target");
    QWidget* pFirst = widget(&root, "first");
    QObject* pPlainBelow = new QObject(pFirst);
    pPlainBelow->setObjectName("late");
    QWidget* pGrandchild = widget(pFirst, "target");
    QWidget* pSecond = widget(&root, "target");
    QWidget* pLate = widget(pSecond, "late");

    struct Row {
        const char* name;
        QObject* pParent;
        const char* wanted;
        int nFlags;
        QWidget* pExpected;
    };
    // For example, with flags 1 "target" is found under "first" before the direct child "target",
    // because a child's subtree comes before the next sibling. Flags 2 leaves bit 0 clear, so only
    // direct children are looked at.
    const Row rows[] = {
        {"direct child by name", &root, "first", 0, pFirst},
        {"direct search skips the plain object and grandchildren", &root, "target", 0, pSecond},
        {"grandchild not found without the tree flag", &root, "late", 0, nullptr},
        {"tree search: earlier child's subtree before a later child", &root, "target", 1, pGrandchild},
        {"tree search passes over plain objects", &root, "late", 1, pLate},
        {"other flag bits do not search the tree", &root, "late", 2, nullptr},
        {"names are case-sensitive", &root, "First", 1, nullptr},
        {"plain object as the parent", pPlain, "first", 1, nullptr},
        {"null parent", nullptr, "first", 1, nullptr},
    };
    for (const Row& row : rows) {
        // Labels any failure with the row's name, so one loop can check every case.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qthlpr_FindChildWidget(row.pParent, row.wanted, row.nFlags), row.pExpected);
    }
}

// Reads the colour the way the helpers read a source's colour: the palette's brush for the
// background role in the widget's current colour group.
QColor currentBase(const QWidget& w) {
    return w.palette().brush(QPalette::Current, w.backgroundRole()).color();
}

TEST_F(WidgetHelpersTest, ReadOnlyFieldsAtEveryLevelTakeTheSourceColour) {
    QWidget source;
    QPalette palette = source.palette();
    // Without a colour group, setColor sets every group, so the source's colour is the same
    // whichever group it is in.
    palette.setColor(source.backgroundRole(), QColor(10, 20, 30));
    source.setPalette(palette);

    QWidget parent;
    // The read-only line edits sit inside a frame, one level below the parent, so only a search of
    // all levels reaches them.
    QFrame* pFrame = new QFrame(&parent);
    QLineEdit* pReadOnly1 = new QLineEdit(pFrame);
    pReadOnly1->setReadOnly(true);
    QLineEdit* pReadOnly2 = new QLineEdit(pFrame);
    pReadOnly2->setReadOnly(true);
    QLineEdit* pEditable = new QLineEdit(pFrame);
    // Recorded before the call, so the check afterwards shows that the editable field's palette
    // did not change.
    const QColor editableBefore = currentBase(*pEditable);
    QTextEdit* pText = new QTextEdit(&parent);
    pText->setReadOnly(true);
    QTextEdit* pEditableText = new QTextEdit(&parent);
    // An editable text edit that has a style sheet of its own; it must keep that style sheet word
    // for word.
    pEditableText->setStyleSheet("QTextEdit { color: red; }");
    const QColor parentBefore = currentBase(parent);

    qthlpr_ColourReadOnlyChildren(&parent, &source);

    for (QLineEdit* p : {pReadOnly1, pReadOnly2}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QBrush brush = p->palette().brush(group, p->backgroundRole());
            EXPECT_EQ(brush.color(), QColor(10, 20, 30));
            EXPECT_EQ(brush.style(), Qt::SolidPattern);
        }
    }
    EXPECT_EQ(currentBase(*pEditable), editableBefore);
    EXPECT_EQ(pText->styleSheet(), "QTextEdit { background-color: rgb(10, 20, 30); }");
    EXPECT_EQ(pEditableText->styleSheet(), "QTextEdit { color: red; }");
    EXPECT_EQ(currentBase(parent), parentBefore) << "the parent itself is left alone";
}

TEST_F(WidgetHelpersTest, SourceColourIsTheOneOfItsCurrentColourGroup) {
    QWidget source;
    QPalette palette = source.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, source.backgroundRole(), QColor(1, 2, 3));
    }
    palette.setColor(QPalette::Disabled, source.backgroundRole(), QColor(200, 100, 5));
    source.setPalette(palette);
    // Disabled makes Disabled the source's current group. Only rgb(200, 100, 5) then shows that
    // the helpers read that group and not the active one.
    source.setEnabled(false);

    QTextEdit text;
    // A rule set beforehand, so the check below shows the whole style sheet is replaced.
    text.setStyleSheet("QTextEdit { border: 1px; }");
    qthlpr_SetTextEditBackground(&text, &source);
    EXPECT_EQ(text.styleSheet(), "QTextEdit { background-color: rgb(200, 100, 5); }")
        << "replaced, not appended";

    QLineEdit line;
    qthlpr_SetLineEditBackground(&line, &source);
    EXPECT_EQ(line.palette().brush(QPalette::Active, line.backgroundRole()).color(), QColor(200, 100, 5));

    // Each call has one null argument. The unchanged style sheet checked below shows that nothing
    // happened.
    qthlpr_SetLineEditBackground(nullptr, &source);
    qthlpr_SetTextEditBackground(&text, nullptr);
    qthlpr_ColourReadOnlyChildren(nullptr, &source);
    EXPECT_EQ(text.styleSheet(), "QTextEdit { background-color: rgb(200, 100, 5); }");
}

TEST_F(WidgetHelpersTest, DeleteActionsDestroysSharedActions) {
    QWidget first;
    QWidget second;
    // A QPointer turns null when its object is deleted, which is how the checks below see that the
    // actions were deleted.
    QPointer<QAction> pOwned = new QAction("owned", &first);
    // No parent, so only the helper's deletion frees this action.
    QPointer<QAction> pShared = new QAction("shared", nullptr);
    first.addAction(pOwned);
    first.addAction(pShared);
    second.addAction(pShared);

    qthlpr_DeleteActions(&first);

    EXPECT_TRUE(first.actions().isEmpty());
    EXPECT_TRUE(pOwned.isNull());
    EXPECT_TRUE(pShared.isNull());
    EXPECT_TRUE(second.actions().isEmpty()) << "the shared action is gone from the other widget too";
    // A null widget must do nothing.
    qthlpr_DeleteActions(nullptr);
}

}  // namespace
