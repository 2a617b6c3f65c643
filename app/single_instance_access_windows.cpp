// Windows: the server is a named pipe, whose default security lets every user of the machine
// (and anonymous logons) open it for reading, and pipe names are shared by all sessions. Qt's
// user access option gives each pipe instance a DACL with one entry, full access for this
// user's SID, so no other user can connect or add an instance of the name.
#include <QLocalServer>

#include "app/single_instance_access.h"

void restrict_to_this_user(QLocalServer& server) {
    server.setSocketOptions(QLocalServer::UserAccessOption);
}
