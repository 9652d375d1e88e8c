// Tracks whether a window holds unsaved changes: editors and line edits report to it, the window
// asks it before closing and clears it after saving.
#ifndef CHANGESCHECKER_H
#define CHANGESCHECKER_H

#include <QObject>
#include <QString>

class QLineEdit;

class ChangesChecker : public QObject
{
    Q_OBJECT
public:
    explicit ChangesChecker(QObject *parent = nullptr);

    bool haveChanged() const { return changedState; }
    // Follows the line edit's edits; table and column name what it edits (for the log).
    void addLineEdit(QLineEdit *lineEdit, const QString &table = QString(), const QString &column = QString());
    // While blocked (a window filling its editors) reported changes are ignored.
    void setBlocked(bool blocked) { blockedState = blocked; }
    bool isBlocked() const { return blockedState; }

public slots:
    void setChanged(bool changed = true);

signals:
    void changed(bool changed);

private:
    bool changedState = false;
    bool blockedState = false;
};

#endif
