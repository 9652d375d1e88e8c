#include "textexplorerfieldwidget.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>

#include "logicplugin.h"

TextExplorerFieldWidget::TextExplorerFieldWidget(const FieldInfo &field, ChangesChecker *checker, QWidget *parent)
    : FieldTextEdit(field, checker, parent), frame(new QFrame), explorerButton(new QToolButton)
{
    setObjectName(QStringLiteral("TextExplorerFieldWidget"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    explorerButton->setText(QStringLiteral("..."));
    connect(explorerButton.data(), SIGNAL(clicked(bool)), this, SLOT(onExplorerButtonClicked()));
    // The line moves from the stock editor into the frame, the button stands to its right.
    layout->addWidget(lineEdit, 0);
    layout->addWidget(explorerButton, 0);
}

TextExplorerFieldWidget::~TextExplorerFieldWidget()
{
    // Once placed, the frame belongs to the window; a frame never placed is ours.
    if (frame && !frame->parent())
        delete frame.data();
}

QWidget *TextExplorerFieldWidget::widget()
{
    return frame;
}

void TextExplorerFieldWidget::setField(const FieldInfo &field)
{
    FieldTextEdit::setField(field);
}

FieldInfo TextExplorerFieldWidget::getField()
{
    return FieldTextEdit::getField();
}

void TextExplorerFieldWidget::onExplorerButtonClicked()
{
    const QString path = QFileDialog::getOpenFileName(frame, LogicPlugin::text("Выберите файл"));
    if (path.isEmpty())
        return;
    lineEdit->setText(path);
    // A chosen file is the user's edit, as typing the path would be.
    userChanged();
}

#include "moc_textexplorerfieldwidget.cpp"
