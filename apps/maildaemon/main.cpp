// The mail-daemon service program.
#include "dbmaildaemonservice.h"

int main(int argc, char *argv[])
{
    DBMailDaemonService service(argc, argv);
    return service.exec();
}
