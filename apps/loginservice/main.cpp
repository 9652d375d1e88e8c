// The login-server service program.
#include "dbloginserverservice.h"

int main(int argc, char *argv[])
{
    DBLoginServerService service(argc, argv);
    return service.exec();
}
