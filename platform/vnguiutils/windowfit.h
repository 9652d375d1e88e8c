// One rule for every window a program opens: it opens inside the free area of its screen with
// every button of its tool bars in sight. Where the screen has the room, the window opens wide
// enough for each tool bar's buttons in one row; where it has not, a tool bar lays its buttons out
// in further rows instead of putting them behind its "»". A window that asks for more room than
// the screen has is made smaller.
#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QRect>
#include <QSize>

class QWidget;

class WindowFit
{
public:
    // Applies the rule to each window of the program when it first shows, and again while it is
    // open when a tool bar of it gets a button more or a wider one (the window grows then, never
    // shrinks); every tool bar of the program takes more rows when its buttons need them. Needs a
    // QApplication; calling it again changes nothing.
    static void install();
    // Fits a shown window into the area now.
    static void fit(QWidget *window, const QRect &area);
    // The area a window opens in: the free area of its screen, or the one set below.
    static QRect areaFor(const QWidget *window);
    // The largest size the window may take inside that area, its frame left aside.
    static QSize roomFor(const QWidget *window);
    // Windows open in this area in place of their screen's (a screen of a given size, for the
    // tests); a null rect gives the screen's back.
    static void setArea(const QRect &area);
    // How much wider the window's most lacking tool bar must be to show all its buttons in one
    // row; 0 when every tool bar has the room.
    static int missingToolBarWidth(const QWidget *window);

private:
    WindowFit() = delete;
};

#endif
