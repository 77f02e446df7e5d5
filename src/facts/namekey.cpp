#include "facts/namekey.h"

namespace brindle {

NameKey NameKey::of(QStringView name)
{
    if (name.isEmpty())
        return {};
    // A plain ASCII name, the usual one, in one pass; anything else goes
    // through Unicode's lower case.
    QString out(name.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            QString compact = name.toString();
            compact.remove(QLatin1Char(' '));
            return NameKey(compact.toLower());
        }
        if (u != u' ')
            *to++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
    }
    out.truncate(to - out.constData());
    return NameKey(out);
}

} // namespace brindle
