#pragma once
// What the local-domain socket users (named pipes, named signals) share: the address of a
// socket file, the private folder it must lie in, and the check of the peer's user. Messages
// name the caller through context ("LPipeListener::ThreadFunction").

#include <sys/socket.h>
#include <sys/un.h>

// False for a path that does not fit the address whole (both ends refuse it alike).
bool LLocalSocketMakeAddress(struct sockaddr_un& address, socklen_t& length, const char* path);
// The folder of the socket file must be this user's and private (0700, made so when it is
// not), so that nobody else can reach, remove or replace the socket.
bool LLocalSocketMakeFolderPrivate(const char* path, const char* context);
// Only this user's programs (and root, when allowed) may talk to a listener; another peer is
// written down as an error line.
bool LLocalSocketPeerIsThisUser(int fd, bool allowRoot, const char* context);
