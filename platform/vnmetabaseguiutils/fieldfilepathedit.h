// The editor of a file field: the path with a button that opens a file chooser.
#ifndef FIELDFILEPATHEDIT_H
#define FIELDFILEPATHEDIT_H

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include "fieldtextedit.h"


class FieldFilePathEdit : public FieldTextEdit
{
    Q_OBJECT
public:
    FieldFilePathEdit(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~FieldFilePathEdit() override;

    QToolButton *getBrowseButton() const { return browseButton; }

public slots:
    QWidget *widget() override;
    void setReadOnly(bool readOnly) override;
    void browse();

private:
    QPointer<QFrame> frame;
    QPointer<QToolButton> browseButton;
};

#endif
