/*
 * Extends the one-line text editor with a browse button. The constructor puts the inherited line
 * edit and a "..." button side by side in a frame, and widget() returns that frame instead of the
 * bare line. Choosing a file in the dialog writes its path into the line and reports a user
 * change. Read-only mode disables the button as well as the line.
 */
#include "changeschecker.h"
#include "fieldfilepathedit.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "systemutils.h"

FieldFilePathEdit::FieldFilePathEdit(const FieldInfo &f, ChangesChecker *checker, QWidget *parent)
    : FieldTextEdit(f, checker, parent), frame(new QFrame(parent))
{
    frame->setObjectName(getFieldMetaAlias() + QStringLiteral("Frame"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    browseButton = new QToolButton(frame);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    browseButton->setText(QStringLiteral("..."));
    layout->addWidget(lineEdit);
    layout->addWidget(browseButton);
    connect(browseButton, &QToolButton::clicked, this, &FieldFilePathEdit::browse);
}

FieldFilePathEdit::~FieldFilePathEdit()
{
    // The frame is deleted only when nothing parents it; a frame placed into a window is left for
    // that window to delete.
    if (frame && !frame->parent())
        delete frame;
}

QWidget *FieldFilePathEdit::widget()
{
    return frame;
}

void FieldFilePathEdit::setReadOnly(bool ro)
{
    FieldTextEdit::setReadOnly(ro);
    browseButton->setEnabled(!ro);
}

void FieldFilePathEdit::browse()
{
    // With an empty line the dialog opens in the directory systemUtils last remembered, when
    // systemUtils exists; otherwise it starts from the path already in the line.
    const QString start = lineEdit->text().isEmpty() && systemUtils ? systemUtils->getLastDir() : lineEdit->text();
    const QString path = QFileDialog::getOpenFileName(frame, QStringLiteral("Выберите файл"), start);
    // A cancelled dialog returns an empty path, and the field is left as it was.
    if (path.isEmpty())
        return;
    if (systemUtils)
        systemUtils->setLastFileName(path);
    lineEdit->setText(path);
    // setText does not emit textEdited, so the change has to be reported here explicitly.
    userChanged();
}

#include "moc_fieldfilepathedit.cpp"
