/*
 * Converts a service and account pair to the text PW stores and back. The round trip gives the
 * same entry only while the service holds no '/', because parsing splits at the first one.
 */
#include "settings/keyringentry.h"

namespace brindle {

namespace {

constexpr QLatin1StringView Prefix("keyring:");

} // namespace

bool KeyringEntry::isValid() const
{
    return !service.isEmpty() && !account.isEmpty() && !service.contains(QLatin1Char('/'));
}

QString KeyringEntry::reference() const
{
    return Prefix + name();
}

QString KeyringEntry::name() const
{
    return service + QLatin1Char('/') + account;
}

bool KeyringEntry::isReference(QStringView stored)
{
    return stored.startsWith(Prefix);
}

std::optional<KeyringEntry> KeyringEntry::fromReference(QStringView stored)
{
    if (!isReference(stored))
        return std::nullopt;
    const QStringView rest = stored.sliced(Prefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return KeyringEntry {};
    // Later slashes stay in the account: "keyring:a/b/c" gives service "a" and account "b/c".
    return KeyringEntry { rest.left(slash).toString(), rest.sliced(slash + 1).toString() };
}

} // namespace brindle
