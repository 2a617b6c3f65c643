// Linux: the socket lies in the user's private runtime folder (mode 0700), which already keeps
// every other user out. Qt's access options are not used here: with them Qt binds in a folder
// of its own and renames the socket onto the name, which would replace a running instance's
// socket instead of reporting the name as taken.
#include "app/single_instance_access.h"

void restrict_to_this_user(QLocalServer&) {}
