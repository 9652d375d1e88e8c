// A container that opens a workbook file (setControl with its path) and gives its automation
// objects ("Application()"); no window of its own is shown.
#ifndef QAXWIDGET_H
#define QAXWIDGET_H

#include "qaxbase.h"

#include <QWidget>

class QAxWidget : public QWidget, public QAxBase
{
    Q_OBJECT
public:
    explicit QAxWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit QAxWidget(const QString &control, QWidget *parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~QAxWidget() override;

signals:
    void exception(int code, const QString &source, const QString &description, const QString &help);

protected:
    bool event(QEvent *event) override;
    QObject *qObject() const override;
    void emitException(int code, const QString &source, const QString &description) override;
};

#endif
