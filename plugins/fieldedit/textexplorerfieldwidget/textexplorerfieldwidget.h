// The editor of a file path kept as text: the line with a button beside it that opens a file
// chooser. It serves the option "ПутьКСдРид", the SD RID register file.
#ifndef TEXTEXPLORERFIELDWIDGET_H
#define TEXTEXPLORERFIELDWIDGET_H

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include "fieldtextedit.h"

class TextExplorerFieldWidget : public FieldTextEdit
{
    Q_OBJECT
public:
    TextExplorerFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent = nullptr);
    ~TextExplorerFieldWidget() override;

public slots:
    // The frame with the line and the button, placed where a text editor's line goes.
    QWidget *widget() override;
    void setField(const FieldInfo &field) override;
    FieldInfo getField() override;
    // Lets the user choose an existing file and puts its path into the line; a cancelled
    // choice leaves the text as it was.
    void onExplorerButtonClicked();

private:
    QPointer<QFrame> frame;
    QPointer<QToolButton> explorerButton;
};

#endif
