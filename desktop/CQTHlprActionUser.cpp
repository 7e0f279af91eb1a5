/*
 * Constructs the action and stores the integer user value as its data.
 */
#include "desktop/CQTHlprActionUser.h"

#include <QVariant>

CQTHlprActionUser::CQTHlprActionUser(const QString& text, QObject* pParent, int nUserValue)
    : QAction(text, pParent) {
    setData(QVariant(nUserValue));
}

CQTHlprActionUser::~CQTHlprActionUser() = default;
