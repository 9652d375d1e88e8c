/*
 * Runs one service per process in the foreground. exec() hands control to the first instance
 * constructed, whose run() answers the help and version options, refuses the Windows control
 * options, creates the application, installs the stop-signal pipe and runs the event loop. SIGTERM
 * and SIGINT only write the signal number into a non-blocking pipe, and a socket notifier on its
 * read end calls handleSignal() inside the loop, which asks stop() through requestStop(). start()
 * is queued into the loop, and a signal that comes before it ran is held in stopPending and
 * replayed right after it.
 */
#include "qtservicebase.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set by the first constructor only; exec() runs it, and a destructor clears it only when it names
// that object.
QtServiceBase *serviceInstance = nullptr;
// Written by the signal handler, read by the event loop: the handler does nothing else.
int signalPipe[2] = { -1, -1 };
struct sigaction previousTerm;
struct sigaction previousInt;
bool startCalled = false;
bool stopPending = false;
int pendingSignal = 0;

extern "C" void onStopSignal(int number)
{
    // write() may change errno while the interrupted code is still reading it, so it is put back
    // before returning; write() is async-signal-safe, whereas the logging and stop() run later in
    // the loop.
    const int savedErrno = errno;
    // Linux signal numbers fit one byte (SIGINT 2, SIGTERM 15); handleSignal() reads the number
    // back from the pipe.
    const char byte = char(number);
    if (signalPipe[1] >= 0) {
        const ssize_t written = ::write(signalPipe[1], &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

const char *signalName(int number)
{
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

} // namespace

QtServiceBase::QtServiceBase(int argc, char **argv, const QString &name)
    : name(name), argCount(argc), argValues(argv)
{
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A second instance never becomes the running one: exec() still runs the first.
    if (serviceInstance)
        qWarning("QtServiceBase: a second service \"%s\" in one process; the first one, \"%s\", runs",
                 qPrintable(name), qPrintable(serviceInstance->name));
    else
        serviceInstance = this;
}

QtServiceBase::~QtServiceBase()
{
    removeSignalHandlers();
    if (serviceInstance == this)
        serviceInstance = nullptr;
}

QtServiceBase *QtServiceBase::instance()
{
    return serviceInstance;
}

int QtServiceBase::exec()
{
    if (!serviceInstance) {
        std::fprintf(stderr, "QtServiceBase::exec: no service object\n");
        return -1;
    }
    return serviceInstance->run();
}

void QtServiceBase::stop(bool &stopped)
{
    stopped = true;
}

void QtServiceBase::pause()
{
}

void QtServiceBase::resume()
{
}

void QtServiceBase::processCommand(int code)
{
    Q_UNUSED(code);
}

int QtServiceBase::run()
{
    // value(1) is empty when no option is given, so the check falls through to running the
    // service.
    const QString option = args.value(1);
    if (option == QLatin1String("-h") || option == QLatin1String("-help")
        || option == QLatin1String("--help")) {
        std::printf("Usage: %s [-e | -v | -h]\n"
                    "Runs the service \"%s\" in the foreground until SIGTERM or SIGINT.\n"
                    "  -e  run (the default)\n  -v  show the service's name and description\n"
                    "  -h  show this help\n",
                    qPrintable(args.value(0)), qPrintable(name));
        return 0;
    }
    if (option == QLatin1String("-v") || option == QLatin1String("-version")) {
        std::printf("%s\n%s\n", qPrintable(name), qPrintable(description));
        return 0;
    }
    static const QStringList controls = {
        QStringLiteral("-i"), QStringLiteral("-install"), QStringLiteral("-u"),
        QStringLiteral("-uninstall"), QStringLiteral("-t"), QStringLiteral("-terminate"),
        QStringLiteral("-p"), QStringLiteral("-pause"), QStringLiteral("-r"),
        QStringLiteral("-resume"), QStringLiteral("-c"), QStringLiteral("-command")
    };
    if (controls.contains(option)) {
        std::fprintf(stderr,
                     "%s: \"%s\" is not available: on this system the service is installed and "
                     "controlled by systemd (systemctl enable, start, stop).\n",
                     qPrintable(name), qPrintable(option));
        return 1;
    }

    createApplication(argCount, argValues);
    if (!QCoreApplication::instance()) {
        std::fprintf(stderr, "%s: the service created no application\n", qPrintable(name));
        return -1;
    }
    installSignalHandlers();
    // Reset so that a second run() in one process starts with no stop recorded or pending.
    stopCalled = false;
    startCalled = false;
    stopPending = false;
    // start() runs inside the event loop, so that it may end the service with
    // QCoreApplication::exit() when it cannot work.
    QTimer::singleShot(0, QCoreApplication::instance(), [this]() {
        qInfo("%s: starting", qPrintable(name));
        start();
        startCalled = true;
        if (stopPending)
            requestStop(signalName(pendingSignal));
    });
    const int code = executeApplication();
    if (!stopCalled) {
        // The loop ended on its own (the service quit): still let it release what it holds.
        bool stopped = false;
        stopCalled = true;
        stop(stopped);
    }
    removeSignalHandlers();
    qInfo("%s: ended with code %d", qPrintable(name), code);
    return code;
}

void QtServiceBase::installSignalHandlers()
{
    if (signalPipe[0] >= 0)
        return;
    // O_NONBLOCK lets handleSignal() drain the pipe without blocking and keeps a full pipe from
    // blocking the handler; O_CLOEXEC keeps the descriptors out of started programs.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("%s: no pipe for stop signals (%s); SIGTERM and SIGINT end the process at once",
                 qPrintable(name), std::strerror(errno));
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, signalNotifier,
                     [this]() { handleSignal(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of failing them with
    // EINTR; the earlier actions are kept so that removeSignalHandlers() can put them back.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

void QtServiceBase::removeSignalHandlers()
{
    // Nothing was installed, or the pipe failed, so the signal dispositions are left as they are.
    if (signalPipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    // The notifier is deleted before its descriptor is closed, so it never watches a closed
    // descriptor.
    delete signalNotifier;
    signalNotifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QtServiceBase::handleSignal()
{
    char bytes[16];
    ssize_t count;
    int last = 0;
    // Drains every pending byte and keeps only the last one, so two quick signals cause a single
    // stop.
    while ((count = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[count - 1];
    // A wake-up with nothing read carries no signal.
    if (last == 0)
        return;
    if (!startCalled) {
        // Stopped before start() ran: stop right after it.
        stopPending = true;
        pendingSignal = last;
        return;
    }
    requestStop(signalName(last));
}

void QtServiceBase::requestStop(const char *reason)
{
    qInfo("%s: stopping on %s", qPrintable(name), reason);
    bool stopped = false;
    // Set before stop() so that run() does not call stop() a second time once the loop ends. If
    // the service refuses (stopped stays false), the flag is cleared and the loop goes on, so a
    // later signal or the loop's own end asks again.
    stopCalled = true;
    stop(stopped);
    if (stopped) {
        QCoreApplication::exit(0);
    } else {
        stopCalled = false;
        qWarning("%s: the service did not stop", qPrintable(name));
    }
}
