#include "window/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>
#include <clocale>

#include "i18n/language.h"

namespace wren {

namespace {

// Where the build embeds the window's compiled translations (window/CMakeLists.txt).
constexpr const char* kEmbedded = ":/i18n";

// One of each kind for the program: replaced, not stacked, when the language changes.
QTranslator& Own() {
    static QTranslator* own = new QTranslator(QCoreApplication::instance());
    return *own;
}
QTranslator& Qts() {
    static QTranslator* qt = new QTranslator(QCoreApplication::instance());
    return *qt;
}

// "de", "zh_CN" from ":/i18n/wren_zh_CN.qm".
QString LanguageOf(const QTranslator& translator) {
    const QString file = translator.filePath().section(QLatin1Char('/'), -1);
    return file.mid(5).chopped(3);  // "wren_" ... ".qm"
}

}  // namespace

void KeepNumbersPlain() {
    std::setlocale(LC_NUMERIC, "C");
}

QString UseLanguage(const QLocale& locale) {
    // The texts made below the window come from the programs' shared catalog, which follows the
    // environment as QLocale() does; it also keeps the C library's own words English.
    UseUserLanguage();
    // A language chosen other than the session's (the layout walks each one): that catalog too.
    if (locale != QLocale::system()) {
        const QString name =
            locale.language() == QLocale::English || locale.language() == QLocale::C
                ? QStringLiteral("C.UTF-8")
                : locale.name() + QStringLiteral(".UTF-8");
        std::setlocale(LC_MESSAGES, name.toLatin1().constData());
    }
    QLocale::setDefault(locale);
    QCoreApplication::removeTranslator(&Own());
    QCoreApplication::removeTranslator(&Qts());
    // The person's languages in their order: English (the source) ends the search, so a person who
    // put English before German reads English; "de-AT" finds wren_de, "zh-Hans-CN" wren_zh_CN.
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("C") || language.startsWith(QLatin1String("en"))) break;
        if (!Own().load(QStringLiteral("wren_") + language, QString::fromLatin1(kEmbedded))) {
            continue;
        }
        const QString found = LanguageOf(Own());
        QCoreApplication::installTranslator(&Own());
        if (Qts().load(QStringLiteral("qtbase_") + found,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&Qts());
        }
        return found;
    }
    return QStringLiteral("en");
}

}  // namespace wren
