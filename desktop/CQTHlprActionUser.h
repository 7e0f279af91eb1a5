#pragma once
// An action that carries an integer user value as its data (QAction::data() holds a QVariant of
// type int), for menus whose handler tells the entries apart by that value.

#include <QAction>
#include <QString>

class QObject;

class CQTHlprActionUser : public QAction {
  public:
    // The parent, when given, owns the action in the usual QObject way.
    CQTHlprActionUser(const QString& text, QObject* pParent, int nUserValue);
    ~CQTHlprActionUser() override;
};
