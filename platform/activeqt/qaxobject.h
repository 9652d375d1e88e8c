// A spreadsheet automation object: the application, a workbook, a sheet, a range, a font.
#ifndef QAXOBJECT_H
#define QAXOBJECT_H

#include "qaxbase.h"

#include <QObject>

class QAxObject : public QObject, public QAxBase
{
    Q_OBJECT
public:
    explicit QAxObject(QObject *parent = nullptr);
    explicit QAxObject(const QString &control, QObject *parent = nullptr);
    ~QAxObject() override;

signals:
    // A failed call: code, the object that failed, a description; help is always empty.
    void exception(int code, const QString &source, const QString &description, const QString &help);

protected:
    bool event(QEvent *event) override;
    QObject *qObject() const override;
    void emitException(int code, const QString &source, const QString &description) override;
};

#endif
