// Files only their owner may read: the settings file and the key file.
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

} // namespace brindle
