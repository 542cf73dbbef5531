#include "framework/loop/qt_translations.h"

#include <cstring>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/text/app_language.h"

namespace pelrano {

namespace {

// Qt's texts that the program's tables hold under a key of their own.
struct OwnWord {
    const char* context;
    const char* source;
    const char* key;
};

constexpr OwnWord kOwnWords[] = {
    {"QPlatformTheme", "OK", "OK"},         {"QPlatformTheme", "Cancel", "CANCEL"},
    {"QPlatformTheme", "&Yes", "YES"},      {"QPlatformTheme", "Yes", "YES"},
    {"QPlatformTheme", "&No", "NO"},        {"QPlatformTheme", "No", "NO"},
    {"QPlatformTheme", "Save", "SAVE"},     {"QPlatformTheme", "Abort", "ABORT"},
    {"QPlatformTheme", "Ignore", "IGNORE"}, {"QFileDialog", "&Choose", "CHOOSE"},
};

const char* ownKey(const char* context, const char* source)
{
    if (context == nullptr || source == nullptr)
        return nullptr;
    for (const OwnWord& word : kOwnWords) {
        if (std::strcmp(word.context, context) == 0 && std::strcmp(word.source, source) == 0)
            return word.key;
    }
    return nullptr;
}

// The program's word for one of Qt's texts, with the shortcut Qt's text marks by a leading "&" (a
// text of the tables has none): its first letter where the word's script has a case, as Qt marks
// its own words; else the English letter in brackets after the word, as Qt's own translations into
// such scripts mark it ("选择(&C)"), since no keyboard types the word's first character.
QString withShortcut(QString own, const char* source)
{
    own.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (source[0] != '&' || source[1] == '\0')
        return own;
    if (own.front().isUpper() || own.front().isLower())
        return own.prepend(QLatin1Char('&'));
    return own + QStringLiteral("(&") + QChar::fromLatin1(source[1]).toUpper() + QLatin1Char(')');
}

} // namespace

class QtTranslations::Translator final : public QTranslator {
public:
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        if (!m_english) {
            if (const char* key = ownKey(context, sourceText)) {
                QString own = QString::fromStdString(utf8Of(AppLanguage::lookup(key, false, true)));
                if (!own.isEmpty())
                    return withShortcut(own, sourceText);
            }
        }
        return m_qt.translate(context, sourceText, disambiguation, n);
    }

    void load(const std::string& code)
    {
        m_english = qtLocaleNames(code).empty();
        // An empty translator answers nothing: Qt's English stays.
        static_cast<void>(m_qt.load(QString()));
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const QString& name : qtLocaleNames(code)) {
            if (m_qt.load(QStringLiteral("qtbase_") + name, folder))
                break;
        }
    }

private:
    QTranslator m_qt;
    bool m_english = true;
};

std::vector<QString> qtLocaleNames(const std::string& code)
{
    if (code.empty() || code.starts_with("en"))
        return {};
    if (code == "cn")
        return {QStringLiteral("zh_CN")};
    if (code == "jp")
        return {QStringLiteral("ja")};
    if (code == "sp")
        return {QStringLiteral("es")};
    if (code == "no")
        return {QStringLiteral("nb"), QStringLiteral("nn")};
    if (code == "pt")
        return {QStringLiteral("pt_PT"), QStringLiteral("pt_BR")};
    return {QString::fromStdString(code)};
}

QtTranslations::QtTranslations()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    m_translator = new Translator;
    follow();
    AppLanguage::setLanguageChangeHook([this] { follow(); });
}

QtTranslations::~QtTranslations()
{
    if (m_translator == nullptr)
        return;
    AppLanguage::setLanguageChangeHook({});
    QCoreApplication::removeTranslator(m_translator);
    delete m_translator;
}

void QtTranslations::follow()
{
    if (m_translator == nullptr || QCoreApplication::instance() == nullptr)
        return;
    // Installing sends every widget a language change, so open dialogs take the new words.
    QCoreApplication::removeTranslator(m_translator);
    m_translator->load(utf8Of(AppLanguage::shared().languageCode()));
    QCoreApplication::installTranslator(m_translator);
}

} // namespace pelrano
