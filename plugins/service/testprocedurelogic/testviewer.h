// The test-log window: "Сохранить тест" switches the test recording off and stores the recorded
// script in the system test journal; "Отмена" or Esc closes the window.
#ifndef TESTVIEWER_H
#define TESTVIEWER_H

#include <QMainWindow>

class TestViewer : public QMainWindow
{
    Q_OBJECT
public:
    explicit TestViewer(QWidget *parent = nullptr);

public slots:
    void endTestWrite();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

#endif
