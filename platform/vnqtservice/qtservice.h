// A service whose process runs the application type it is given (QCoreApplication for a
// service without windows), created and owned by the service.
#ifndef QTSERVICE_H
#define QTSERVICE_H

#include "qtservicebase.h"

#include <QCoreApplication>

template <typename Application>
class QtService : public QtServiceBase
{
public:
    QtService(int argc, char **argv, const QString &name)
        : QtServiceBase(argc, argv, name)
    {
    }
    ~QtService() override { delete app; }

protected:
    Application *application() const { return app; }

    void createApplication(int &argc, char **argv) override
    {
        app = new Application(argc, argv);
        QCoreApplication::setApplicationName(serviceName());
    }

    int executeApplication() override { return Application::exec(); }

private:
    Application *app = nullptr;
};

#endif
