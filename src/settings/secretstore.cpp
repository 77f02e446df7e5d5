/*
 * Seals the password for storage and opens it again. Both directions take their key from
 * deriveKey, which hashes a 32-byte secret read from the key file together with the machine id;
 * sealing may create that file, opening only reads it. A new secret is written under a temporary
 * name and then put in place, and is read back from the file before use. No key is kept between
 * calls, so once the secret or the machine id changes, values sealed earlier no longer open.
 */
#include "settings/secretstore.h"

#include "settings/privatefiles.h"

#include <cerrno>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

namespace {

// Part of the stored format: with another prefix, values already sealed would be taken for plain
// passwords and returned as they stand.
constexpr QLatin1StringView Prefix("sodium1:");
// Both the exact length of the key file and the length of the hash key in deriveKey. A file of any
// other size counts as Damaged.
constexpr size_t SecretSize = 32;
// Binds the derived key to this use, so the same secret could serve another
// purpose later without giving this key away.
constexpr char Context[] = "brindle settings password v1";
// When the machine has no id at all, the key still rests on the user's secret.
constexpr char NoMachineId[] = "brindle: no machine id";

// createSecret acts on the difference: Missing and Damaged lead to a new secret, Unreadable leaves
// the file alone and fails.
enum class SecretState { Ok, Missing, Damaged, Unreadable };

// Wipes a fixed buffer when it goes out of scope.
template <size_t N> struct WipedBytes {
    unsigned char data[N] = {};
    ~WipedBytes() { sodium_memzero(data, N); }
};

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
}

SecretState readSecretFile(const QByteArray& path, unsigned char* secret)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? SecretState::Missing : SecretState::Unreadable;
    }
    struct stat st { };
    SecretState state = SecretState::Ok;
    if (::fstat(fd, &st) != 0) {
        state = SecretState::Unreadable;
    } else if (!S_ISREG(st.st_mode) || st.st_size != off_t(SecretSize)) {
        state = SecretState::Damaged;
    } else {
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && st.st_uid == ::geteuid()) {
            // Someone widened the mode: take it back to the owner alone.
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        }
        size_t got = 0;
        // One read may return less than was asked for. After 20 bytes, say, the next round asks
        // for the remaining 12 at offset 20.
        while (got < SecretSize) {
            const ssize_t n = ::read(fd, secret + got, SecretSize - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                state = SecretState::Damaged;
                break;
            }
            got += size_t(n);
        }
    }
    ::close(fd);
    // The caller's buffer holds either a whole secret or zeros, never the first part of one.
    if (state != SecretState::Ok) {
        sodium_memzero(secret, SecretSize);
    }
    return state;
}

// Writes a fresh secret to a temporary file and puts it in place: linked when
// there is none yet (so two programs starting at once agree on one secret),
// renamed over a damaged one.
bool writeSecretFile(const QByteArray& path, bool replace)
{
    // mkstemp fills in the X's in this very buffer. The temporary file lies beside the target
    // because link and rename work only within one file system.
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    WipedBytes<SecretSize> secret;
    randombytes_buf(secret.data, SecretSize);
    size_t put = 0;
    bool ok = true;
    while (put < SecretSize) {
        const ssize_t n = ::write(fd, secret.data + put, SecretSize - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        put += size_t(n);
    }
    // Synced before it gets its final name, so that name does not lead to a secret still missing
    // from the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        if (replace) {
            ok = ::rename(temp.constData(), path.constData()) == 0;
        } else {
            // EEXIST means another process put its secret there first. That counts as success, but
            // the bytes drawn here are then discarded, so callers must read the file again.
            ok = ::link(temp.constData(), path.constData()) == 0 || errno == EEXIST;
        }
    }
    ::unlink(temp.constData());
    return ok;
}

// A file that is absent, unreadable or empty gives the same empty result, which sends machineId on
// to its next path.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096);
}

} // namespace

SecretStore::SecretStore()
    : SecretStore(defaultKeyFilePath(), defaultMachineIdPaths())
{
}

SecretStore::SecretStore(QString keyFilePath, QStringList machineIdPaths)
    : keyFilePath_(std::move(keyFilePath))
    , machineIdPaths_(std::move(machineIdPaths))
{
}

QString SecretStore::defaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QLatin1StringView("/brindle/key");
}

