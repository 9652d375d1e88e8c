// Message boxes in a GUI process: real modal windows with the texts given.
#include <modalwidgetcloser.h>
#include <systemutils.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

// Shows real modal boxes through SystemUtils and ModalWidgetCloser, and answers them from the
// event loop that each modal box runs.
class TestMessageBoxes : public QObject
{
    Q_OBJECT
private:
    // Answers the next modal box with the button of that text and notes what it showed.
    void answerNextBox(const QString &buttonText, QString *shown, QString *informative = nullptr)
    {
        // A zero-delay timer fires only after the box's own event loop has started. If no message
        // box is active yet, the lambda queues itself again and keeps trying on each pass.
        QTimer::singleShot(0, this, [=]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                answerNextBox(buttonText, shown, informative);
                return;
            }
            *shown = box->text();
            if (informative)
                *informative = box->informativeText();
            // "Esc" presses the Escape key instead of a button, so the result is whatever the box
            // gives for Escape.
            if (buttonText == QLatin1String("Esc")) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove('&') == buttonText) {
                    b->click();
                    return;
                }
            // If no button matches, the box is closed so the test cannot hang.
            box->close();
        });
    }

private slots:
    // One SystemUtils object through the global systemUtils pointer serves every test and is
    // deleted in cleanupTestCase.
    void initTestCase() { systemUtils = new SystemUtils; }
    void cleanupTestCase() { delete systemUtils; }

    void errorBoxShowsMessageAndHint()
    {
        QString text, hint;
        // The answer is queued before the call because showErrorMessage blocks until the box is
        // closed.
        answerNextBox("OK", &text, &hint);
        systemUtils->showErrorMessage("Ошибка соединения с базой данных", "Проверьте имя и пароль подключения",
                                      "", "", true);
        QCOMPARE(text, QStringLiteral("Ошибка соединения с базой данных"));
        QCOMPARE(hint, QStringLiteral("Проверьте имя и пароль подключения"));
    }

    void questionAnswers_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        // Without own answers, the Yes button gives 1 and No gives 0.
        QTest::newRow("yes agrees") << QStringList() << "&Yes" << 1;
        QTest::newRow("no declines") << QStringList() << "&No" << 0;
        // With own answers, the result is the index of the chosen text in the list: "Удалить" at
        // index 1 gives 1.
        QTest::newRow("own answers give their index") << QStringList{"Отмена", "Удалить"} << "Удалить" << 1;
        QTest::newRow("of three, the first declines") << QStringList{"Нет", "Да", "Отмена"} << "Нет" << 0;
        QTest::newRow("of three, the middle one") << QStringList{"Нет", "Да", "Отмена"} << "Да" << 1;
        QTest::newRow("of three, the last cancels") << QStringList{"Нет", "Да", "Отмена"} << "Отмена" << 2;
        // Escape gives the last answer of three (2) but the first of two (0).
        QTest::newRow("Esc, of three: the last") << QStringList{"Нет", "Да", "Отмена"} << "Esc" << 2;
        QTest::newRow("Esc, of two: the first") << QStringList{"Отмена", "Удалить"} << "Esc" << 0;
    }

    void questionAnswers()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, button);
        QFETCH(int, result);
        QString text;
        // The "&" is stripped to match answerNextBox, which compares button texts without it.
        answerNextBox(QString(button).remove('&'), &text);
        QCOMPARE(systemUtils->showQuestion("Вы действительно хотите удалить запрос?", answers), result);
        QCOMPARE(text, QStringLiteral("Вы действительно хотите удалить запрос?"));
    }

    // Qt's own boxes, opened directly by the caller, are noted and answered too.
    void closerAnswersDirectBoxes()
    {
        // While closer exists, each modal widget that opens is recorded and answered. A queued
        // answer is used for the first box; the information box is closed without one, and the
        // plain dialog is rejected.
        ModalWidgetCloser closer;
        closer.addAnswer("&Yes");
        QCOMPARE(QMessageBox::question(nullptr, "Внимание", "Удалить запись?", QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::Yes);
        QMessageBox::information(nullptr, "Внимание!", "Форма создана", QMessageBox::Ok, QMessageBox::NoButton);
        QDialog dialog;
        dialog.setWindowTitle("Выбор");
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // One entry per modal widget, in the order they opened: the question, the information box,
        // then the dialog.
        QCOMPARE(closer.count(), 3);
        QCOMPARE(closer.closed().at(0).text, QStringLiteral("Удалить запись?"));
        QCOMPARE(closer.closed().at(0).answer, QStringLiteral("&Yes"));
        QCOMPARE(closer.closed().at(1).title, QStringLiteral("Внимание!"));
        QCOMPARE(closer.closed().at(1).text, QStringLiteral("Форма создана"));
        // No answer was left for the information box, so its entry's answer is empty.
        QVERIFY(closer.closed().at(1).answer.isEmpty());
        QCOMPARE(closer.closed().at(2).className, QStringLiteral("QDialog"));
    }
};

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
