// Files only their owner may read (the settings file and the key file), and
// whether only the user can change a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindle {

// Creates the folder and any missing parents with mode 0700; an existing
// folder is left as it is. True when the folder exists afterwards.
bool MakePrivateFolder(const QString& path);

// Writes data to path through a temporary file in the same folder, synced and
// renamed over the old file; mode 0600.
bool WriteFileAtomically(const QString& path, const QByteArray& data);

// Whether someone other than this user and root could change what the file
// open as fd (opened at path) holds, the rule of an SSH server's strict
// modes: the file (through fd, so a symbolic link is followed) must be this
// user's or root's and writable by no one else, and so must every folder on
// the way to it from /, and every symbolic link on the way must be this
// user's or root's. A folder with the sticky bit (as /tmp) may be writable
// by others: they can neither rename nor remove there what is not theirs.
// The folders are those of the path as the system resolves it, checked as
// it is walked; the file reached must be fd's. Empty when no one else can;
// else what is wrong, naming "the file" or the folder or link by its path.
QString OthersCanChange(int fd, const QString& path);

} // namespace brindle