QStringList SecretStore::defaultMachineIdPaths()
{
    return { QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id") };
}

bool SecretStore::isProtected(QStringView stored)
{
    return stored.startsWith(Prefix);
}

// The first path with anything but blanks wins, so the order of the paths affects the key.
// Trimming keeps a line end at the close of the file from changing it.
QByteArray SecretStore::machineId() const
{
    for (const QString& path : machineIdPaths_) {
        const QByteArray id = readSmallFile(path).trimmed();
        if (!id.isEmpty()) {
            return id;
        }
    }
    return QByteArray(NoMachineId);
}

bool SecretStore::readSecret(unsigned char* secret) const
{
    return readSecretFile(QFile::encodeName(keyFilePath_), secret) == SecretState::Ok;
}

// Looks at the file again before writing, since another process may have created it after the
// caller's failed read; a good secret is never replaced.
bool SecretStore::createSecret() const
{
    const QByteArray path = QFile::encodeName(keyFilePath_);
    WipedBytes<SecretSize> probe;
    switch (readSecretFile(path, probe.data)) {
    case SecretState::Ok:
        return true;
    case SecretState::Unreadable:
        return false;
    case SecretState::Missing:
        return MakePrivateFolder(QFileInfo(keyFilePath_).path()) && writeSecretFile(path, false);
    case SecretState::Damaged:
        // A secret of the wrong size opens nothing; a new one is no loss.
        return writeSecretFile(path, true);
    }
    return false;
}

bool SecretStore::deriveKey(unsigned char* key, bool create) const
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. It has to come before the random bytes and the hashing.
    if (sodium_init() < 0) {
        return false;
    }
    WipedBytes<SecretSize> secret;
    // With create false, a missing secret ends here. Otherwise the second readSecret fetches what
    // is really in the file, which may be another process's secret.
    if (!readSecret(secret.data)) {
        if (!create || !createSecret() || !readSecret(secret.data)) {
            return false;
        }
    }
    const QByteArray id = machineId();
    crypto_generichash_state state;
    // The secret is the hash's key, and the output length is exactly what secretbox takes as its
    // key.
    crypto_generichash_init(&state, secret.data, SecretSize, crypto_secretbox_KEYBYTES);
    // sizeof counts the closing zero byte, which marks where the context ends and the machine id
    // begins. Dropping it or swapping the two updates would give another key.
    crypto_generichash_update(
        &state, reinterpret_cast<const unsigned char*>(Context), sizeof Context);
    crypto_generichash_update(
        &state, reinterpret_cast<const unsigned char*>(id.constData()), size_t(id.size()));
    crypto_generichash_final(&state, key, crypto_secretbox_KEYBYTES);
    sodium_memzero(&state, sizeof state);
    return true;
}

QString SecretStore::protect(QStringView password, bool* ok) const
{
    if (ok) {
        *ok = false;
    }
    // Returns before deriveKey, so storing an empty password does not create the key file.
    if (password.isEmpty()) {
        if (ok) {
            *ok = true;
        }
        return {};
    }
    WipedBytes<crypto_secretbox_KEYBYTES> key;
    if (!deriveKey(key.data, true)) {
        return {};
    }
    QByteArray plain = password.toUtf8();
    // Nonce (24 bytes), tag (16) and text in one buffer. An 8-byte password makes 48 bytes, which
    // is 64 base64 characters, or 72 with the prefix.
    QByteArray sealed(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
        Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // The nonce is no secret, but opening needs the same one, so it travels at the front.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    const int rc = crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char*>(plain.constData()),
        static_cast<unsigned long long>(plain.size()), out, key.data);
    wipe(plain);
    if (rc != 0) {
        return {};
    }
    if (ok) {
        *ok = true;
    }
    return Prefix + QString::fromLatin1(sealed.toBase64());
}

QString SecretStore::unprotect(QStringView stored, bool* ok) const
{
    if (ok) {
        *ok = false;
    }
    if (!isProtected(stored)) {
        if (ok) {
            *ok = true;
        }
        return stored.toString();
    }
    const QByteArray encoded = stored.sliced(Prefix.size()).toLatin1();
    const auto decoded
        = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Guards the subtraction below: fewer than 40 bytes would give a negative text length. Exactly
    // 40 is a valid seal of empty text.
    if (!decoded || decoded.decoded.size() < overhead) {
        return {};
    }
    WipedBytes<crypto_secretbox_KEYBYTES> key;
    if (!deriveKey(key.data, false)) {
        return {};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    QByteArray plain(decoded.decoded.size() - overhead, Qt::Uninitialized);
    // Checks the tag before decrypting, so a wrong key or a single altered byte fails here instead
    // of yielding garbage.
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
        in + crypto_secretbox_NONCEBYTES,
        static_cast<unsigned long long>(decoded.decoded.size() - crypto_secretbox_NONCEBYTES), in,
        key.data);
    if (rc != 0) {
        wipe(plain);
        return {};
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it for a later
    // call; ConvertInitialBom keeps a leading byte order mark as part of the password.
    QStringDecoder utf8(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode only converts when its result is assigned to the QString, so plain must stay intact
    // until then, and hasError means something only afterwards.
    QString password = utf8.decode(plain);
    wipe(plain);
    if (utf8.hasError()) {
        return {};
    }
    if (ok) {
        *ok = true;
    }
    return password;
}

} // namespace brindle
