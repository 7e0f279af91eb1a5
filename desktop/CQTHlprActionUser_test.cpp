/*
 * Checks that the action keeps its text, its parent and an int-typed user value, that deleting the
 * parent also deletes the action, and that a negative value works without a parent.
 */
#include "desktop/CQTHlprActionUser.h"
#include "testsupport/OffscreenApp.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QPointer>
#include <QWidget>

namespace {

TEST(CQTHlprActionUser, CarriesTheUserValueAsIntDataAndBelongsToItsParent) {
    testsupport::offscreenApp();
    // A guarded pointer becomes null when the parent's destructor deletes the action, and the
    // check after the inner block relies on that.
    QPointer<QAction> pAction;
    {
        QWidget parent;
        pAction = new CQTHlprActionUser("Seven", &parent, 7);
        EXPECT_EQ(pAction->text(), "Seven");
        EXPECT_EQ(pAction->parent(), &parent);
        EXPECT_EQ(pAction->data().typeId(), QMetaType::Int);
        EXPECT_EQ(pAction->data().toInt(), 7);
    }
    EXPECT_TRUE(pAction.isNull()) << "the parent deletes the action";

    CQTHlprActionUser negative("", nullptr, -3);
    EXPECT_EQ(negative.data().toInt(), -3);
}

}  // namespace
