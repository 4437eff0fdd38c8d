#include "text/bbcode_cleaner.h"

#include <QList>
#include <QRegularExpression>

namespace zentrova {

namespace {

// A word whose letters match in either case. Spelled out as [xX] classes instead of the
// case-insensitive option, because that option also lets some non-ASCII letters stand for ASCII
// ones (the long s "ſ" for "s"), and a tag name written with them is not a tag.
QString caseless(const char* word) {
    QString out;
    for (const char* c = word; *c; ++c) {
        const QChar ch = QLatin1Char(*c);
        if (ch.isLetter()) {
            out += u'[' + ch.toLower() + ch.toUpper() + u']';
        } else {
            out += ch;
        }
    }
    return out;
}

struct Replacement {
    QRegularExpression pattern;
    QString with;
};

const QList<Replacement>& replacements() {
    using O = QRegularExpression::PatternOption;
    static const QList<Replacement> list = {
        // "\s" takes every Unicode blank, as the markup's own tools do, not only the ASCII ones.
        {QRegularExpression(u'<' + caseless("br") + QStringLiteral("\\s*/?>"), O::UseUnicodePropertiesOption),
         QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("\\[\\*\\]")), QStringLiteral("• ")},
        // The label may run over several lines; the lazy group stops at the first closing tag.
        {QRegularExpression(QStringLiteral("\\[") + caseless("url") + QStringLiteral("=[^\\]]+\\](.*?)\\[/") +
                                caseless("url") + QStringLiteral("\\]"),
                            O::DotMatchesEverythingOption),
         QStringLiteral("\\1")},
        {QRegularExpression(QStringLiteral("\\[/?") + caseless("url") + QStringLiteral("[^\\]]*\\]")), {}},
        {QRegularExpression(QStringLiteral("\\[/?") + caseless("list") + QStringLiteral("[^\\]]*\\]")), {}},
        {QRegularExpression(QStringLiteral("\\[/?") + caseless("color") + QStringLiteral("[^\\]]*\\]")), {}},
        {QRegularExpression(QStringLiteral("\\[/?") + caseless("size") + QStringLiteral("[^\\]]*\\]")), {}},
        {QRegularExpression(QStringLiteral("\\[/?(") + caseless("b") + u'|' + caseless("i") + u'|' +
                            caseless("u") + u'|' + caseless("center") + u'|' + caseless("spoiler") + u'|' +
                            caseless("quote") + QStringLiteral(")[^\\]]*\\]")),
         {}},
        // List markers that only stand free once the tags around them are gone.
        {QRegularExpression(QStringLiteral("\\[\\*\\]")), QStringLiteral("• ")},
        {QRegularExpression(u'&' + caseless("amp") + u';'), QStringLiteral("&")},
        {QRegularExpression(u'&' + caseless("quot") + u';'), QStringLiteral("\"")},
        {QRegularExpression(QStringLiteral("\\n{3,}")), QStringLiteral("\n\n")},
    };
    return list;
}

} // namespace

QString cleanBBCode(const QString& text) {
    QString out = text;
    for (const Replacement& r : replacements()) {
        out.replace(r.pattern, r.with);
    }
    return out.trimmed();
}

} // namespace zentrova
