#pragma once
// The Qt application object. An error that escapes a UI event handler is written to the
// diagnostic output and the window goes on working.
#include <QApplication>

class TrackerApplication : public QApplication {
  public:
    TrackerApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
