// A small service for the service host's test: it reports its start and stop on standard
// output. VN_HELPER_MODE chooses its behaviour: "fail-start" ends the service from start()
// with code 3; "refuse-first-stop" declines the first stop request.
#include "qtservice.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

class HelperService : public QtService<QCoreApplication>
{
public:
    HelperService(int argc, char **argv)
        : QtService<QCoreApplication>(argc, argv, QStringLiteral("Vespera test service"))
    {
        setServiceDescription(QStringLiteral("Служба для проверки, версия 1"));
        setServiceFlags(1);
        setStartupType(0);
    }

protected:
    void start() override
    {
        const QByteArray mode = qgetenv("VN_HELPER_MODE");
        std::printf("service started with flags %d, startup %d, application %s\n",
                    int(serviceFlags()), int(startupType()),
                    qPrintable(QCoreApplication::applicationName()));
        std::fflush(stdout);
        if (mode == "fail-start")
            QCoreApplication::exit(3);
    }

    void stop(bool &stopped) override
    {
        ++stopRequests;
        if (qgetenv("VN_HELPER_MODE") == "refuse-first-stop" && stopRequests == 1) {
            std::printf("service declined stop request %d\n", stopRequests);
            std::fflush(stdout);
            return;
        }
        stopped = true;
        std::printf("service stopped after %d request(s)\n", stopRequests);
        std::fflush(stdout);
    }

private:
    int stopRequests = 0;
};

int main(int argc, char **argv)
{
    HelperService service(argc, argv);
    return QtServiceBase::exec();
}
